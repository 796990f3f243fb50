// The project symbol index: for every script file of the open project, the global variables and
// custom functions it defines, with their lines. Filled from the symbol text of the script analyser
// (maker/ScriptAnalyzer.h):
//
//     globals "name:line|" ..., then "####", then functions "signature:line|" ...
//
// In the functions part a double quote switches an inside-quotes state (a "|" or ":" inside quotes
// belongs to the entry) and a backslash keeps the next character literally. Interface thread only.
#pragma once

#include <QString>
#include <vector>

struct GlobalVarInfo {
    QString name;
    QString line; // decimal digits
};

struct CustomFunInfo {
    QString line;      // decimal digits
    QString name;      // the signature before its first "("
    QString signature; // the function as written, with its parameter list
};

struct FileSymbols {
    QString path;
    std::vector<GlobalVarInfo> globals;
    std::vector<CustomFunInfo> functions;
};

// At most one entry per path (compared without regard to letter case), in parse order.
extern std::vector<FileSymbols> g_vecFileSymbols;

// Replaces the entry of one file. An empty text changes nothing; a malformed text is reported in a
// message box and leaves the file without an entry.
void ParseFileSymbols(const QString& path, const QString& text);
// Runs the script analyser on a file and parses its text into the index.
void RefreshFileSymbols(const QString& path);
// A copy of the entry of a path (letter case ignored); an empty record when there is none.
FileSymbols GetFileSymbols(const QString& path);
// Appends the globals ("?4") and custom functions ("?3") of every file whose names begin with the
// word (after leading blanks and operator tokens are removed); returns the word's UTF-8 length,
// 0 when the word is empty.
int BuildSymbolCompletionList(const QString& word, QString& list);
// The signature of the first custom function named `name` (leading blanks removed).
bool FindCustomFunction(const QString& name, QString& signature);
// The line of the first global or custom function named `name` (trimmed); `path` receives its file.
// -1 when none matches or the file of the first match no longer exists.
int FindSymbolDefinition(const QString& name, QString& path);
void ClearSymbolIndex();
