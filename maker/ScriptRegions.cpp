#include "maker/ScriptRegions.h"

#include <algorithm>
#include <cstring>

namespace {

char16_t Unit(QStringView s, qsizetype i)
{
    return s[i].unicode();
}

char16_t Unit(QByteArrayView s, qsizetype i)
{
    return static_cast<unsigned char>(s[i]);
}

template <class View>
char16_t At(View s, qsizetype i)
{
    return i < s.size() ? Unit(s, i) : char16_t(0);
}

bool IsLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

// The blanks that "\z" skips.
bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// The level of the long bracket "[", level x "=", "[" at i; -1 when there is none.
template <class View>
qsizetype LongBracketLevel(View s, qsizetype i)
{
    if (At(s, i) != u'[')
        return -1;
    qsizetype j = i + 1;
    while (At(s, j) == u'=')
        ++j;
    return At(s, j) == u'[' ? j - i - 1 : -1;
}

// The long string or comment whose opening bracket of `level` begins at i.
template <class View>
ScriptRegionSpan LongRegion(View s, qsizetype i, qsizetype level, ScriptRegion kind)
{
    for (qsizetype j = i + level + 2; j < s.size(); ++j) {
        if (Unit(s, j) != u']')
            continue;
        qsizetype k = j + 1;
        while (At(s, k) == u'=')
            ++k;
        if (At(s, k) == u']' && k - j - 1 == level)
            return {kind, k + 1, false};
    }
    return {kind, s.size(), true};
}

template <class View>
qsizetype LineEnd(View s, qsizetype i)
{
    while (i < s.size() && !IsLineBreak(Unit(s, i)))
        ++i;
    return i;
}

// After a line break at i (CR LF and LF CR count as one): the index behind it.
template <class View>
qsizetype SkipLineBreak(View s, qsizetype i)
{
    const char16_t c = Unit(s, i);
    const char16_t next = At(s, i + 1);
    return IsLineBreak(next) && next != c ? i + 2 : i + 1;
}

template <class View>
ScriptRegionSpan QuotedRegion(View s, qsizetype i)
{
    const char16_t quote = Unit(s, i);
    qsizetype j = i + 1;
    while (j < s.size()) {
        const char16_t c = Unit(s, j);
        if (c == quote)
            return {ScriptRegion::QuotedString, j + 1, false};
        if (IsLineBreak(c))
            return {ScriptRegion::QuotedString, j, false}; // unfinished: the line end stops it
        if (c != u'\\') {
            ++j;
            continue;
        }
        ++j;
        if (j >= s.size())
            break;
        if (IsLineBreak(Unit(s, j))) {
            j = SkipLineBreak(s, j);
        } else if (Unit(s, j) == u'z') {
            ++j;
            while (j < s.size() && IsSpace(Unit(s, j)))
                ++j;
        } else {
            ++j;
        }
    }
    return {ScriptRegion::QuotedString, s.size(), true};
}

template <class View>
ScriptRegionSpan RegionAt(View s, qsizetype i, bool slashComments)
{
    const char16_t c = At(s, i);
    if (c == u'-' && At(s, i + 1) == u'-') {
        const qsizetype level = LongBracketLevel(s, i + 2);
        if (level >= 0)
            return LongRegion(s, i + 2, level, ScriptRegion::LongComment);
        return {ScriptRegion::LineComment, LineEnd(s, i), false};
    }
    if (slashComments && c == u'/' && At(s, i + 1) == u'/')
        return {ScriptRegion::LineComment, LineEnd(s, i), false};
    if (c == u'[') {
        const qsizetype level = LongBracketLevel(s, i);
        if (level >= 0)
            return LongRegion(s, i, level, ScriptRegion::LongString);
    }
    if (c == u'"' || c == u'\'')
        return QuotedRegion(s, i);
    return {ScriptRegion::Code, i, false};
}

} // namespace

ScriptRegionSpan ScriptRegionAt(QStringView text, qsizetype i, bool slashComments)
{
    return RegionAt(text, i, slashComments);
}

ScriptRegionSpan ScriptRegionAt(QByteArrayView text, qsizetype i, bool slashComments)
{
    return RegionAt(text, i, slashComments);
}

bool IsStringRegion(ScriptRegion kind)
{
    return kind == ScriptRegion::QuotedString || kind == ScriptRegion::LongString;
}

ScriptPlaceCursor::ScriptPlaceCursor(QByteArrayView script) : script_(script)
{
    scanned_ = script.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (At(script, scanned_) == u'#') {
        // The loader skips the first line up to its line feed, carriage returns included.
        const qsizetype lf = script.indexOf('\n', scanned_);
        region_ = {ScriptRegion::LineComment, lf < 0 ? script.size() : lf, false};
        regionStart_ = scanned_;
    }
}

ScriptPlace ScriptPlaceCursor::PlaceOf(qsizetype position)
{
    for (;;) {
        if (region_.kind != ScriptRegion::Code) {
            if (position <= regionStart_)
                return {};
            if (position < region_.end || region_.open)
                return {region_.kind, regionStart_};
            scanned_ = region_.end;
            region_ = {};
        }
        // Only a string or comment that begins before the position can hold it; only "-", "[" and
        // quotes begin one.
        const qsizetype limit = std::min(position, script_.size());
        while (scanned_ < limit) {
            const char c = script_[scanned_];
            if (c == ' ' && scanned_ + 8 <= limit && std::memcmp(script_.data() + scanned_, "        ", 8) == 0) {
                scanned_ += 8; // indentation
                continue;
            }
            if (c != '-' && c != '[' && c != '"' && c != '\'') {
                ++scanned_;
                continue;
            }
            const ScriptRegionSpan r = RegionAt(script_, scanned_, false);
            if (r.kind != ScriptRegion::Code) {
                region_ = r;
                regionStart_ = scanned_;
                break;
            }
            ++scanned_;
        }
        if (region_.kind == ScriptRegion::Code)
            return {};
    }
}

std::vector<ScriptPlace> ScriptPlacesAt(QByteArrayView script, const std::vector<qsizetype>& positions)
{
    std::vector<ScriptPlace> places;
    places.reserve(positions.size());
    ScriptPlaceCursor cursor(script);
    for (const qsizetype p : positions)
        places.push_back(cursor.PlaceOf(p));
    return places;
}
