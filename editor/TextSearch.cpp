#include "editor/TextSearch.h"

#include <algorithm>

namespace {

enum CharClass { kLineEnd = 1, kBlank = 0, kWord = 2, kPunct = 3 };

CharClass ClassOf(unsigned char c)
{
    return static_cast<CharClass>(ByteClass(c));
}

} // namespace

int ByteClass(unsigned char c)
{
    if (c == '\r' || c == '\n')
        return kLineEnd;
    if (c <= ' ')
        return kBlank;
    if (c >= 128 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
        return kWord;
    return kPunct;
}

QByteArray WordBeforeColumn(const QByteArray& line, int column, int* start)
{
    column = std::clamp(column, 0, static_cast<int>(line.size()));
    int s = column;
    int e = column;
    if (column > 0) {
        const int cls = ByteClass(static_cast<unsigned char>(line[column - 1]));
        while (s > 0 && ByteClass(static_cast<unsigned char>(line[s - 1])) == cls)
            --s;
        while (e < line.size() && ByteClass(static_cast<unsigned char>(line[e])) == cls)
            ++e;
    }
    if (start)
        *start = s;
    return line.mid(s, e - s);
}

namespace {

unsigned char Fold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool IsWordStartAt(const QByteArray& text, qsizetype i)
{
    if (i <= 0)
        return true;
    const CharClass here = ClassOf(static_cast<unsigned char>(text[i]));
    return (here == kWord || here == kPunct) && here != ClassOf(static_cast<unsigned char>(text[i - 1]));
}

bool IsWordEndAt(const QByteArray& text, qsizetype e)
{
    if (e >= text.size())
        return true;
    const CharClass before = ClassOf(static_cast<unsigned char>(text[e - 1]));
    return (before == kWord || before == kPunct) && before != ClassOf(static_cast<unsigned char>(text[e]));
}

} // namespace

SearchOptions SearchOptionsFor(const QString& findText, bool matchCase, bool wholeWord)
{
    SearchOptions options;
    options.wholeWord = wholeWord;
    options.matchCase = matchCase;
    for (const QChar c : findText)
        if (c.unicode() >= 0xE0)
            options.matchCase = true;
    return options;
}

bool MatchesAt(const QByteArray& text, qsizetype at, const QByteArray& needle, const SearchOptions& options)
{
    const qsizetype k = needle.size();
    if (k == 0 || at < 0 || at + k > text.size())
        return false;
    if (options.matchCase) {
        if (QByteArrayView(text).sliced(at, k) != QByteArrayView(needle))
            return false;
    } else {
        for (qsizetype j = 0; j < k; ++j)
            if (Fold(static_cast<unsigned char>(text[at + j])) != Fold(static_cast<unsigned char>(needle[j])))
                return false;
    }
    return !options.wholeWord || (IsWordStartAt(text, at) && IsWordEndAt(text, at + k));
}

qsizetype FindNextMatch(const QByteArray& text, const QByteArray& needle, qsizetype from, const SearchOptions& options)
{
    const qsizetype k = needle.size();
    if (k == 0)
        return -1;
    from = std::max<qsizetype>(0, from);
    if (options.matchCase) {
        for (qsizetype at = text.indexOf(needle, from); at >= 0; at = text.indexOf(needle, at + 1))
            if (!options.wholeWord || MatchesAt(text, at, needle, options))
                return at;
        return -1;
    }
    const unsigned char first = Fold(static_cast<unsigned char>(needle[0]));
    for (qsizetype at = from; at + k <= text.size(); ++at)
        if (Fold(static_cast<unsigned char>(text[at])) == first && MatchesAt(text, at, needle, options))
            return at;
    return -1;
}

QList<qsizetype> FindMatches(const QByteArray& text, const QByteArray& needle, const SearchOptions& options)
{
    QList<qsizetype> out;
    for (qsizetype at = FindNextMatch(text, needle, 0, options); at >= 0;
         at = FindNextMatch(text, needle, at + (options.overlapping ? 1 : needle.size()), options))
        out.append(at);
    return out;
}

int LineOfOffset(const QByteArray& text, qsizetype offset)
{
    return static_cast<int>(QByteArrayView(text).first(std::clamp<qsizetype>(offset, 0, text.size())).count('\n'));
}

QByteArray LineAround(const QByteArray& text, qsizetype offset)
{
    const qsizetype start = offset > 0 ? text.lastIndexOf('\n', offset - 1) + 1 : 0;
    const qsizetype feed = text.indexOf('\n', offset);
    return text.mid(start, feed < 0 ? -1 : feed + 1 - start);
}

QList<FindResult> FindInText(const QByteArray& text, const QByteArray& needle, const QString& path,
                             const SearchOptions& options, bool lineTexts)
{
    QList<FindResult> out;
    int line = 0;
    qsizetype counted = 0; // line feeds are counted up to here
    for (qsizetype at : FindMatches(text, needle, options)) {
        line += static_cast<int>(QByteArrayView(text).sliced(counted, at - counted).count('\n'));
        counted = at;
        out.append({path, lineTexts ? LineAround(text, at) : needle, line, static_cast<int>(at),
                    static_cast<int>(at + needle.size())});
    }
    return out;
}
