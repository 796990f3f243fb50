#include "platform/LeadingInteger.h"

#include <QString>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>

// One table for both readings: the settings' numbers (C-locale blanks, decimal) and the texts typed
// or sent to the dictionary tools (regions, window handles and colour descriptions: any white space,
// decimal or hexadecimal). Texts of plain ASCII are also read by the C library, which must agree.
TEST(LeadingInteger, ReadsLikeTheCLibraryWithEitherSetOfBlanks)
{
    struct Case {
        const char16_t* text;
        int base;
        int cLocale; // with LeadingBlanks::CLocale
        int unicode; // with LeadingBlanks::Unicode
    };
    const Case cases[] = {
        {u"", 10, 0, 0},
        {u" \t", 10, 0, 0},
        {u"42", 10, 42, 42},
        {u" \t\n\v\f\r42", 10, 42, 42},
        {u"+7", 10, 7, 7},
        {u"-7", 10, -7, -7},
        {u"+-7", 10, 0, 0},
        {u"- 7", 10, 0, 0},
        {u"14px", 10, 14, 14},
        {u"abc", 10, 0, 0},
        {u"007", 10, 7, 7},
        {u"0x10", 10, 0, 0},
        {u"1A2B", 10, 1, 1},
        {u"2147483647", 10, INT_MAX, INT_MAX},
        {u"2147483648", 10, INT_MAX, INT_MAX},
        {u"99999999999999999999999", 10, INT_MAX, INT_MAX},
        {u"-2147483648", 10, INT_MIN, INT_MIN},
        {u"-2147483649", 10, INT_MIN, INT_MIN},
        {u"-99999999999999999999999", 10, INT_MIN, INT_MIN},
        // Only the wide reading passes over the no-break and the ideographic space.
        {u"\u00A042", 10, 0, 42},
        {u"\u3000-42", 10, 0, -42},
        {u"4\u00A02", 10, 4, 4},
        {u"\uFF14\uFF12", 10, 0, 0}, // full-width digits are no digits
        {u"1A2B", 16, 0x1A2B, 0x1A2B},
        {u" 0x1a2bz", 16, 0x1A2B, 0x1A2B},
        {u"0X1F", 16, 0x1F, 0x1F},
        {u"-ff", 16, -255, -255},
        {u"+ff", 16, 255, 255},
        {u"-0x10", 16, -16, -16},
        {u"0x", 16, 0, 0},
        {u"0xg", 16, 0, 0},
        {u"0x0x5", 16, 0, 0},
        {u"g1", 16, 0, 0},
        {u"7FFFFFFF", 16, INT_MAX, INT_MAX},
        {u"80000000", 16, INT_MAX, INT_MAX},
        {u"FFFFFFFFFF", 16, INT_MAX, INT_MAX},
        {u"-80000000", 16, INT_MIN, INT_MIN},
        {u"-80000001", 16, INT_MIN, INT_MIN},
        {u"\u3000ff", 16, 0, 255},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(ReadLeadingInteger(text, c.base, LeadingBlanks::CLocale), c.cLocale) << text.toStdString() << " base " << c.base;
        EXPECT_EQ(ReadLeadingInteger(text, c.base, LeadingBlanks::Unicode), c.unicode) << text.toStdString() << " base " << c.base;
        if (std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x80; })) {
            const QByteArray ascii = text.toLatin1();
            const long long v = std::strtoll(ascii.constData(), nullptr, c.base);
            EXPECT_EQ(int(std::clamp<long long>(v, INT_MIN, INT_MAX)), c.cLocale) << ascii.constData() << " base " << c.base;
        }
    }
    EXPECT_EQ(ReadLeadingInteger(u"\u3000 12"), 12) << "reads decimal text with any white space unless told otherwise";
}

TEST(LeadingInteger, DigitValues)
{
    struct Case {
        char16_t c;
        int base;
        int value;
    };
    for (const Case& c : {Case{u'0', 10, 0}, Case{u'9', 10, 9}, Case{u'a', 10, -1}, Case{u'a', 16, 10}, Case{u'F', 16, 15},
                          Case{u'g', 16, -1}, Case{u'z', 36, 35}, Case{u'/', 16, -1}, Case{u':', 16, -1}, Case{u'@', 16, -1},
                          Case{u'\uFF11', 16, -1}})
        EXPECT_EQ(DigitValue(QChar(c.c), c.base), c.value) << int(c.c) << " base " << c.base;
}
