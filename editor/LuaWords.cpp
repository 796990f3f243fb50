#include "editor/LuaWords.h"

#include <array>
#include <utility>

QStringList g_vecLuaWords;

namespace {

// The list is filled while the program's globals are constructed, before any editor exists.
const bool s_luaWordsFilled = (FillLuaWords(), true);

constexpr int kMaxIndent = 1024;

} // namespace

void FillLuaWords()
{
    static const char* const kWords[] = {
        "function()..end", "if..then..end", "if..then..else..end", "if..then..elseif..then..else..end",
        "while..do..end", "for..do..end", "local", "case", "default", "break", "continue", "return", "true",
        "false", "array", "tonumber", "nil", "not", "or", "repeat", "until", "null", "boolean", "string",
        "print", "array", "tostring", "in", "type",
    };
    for (const char* w : kWords)
        g_vecLuaWords.append(QString::fromLatin1(w));
}

int Utf8Length(const QString& text) { return static_cast<int>(text.toUtf8().size()); }

QString TrimLeft(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i);
}

bool EqualsIgnoreAsciiCase(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

void AppendCompletionEntry(QString& list, const QString& word, char iconDigit)
{
    if (!list.isEmpty())
        list += QLatin1Char(' ');
    list += word;
    list += QLatin1Char('?');
    list += QLatin1Char(iconDigit);
}

QString IndentBlanks(int n)
{
    if (n <= 0 || n >= kMaxIndent)
        return QString();
    return QString(n, QLatin1Char(' '));
}

QString RemoveLeadingOperators(QString word, bool withQuote)
{
    static const char* const kLeadTokens[] = {
        "\r", "\n", "(", "+", "-", "*", "/", "&", ">", ">=", "=", "==", "<",
        "<=", "!=", "&&", "||", "!", "%", ",", "[", "+=", "-=", "*=", "/=", "&=",
    };
    if (withQuote && word.startsWith(QLatin1Char('"')))
        word.remove(0, 1);
    for (const char* token : kLeadTokens) {
        const QLatin1String t(token);
        if (word.startsWith(t))
            word.remove(0, t.size());
    }
    return word;
}

int BuildKeywordCompletionList(QString& list, QString word)
{
    word = TrimLeft(word);
    for (const char* token : {"=", "==", "!=", ","}) {
        const QLatin1String t(token);
        if (word.startsWith(t))
            word.remove(0, t.size());
    }
    if (word.isEmpty())
        return 0;
    for (const QString& entry : std::as_const(g_vecLuaWords)) {
        if (entry.startsWith(word))
            AppendCompletionEntry(list, entry, '1');
    }
    return Utf8Length(word);
}

bool ExpandCodeSnippet(QString& text, int indentColumns, int& caret)
{
    // Each skeleton is a list of lines joined by "\n" + outer indentation; the caret goes after `caretAfter`.
    struct Snippet {
        const char16_t* caption;
        std::array<const char16_t*, 4> lines;
        const char16_t* caretAfter;
    };
    static const Snippet kSnippets[] = {
        {u"功能()...结束", {u"功能 ()", u"结束"}, u"功能 "},
        {u"如果().结束", {u"如果()", u"结束"}, u"如果("},
        {u"如果()..否则..结束", {u"如果()", u"否则", u"结束"}, u"如果("},
        {u"如果()...否则如果()...否则...结束", {u"如果()", u"否则如果()", u"否则", u"结束"}, u"如果("},
        {u"循环()...结束", {u"循环()", u"结束"}, u"循环("},
        {u"遍历()...结束", {u"遍历(变量 i = 0; i < len; i++)", u"结束"}, u"遍历("},
        {u"选择()...结束", {u"选择()", u"结束"}, u"选择("},
        {u"function()..end", {u"function ()", u"end"}, u"function "},
        {u"if..then..end", {u"if then", u"end"}, u"if"},
        {u"if..then..else..end", {u"if then", u"else", u"end"}, u"if"},
        {u"if..then..elseif..then..else..end", {u"if then", u"elseif then", u"else", u"end"}, u"if"},
        {u"while..do..end", {u"while do", u"end"}, u"while"},
        {u"for..do..end", {u"for i=0,n,1 do", u"end"}, u"for"},
        {u"select...end", {u"select", u"end"}, u"select"},
    };
    for (const Snippet& s : kSnippets) {
        if (text != QStringView(s.caption))
            continue;
        const QString separator = QLatin1Char('\n') + IndentBlanks(indentColumns);
        QString out;
        for (const char16_t* line : s.lines) {
            if (!line)
                break;
            if (!out.isEmpty())
                out += separator;
            out += QStringView(line);
        }
        text = out;
        caret = Utf8Length(QString::fromUtf16(s.caretAfter));
        return true;
    }
    return false;
}
