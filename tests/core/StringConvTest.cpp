#include "core/StringConv.h"

#include <gtest/gtest.h>

namespace {
QString U16(std::initializer_list<char16_t> units)
{
    return QString(reinterpret_cast<const QChar*>(units.begin()), static_cast<qsizetype>(units.size()));
}
} // namespace

TEST(StringConv, WideToUtf8)
{
    struct Case {
        QString in;
        std::string out;
    };
    const Case cases[] = {
        {QString(), ""},
        {QStringLiteral("中"), "\xE4\xB8\xAD"},
        {QStringLiteral("a中b"), "a\xE4\xB8\xAD" "b"},
        {U16({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},      // surrogate pair -> one 4-byte sequence
        {U16({u'x', 0xD83D, u'y'}), "x\xEF\xBF\xBDy"},    // lone high surrogate
        {U16({0xDE00}), "\xEF\xBF\xBD"},                  // lone low surrogate
        {U16({u'a', 0, u'b'}), "a"},                      // the text ends at its first NUL
    };
    for (const auto& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(WideToUtf8(out, c.in), static_cast<int>(c.out.size()));
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(WideToUtf8(c.in), c.out);
    }
}

TEST(StringConv, Utf8ToWideCountsEveryUnitButEndsAtNul)
{
    struct Case {
        std::string in;
        QString out;
        int units;
    };
    const Case cases[] = {
        {"", QString(), 0},
        {"\xE4\xB8\xAD\xE6\x96\x87", QStringLiteral("中文"), 2},
        {"\xF0\x9F\x98\x80", U16({0xD83D, 0xDE00}), 2},
        {std::string("ab\0cd", 5), QStringLiteral("ab"), 5},
        {"a\xFF" "b", QStringLiteral("a\uFFFDb"), 3},
    };
    for (const auto& c : cases) {
        QString out = QStringLiteral("stale");
        EXPECT_EQ(Utf8ToWide(c.in, out), c.units);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(Utf8ToWide(c.in), c.out);
    }
    EXPECT_EQ(Utf8ToWide(QByteArray("x\0y", 3)), QStringLiteral("x"));
}

TEST(StringConv, SystemCodePageIsGbk)
{
    std::string gbk;
    EXPECT_EQ(WideToAnsi(gbk, QStringLiteral("配置a")), 5);
    EXPECT_EQ(gbk, "\xC5\xE4\xD6\xC3" "a");
    EXPECT_EQ(WideToAnsi(QStringLiteral("€\u20A9")), "\x80?"); // no GBK form -> default character

    QString wide;
    EXPECT_EQ(AnsiToWide(std::string("\xC5\xE4\0\xD6\xC3", 5), wide), 3);
    EXPECT_EQ(wide, QStringLiteral("配"));
    EXPECT_EQ(AnsiToWide(std::string("\xD6\xD0\xCE\xC4")), QStringLiteral("中文"));
    EXPECT_EQ(WideToAnsi(U16({u'a', 0, u'b'})), "a");
}

TEST(StringConv, IsSamePath)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool same;
    };
    const Case cases[] = {
        {u"C:\\Proj\\Main.T", u"  c:\\proj\\main.t\t", true},
        {u"/home/用户/A.t", u"/home/用户/a.t", true},
        {u"C:\\proj\\main.t", u"C:/proj/main.t", false},
        {u"a/./b", u"a/b", false},
        {u"", u"   ", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSamePath(QString::fromUtf16(c.a), QString::fromUtf16(c.b)), c.same)
            << QString::fromUtf16(c.a).toStdString();
}

TEST(StringConv, CharacterClasses)
{
    const std::string utf8 = "\xE4\xB8\xAD";
    for (char ch : utf8)
        EXPECT_TRUE(IsNonAsciiChar(static_cast<signed char>(ch)));
    EXPECT_TRUE(IsNonAsciiChar(224));
    EXPECT_FALSE(IsNonAsciiChar(223));
    EXPECT_FALSE(IsNonAsciiChar('z'));
    for (int c : {int('A'), int('Z'), int('a'), int('z')})
        EXPECT_TRUE(IsAsciiLetter(c));
    for (int c : {int('@'), int('['), int('`'), int('{'), int('0'), int('_'), 0xC0})
        EXPECT_FALSE(IsAsciiLetter(c));
}
