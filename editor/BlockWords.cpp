#include "editor/BlockWords.h"

#include "editor/ControlCatalogue.h"
#include "maker/ScriptRegions.h"

#include <algorithm>

namespace {

bool IsTrimChar(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

QStringView Trimmed(QStringView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && IsTrimChar(s[b]))
        ++b;
    while (e > b && IsTrimChar(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// The line begins with the word and the character after it is one of `followers`.
bool WordFollowedBy(QStringView line, QStringView word, QLatin1String followers)
{
    if (!line.startsWith(word) || line.size() <= word.size())
        return false;
    return followers.contains(line[word.size()]);
}

bool StartsWithElse(QStringView t)
{
    return t.startsWith(u"else") || t.startsWith(u"否则");
}

// The rest of a layout line after "<" or "</" begins with a container word or a control name;
// `after` receives what follows that name.
bool StartsWithLayoutName(QStringView rest, QStringView* after)
{
    for (const char16_t* word : {u"TAB页", u"分组标签", u"布局"}) {
        if (rest.startsWith(QStringView(word))) {
            *after = rest.mid(QStringView(word).size());
            return true;
        }
    }
    for (const ControlInfo& c : g_controlMng.controls) {
        if (!c.name.isEmpty() && rest.startsWith(c.name)) {
            *after = rest.mid(c.name.size());
            return true;
        }
    }
    return false;
}

bool IsBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

qsizetype LineEndLength(const QByteArray& text)
{
    if (text.endsWith("\r\n"))
        return 2;
    if (text.endsWith('\n') || text.endsWith('\r'))
        return 1;
    return 0;
}

// Where every line starts: in code, or inside a string or comment begun on a line above.
std::vector<ScriptPlace> LineStartPlaces(const QList<QByteArray>& lines)
{
    QByteArray script;
    std::vector<qsizetype> starts;
    starts.reserve(static_cast<size_t>(lines.size()));
    for (const QByteArray& line : lines) {
        starts.push_back(script.size());
        script += line;
    }
    return ScriptPlacesAt(script, starts);
}

} // namespace

bool IsBlockOpener(const QString& line)
{
    const QStringView t = Trimmed(line);
    const QLatin1String blankOrParen(" (");
    for (const char16_t* w : {u"if", u"如果", u"循环", u"遍历", u"选择", u"while", u"select", u"for"})
        if (WordFollowedBy(t, QStringView(w), blankOrParen))
            return true;
    for (const char16_t* w : {u"function", u"功能"})
        if (WordFollowedBy(t, QStringView(w), QLatin1String(" ")))
            return true;
    return StartsWithElse(t);
}

bool IsBlockCloser(const QString& line)
{
    const QStringView t = Trimmed(line);
    return t == u"end" || t == u"结束" || StartsWithElse(t);
}

bool IsBlockCloserWithComment(const QString& line)
{
    QString s = line;
    s.remove(QLatin1Char(' '));
    for (const char16_t* w : {u"end//", u"else//", u"elseif//", u"结束//", u"否则//", u"否则如果//"})
        if (s.startsWith(QStringView(w)))
            return true;
    return false;
}

bool IsBlockContinuer(const QString& line)
{
    return StartsWithElse(Trimmed(line));
}

QString SkipBlanks(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    return text.mid(i);
}

QByteArray SkipBlanks(const QByteArray& text)
{
    qsizetype i = 0;
    while (i < text.size() && IsBlankOrTab(text[i]))
        ++i;
    return text.mid(i);
}

bool IsXmlOpenTagLine(const QString& line)
{
    const QStringView t = Trimmed(line);
    QStringView after;
    return t.startsWith(u'<') && StartsWithLayoutName(t.mid(1), &after);
}

bool IsXmlCloseTagLine(const QString& line)
{
    const QStringView t = Trimmed(line);
    QStringView after;
    return t.startsWith(u"</") && StartsWithLayoutName(t.mid(2), &after) && after.startsWith(u'>');
}

FormatResult FormatScriptLines(const QList<QByteArray>& lines, int tabWidth, bool deleteBlankLast)
{
    FormatResult result;
    QByteArray& out = result.text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].size() >= kMaxLineBytes) {
            result.ok = false;
            result.longLine = static_cast<int>(i);
            return result;
        }
    }
    const std::vector<ScriptPlace> places = LineStartPlaces(lines);
    int depth = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& raw = lines[i];
        if (places[static_cast<size_t>(i)].kind != ScriptRegion::Code) {
            // The line goes on a string or comment begun above: its blanks are data, its words no code.
            out += raw;
            continue;
        }
        if (deleteBlankLast && std::all_of(raw.begin(), raw.end(), IsBlankOrTab)) {
            // Only the last line can be blank without a line end: it goes with the line end before it.
            out.chop(LineEndLength(out));
            continue;
        }
        // The words are tested on the decoded line; the output is made of the line's own bytes.
        const QString line = QString::fromUtf8(raw);
        const bool closes = IsBlockCloser(line) || IsBlockCloserWithComment(line);
        const QByteArray text = SkipBlanks(raw);
        if (IsBlockOpener(line)) {
            if (closes && depth > 0)
                --depth;
            out += QByteArray(depth * tabWidth, ' ') + text;
            ++depth;
        } else {
            if (closes && depth > 0)
                --depth;
            const QByteArray written = QByteArray(depth * tabWidth, ' ') + text;
            if (written.startsWith("function ") || written.startsWith("功能 "))
                depth = 1;
            out += written;
        }
    }
    return result;
}

QString LongLineMessage(const QString& path, int line1Based)
{
    return QStringLiteral(">错误:%1 行号:%2 错误信息:单行的代码长度超过Quv限制的代码长度(1024).").arg(path).arg(line1Based);
}
