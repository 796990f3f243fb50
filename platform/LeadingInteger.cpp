#include "platform/LeadingInteger.h"

#include <algorithm>
#include <climits>
#include <cstdint>

int DigitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int d = -1;
    if (u >= u'0' && u <= u'9')
        d = u - u'0';
    else if (u >= u'a' && u <= u'z')
        d = u - u'a' + 10;
    else if (u >= u'A' && u <= u'Z')
        d = u - u'A' + 10;
    return d < base ? d : -1;
}

namespace {

bool IsBlank(QChar c, LeadingBlanks blanks)
{
    if (blanks == LeadingBlanks::Unicode)
        return c.isSpace();
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

} // namespace

int ReadLeadingInteger(QStringView text, int base, LeadingBlanks blanks)
{
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i], blanks))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    const auto digit = [&](qsizetype at) { return at < text.size() ? DigitValue(text[at], base) : -1; };
    if (base == 16 && digit(i) == 0 && i + 1 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X') && digit(i + 2) >= 0)
        i += 2;
    int64_t v = 0;
    for (; digit(i) >= 0; ++i)
        v = std::min<int64_t>(v * base + digit(i), int64_t(INT_MAX) + 1);
    v = negative ? -v : v;
    return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}
