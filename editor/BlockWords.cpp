#include "editor/BlockWords.h"

#include "editor/ControlCatalogue.h"
#include "maker/ScriptRegions.h"

#include <algorithm>
#include <cstring>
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

// The number of blanks and tabs a line begins with; runs of eight blanks (indentation) are taken
// eight at a time.
size_t LeadingBlanks(std::string_view s)
{
    size_t i = 0;
    for (;;) {
        while (i + 8 <= s.size() && std::memcmp(s.data() + i, "        ", 8) == 0)
            i += 8;
        if (i == s.size() || !IsBlankOrTab(s[i]))
            return i;
        ++i;
    }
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
    QString s = SkipBlanks(line);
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

// The line (without its leading blanks and tabs) with every blank left out begins with a closing
// word and "//". A blank is left out between characters only: inside the bytes of one, they are no
// UTF-8 and match no word.
bool BytesCloseWithComment(std::string_view line)
{
    const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    for (std::string_view w : {"end//", "else//", "elseif//", "结束//", "否则//", "否则如果//"}) {
        size_t at = 0;
        size_t matched = 0;
        while (matched < w.size() && at < line.size()) {
            if (line[at] == ' ') {
                if (continuation(w[matched]))
                    break;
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

// The last byte of a text when it is a line-break byte that the compiler has not paired with the
// one before it, 0 otherwise: the compiler counts "\r\n" and "\n\r" as one line break, and each
// of "\r\r" and "\n\n" as two. `before` is the same for what comes before the text.
char OpenBreakAfter(char before, std::string_view s)
{
    size_t from = s.size();
    while (from > 0 && (s[from - 1] == '\r' || s[from - 1] == '\n'))
        --from;
    char open = from == 0 ? before : '\0';
    for (size_t i = from; i < s.size(); ++i)
        open = open && open != s[i] ? '\0' : s[i];
    return open;
}

// A blank line (`rest` is its line end) written `indent` blanks deep after `out` would change how
// many line breaks the editor or the compiler see: stripped of its blanks, its line end would
// follow a lone CR (one line end "\r\n" for the editor) or pair with an open break (OpenBreakAfter,
// `outBreak`) for the compiler; indented, when it had no blanks, it would part a pair the
// compiler made with the open break before it in the input (`inBreak`).
bool JoinsLineEnds(const QByteArray& out, char outBreak, qsizetype indent, std::string_view rest, size_t skip, char inBreak)
{
    const char c = rest.front();
    if (indent == 0)
        return (!out.isEmpty() && out.back() == '\r' && c == '\n') || (outBreak && outBreak != c);
    return skip == 0 && inBreak && inBreak != c;
}

} // namespace

FormatResult FormatScriptText(QByteArrayView text, int tabWidth, bool deleteBlankLast)
{
    FormatResult result;
    const auto stop = [&result](int line, bool outgrown) {
        result.ok = false;
        result.longLine = line;
        result.outgrown = outgrown;
        result.text.clear();
        return result;
    };
    const char* const data = text.data();
    const qsizetype size = text.size();
    const qsizetype tab = std::max(0, tabWidth);
    ScriptPlaceCursor places(text);
    QByteArray& out = result.text;
    out.reserve(size + size / 4 + 16);
    int depth = 0;
    // Where the line written last begins when it holds nothing but blanks and tabs before its line
    // end; -1 otherwise.
    qsizetype blankLineAt = -1;
    // The compiler's view of the line ends so far, in the input and in the output (OpenBreakAfter).
    char inBreak = 0;
    char outBreak = 0;
    qsizetype begin = 0;
    for (int n = 0;; ++n) {
        // A line ends at "\r\n", "\n" or "\r", as in the editor; the last one at the text's end.
        qsizetype contentEnd = begin;
        while (contentEnd < size && data[contentEnd] != '\n' && data[contentEnd] != '\r')
            ++contentEnd;
        const bool last = contentEnd == size;
        const qsizetype end = last ? size : contentEnd + (data[contentEnd] == '\r' && contentEnd + 1 < size && data[contentEnd + 1] == '\n' ? 2 : 1);
        if (end - begin >= kMaxLineBytes)
            return stop(n, false);
        const std::string_view raw(data + begin, static_cast<size_t>(end - begin));
        const qsizetype lineStart = begin;
        begin = end;
        const char lineInBreak = inBreak;
        inBreak = OpenBreakAfter(inBreak, raw);
        if (places.PlaceOf(lineStart).kind != ScriptRegion::Code) {
            // The line goes on a string or comment begun above: its blanks are data, its words no code.
            // It counts toward the output's bound like any other.
            out.append(raw.data(), static_cast<qsizetype>(raw.size()));
            if (FormatOutgrows(out.size(), size))
                return stop(n, true);
            outBreak = OpenBreakAfter(outBreak, raw);
            blankLineAt = -1;
            if (last)
                break;
            continue;
        }
        const size_t skip = LeadingBlanks(raw);
        const bool blank = lineStart + static_cast<qsizetype>(skip) == contentEnd;
        if (last && deleteBlankLast && blank) {
            // A last line of blanks and tabs goes with the line end before it; a line before it that
            // is blank as well is left empty, so that the next formatting finds nothing to remove.
            // An empty last line stays empty.
            if (!raw.empty()) {
                out.chop(LineEndLength(out));
                if (blankLineAt >= 0)
                    out.truncate(blankLineAt);
            }
            break;
        }
        // The words after the leading blanks and tabs. A byte-order mark is one only at the start of
        // the text: the words are tested as on the decoded text, which does not hold it. The output
        // keeps every byte.
        const bool marked = n == 0 && raw.starts_with("\xEF\xBB\xBF");
        const std::string_view words = marked ? raw.substr(3 + LeadingBlanks(raw.substr(3))) : raw.substr(skip);
        const std::string_view t = Trimmed(words);
        const std::string_view rest = raw.substr(skip);
        const bool closes = BytesCloseBlock(t) || BytesCloseWithComment(words);
        if (closes && depth > 0)
            --depth;
        qsizetype indent = static_cast<qsizetype>(depth) * tab;
        std::string_view written = rest;
        if (n == 0 && skip > 0 && (rest.starts_with('#') || rest.starts_with("\xEF\xBB\xBF"))) {
            // Without its blanks the first line would read as a "#" line or begin with a mark.
            written = raw;
        } else if (blank && !rest.empty() && JoinsLineEnds(out, outBreak, indent, rest, skip, lineInBreak)) {
            // A blank line whose line end would join the one before it, or part from it, is
            // written as it stands: every line stays a line for the editor and the compiler.
            written = raw;
            indent = 0;
        }
        if (indent + static_cast<qsizetype>(written.size()) >= kMaxLineBytes)
            return stop(n, false);
        blankLineAt = blank ? out.size() : -1;
        if (const qsizetype at = out.size(), length = indent + static_cast<qsizetype>(written.size()); length > 0) {
            out.resize(at + length);
            char* const line = out.data() + at;
            std::memset(line, ' ', static_cast<size_t>(indent));
            if (!written.empty())
                std::memcpy(line + indent, written.data(), written.size());
        }
        outBreak = OpenBreakAfter(indent > 0 ? '\0' : outBreak, written);
        if (FormatOutgrows(out.size(), size))
            return stop(n, true);
        if (BytesOpenBlock(t))
            ++depth;
        else if (indent == 0 && (rest.starts_with("function ") || rest.starts_with("功能 ")))
            depth = 1;
        if (last)
            break;
    }
    return result;
}

QString FormatStopMessage(const QString& path, int line1Based, bool outgrown)
{
    if (!outgrown)
        return LongLineMessage(path, line1Based);
    return QStringLiteral(">错误:%1 行号:%2 错误信息:排版后的代码长度超过原代码的%3倍,未排版.")
        .arg(path, QString::number(line1Based), QString::number(kMaxFormatGrowth));
}

QString LongLineMessage(const QString& path, int line1Based)
{
    return QStringLiteral(">错误:%1 行号:%2 错误信息:单行的代码长度超过Quv限制的代码长度(1024).").arg(path, QString::number(line1Based));
}
