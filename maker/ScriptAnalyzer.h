// The script analyser: lists the global variables and the named functions a script defines, with
// the 1-based line of each definition, as one text the project's symbol index reads:
//
//     name:line|name:line|####signature:line|signature:line|
//
// A global variable is a name assigned outside every function body without "local" (the first
// assignment counts); a function is every "function NAME(...)" or "功能 NAME(...)", local ones
// included, with NAME as written ("a.b", "obj:m") and its parameters joined by ", ".
//
// The tokenizer knows the script language's English and Chinese block words, "--" and "//" line
// comments, "--[[ ]]" long comments, quoted strings with escapes and "[[ ]]" / "[==[ ]==]" long
// strings, so names inside strings and comments are never listed.
#pragma once

#include <QString>

// The text for a script's source (without byte-order mark).
QString AnalyzeScriptSymbols(const QString& source);

// The analyser object of the calling code: constructed with the script's path, getBuff() gives the
// symbol text of the file (empty when the file cannot be read).
class TGetFunAndGlobalvarInfo {
public:
    explicit TGetFunAndGlobalvarInfo(const QString& path);
    QString getBuff() const { return buff_; }

private:
    QString buff_;
};
