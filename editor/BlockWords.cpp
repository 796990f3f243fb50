#include "editor/BlockWords.h"

#include "editor/ControlCatalogue.h"
#include "maker/ScriptRegions.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

// Without leading and trailing blanks, tabs and line ends; for decoded text and for bytes alike.
template <typename View>
View Trimmed(View s)
{
    const auto trim = [](auto c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t b = 0;
    size_t e = static_cast<size_t>(s.size());
    while (b < e && trim(s[b]))
        ++b;
    while (e > b && trim(s[e - 1]))
        --e;
    return View(s.data() + b, static_cast<decltype(s.size())>(e - b));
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

} // namespace

bool IsBlockOpener(const QString& line)
{
    const QStringView t = Trimmed(QStringView(line));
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
    const QStringView t = Trimmed(QStringView(line));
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
    return StartsWithElse(Trimmed(QStringView(line)));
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
    const QStringView t = Trimmed(QStringView(line));
    QStringView after;
    return t.startsWith(u'<') && StartsWithLayoutName(t.mid(1), &after);
}

bool IsXmlCloseTagLine(const QString& line)
{
    const QStringView t = Trimmed(QStringView(line));
    QStringView after;
    return t.startsWith(u"</") && StartsWithLayoutName(t.mid(2), &after) && after.startsWith(u'>');
}

namespace {

// The byte-level forms of the word tests above, on one line's own bytes: a word is matched on the
// bytes of its UTF-8 form, which is what the decoded tests see for any line (bytes that are not
// UTF-8 match no word either way).
bool BytesWordFollowedBy(std::string_view t, std::string_view word, std::string_view followers)
{
    return t.size() > word.size() && t.starts_with(word) && followers.find(t[word.size()]) != std::string_view::npos;
}

bool BytesStartWithElse(std::string_view t)
{
    return t.starts_with("else") || t.starts_with("否则");
}

bool BytesOpenBlock(std::string_view t)
{
    for (std::string_view w : {"if", "如果", "循环", "遍历", "选择", "while", "select", "for"})
        if (BytesWordFollowedBy(t, w, " ("))
            return true;
    for (std::string_view w : {"function", "功能"})
        if (BytesWordFollowedBy(t, w, " "))
            return true;
    return BytesStartWithElse(t);
}

bool BytesCloseBlock(std::string_view t)
{
    return t == "end" || t == "结束" || BytesStartWithElse(t);
}

// The line with every blank (not tab) left out begins with a closing word and "//".
bool BytesCloseWithComment(std::string_view line)
{
    for (std::string_view w : {"end//", "else//", "elseif//", "结束//", "否则//", "否则如果//"}) {
        size_t at = 0;
        size_t matched = 0;
        while (matched < w.size() && at < line.size()) {
            if (line[at] == ' ') {
                ++at;
                continue;
            }
            if (line[at] != w[matched])
                break;
            ++at;
            ++matched;
        }
        if (matched == w.size())
            return true;
    }
    return false;
}

} // namespace

FormatResult FormatScriptText(QByteArrayView text, int tabWidth, bool deleteBlankLast)
{
    FormatResult result;
    // Line starts, the text's end counting as the start of a last (maybe empty) line; a line ends
    // at "\r\n", "\n" or "\r", as in the editor.
    const char* const data = text.data();
    const qsizetype size = text.size();
    std::vector<qsizetype> starts;
    starts.reserve(static_cast<size_t>(size / 24 + 2));
    starts.push_back(0);
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != '\n' && c != '\r')
            continue;
        if (c == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i;
        if (i + 1 - starts.back() >= kMaxLineBytes) {
            result.ok = false;
            result.longLine = static_cast<int>(starts.size() - 1);
            return result;
        }
        starts.push_back(i + 1);
    }
    if (size - starts.back() >= kMaxLineBytes) {
        result.ok = false;
        result.longLine = static_cast<int>(starts.size() - 1);
        return result;
    }
    const std::vector<ScriptPlace> places = ScriptPlacesAt(text, starts);

    QByteArray& out = result.text;
    out.reserve(size + size / 4 + 16);
    int depth = 0;
    const auto blanks = [tabWidth](int levels) { return std::max<qsizetype>(0, static_cast<qsizetype>(levels) * tabWidth); };
    for (size_t n = 0; n < starts.size(); ++n) {
        const qsizetype begin = starts[n];
        const qsizetype end = n + 1 < starts.size() ? starts[n + 1] : size;
        const std::string_view raw(data + begin, static_cast<size_t>(end - begin));
        if (places[n].kind != ScriptRegion::Code) {
            // The line goes on a string or comment begun above: its blanks are data, its words no code.
            out.append(raw.data(), static_cast<qsizetype>(raw.size()));
            continue;
        }
        size_t skip = 0;
        while (skip < raw.size() && IsBlankOrTab(raw[skip]))
            ++skip;
        if (deleteBlankLast && skip == raw.size()) {
            // Only the last line can be blank without a line end: it goes with the line end before it.
            out.chop(LineEndLength(out));
            continue;
        }
        // The words are tested as on the decoded line, which has no byte-order mark at its start;
        // the output keeps every byte.
        const std::string_view words = raw.starts_with("\xEF\xBB\xBF") ? raw.substr(3) : raw;
        const std::string_view t = Trimmed(words);
        const std::string_view rest = raw.substr(skip);
        const bool closes = BytesCloseBlock(t) || BytesCloseWithComment(words);
        if (closes && depth > 0)
            --depth;
        const bool atColumnZero = blanks(depth) == 0;
        out.append(blanks(depth), ' ');
        out.append(rest.data(), static_cast<qsizetype>(rest.size()));
        if (BytesOpenBlock(t))
            ++depth;
        else if (atColumnZero && (rest.starts_with("function ") || rest.starts_with("功能 ")))
            depth = 1;
    }
    return result;
}

QString LongLineMessage(const QString& path, int line1Based)
{
    return QStringLiteral(">错误:%1 行号:%2 错误信息:单行的代码长度超过Quv限制的代码长度(1024).").arg(path, QString::number(line1Based));
}
