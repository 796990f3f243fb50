#include "maker/ColourRules.h"
#include "platform/LeadingInteger.h"

#include <gtest/gtest.h>

TEST(ColourRulesTest, ReadsHexadecimalRulesAsSigned32BitValues)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {
        {"FF", 0xFF},           // not padded: blue
        {"ff8000", 0xFF8000},
        {"-1", -1},              // all bits: FFFFFF
        {"80000000", INT32_MAX}, // too large: the largest value, FFFFFF
        {"FFFFFFFFFF", INT32_MAX},
        {"-80000000", INT32_MIN},
        {"-80000001", INT32_MIN},
        {" +1A", 0x1A},
        {"0x10", 0x10},
        {"0x", 0},
        {"0xZ", 0},
        {"12zz", 0x12},
        {"zz", 0},
        {"", 0},
        {"-", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadLeadingInteger(QString::fromUtf8(c.text), 16), c.value) << c.text;
}

TEST(ColourRulesTest, ReadsDescriptionsUpToThePieceWithoutDash)
{
    struct Case {
        const char* text;
        std::vector<ColourRule> rules;
    };
    const Case cases[] = {
        {"", {{0x000000, 0x000000}}},
        {"FF0000-101010|00FF00-000000", {{0xFF0000, 0x101010}, {0x00FF00, 0}}},
        {"FF0000-101010|abc|00FF00-000000", {{0xFF0000, 0x101010}}},
        {"abc|FF0000-101010", {}},
        {" FF - 1 ", {{0x0000FF, 0x000001}}},
        {"-1-80000000", {{0x000000, 0x000001}}}, // the first "-" splits
        {"zz-zz|", {{0, 0}}},
        {"|FF-0", {}}, // an empty first piece has no "-"
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseColourDescription(QString::fromUtf8(c.text)), c.rules) << c.text;
}

TEST(ColourRulesTest, OffsetBoundsAreInclusivePerChannel)
{
    const std::vector<ColourRule> rules = ParseColourDescription(QStringLiteral("804020-100804"));
    struct Case {
        QRgb pixel;
        bool white;
    };
    const Case cases[] = {
        {qRgb(0x80, 0x40, 0x20), true},
        {qRgb(0x90, 0x48, 0x24), true},  // every channel exactly at its offset
        {qRgb(0x70, 0x38, 0x1C), true},
        {qRgb(0x91, 0x40, 0x20), false}, // one more in red
        {qRgb(0x80, 0x37, 0x20), false}, // in green
        {qRgb(0x80, 0x40, 0x25), false}, // in blue
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesRules(c.pixel, rules), c.white) << std::hex << c.pixel;
    EXPECT_FALSE(MatchesRules(qRgb(0, 0, 0), {}));
}

TEST(ColourRulesTest, BinarizesOnlyTheLimitedTopLeftPart)
{
    QImage source(4, 3, QImage::Format_RGB888);
    source.fill(Qt::black);
    source.setPixel(1, 1, qRgb(255, 0, 0));
    source.setPixel(3, 2, qRgb(255, 0, 0));
    const QImage all = Binarize(source, ParseColourDescription(QStringLiteral("FF0000-000000")));
    ASSERT_EQ(all.size(), QSize(4, 3));
    EXPECT_EQ(all.pixel(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(all.pixel(0, 0), 0xFF000000u);
    const QImage part = Binarize(source, ParseColourDescription(QString()), QSize(2, 10));
    ASSERT_EQ(part.size(), QSize(2, 3));
    EXPECT_EQ(part.pixel(0, 0), 0xFFFFFFFFu); // empty description: pure black is white
    EXPECT_EQ(part.pixel(1, 1), 0xFF000000u);
}

TEST(ColourRulesTest, SwatchesPadTheTextOnTheRight)
{
    EXPECT_EQ(SwatchColour(QStringLiteral("FF")), qRgb(0xFF, 0, 0));
    EXPECT_EQ(SwatchColour(QStringLiteral(" ff8000 ")), qRgb(0xFF, 0x80, 0));
    EXPECT_EQ(SwatchColour(QStringLiteral("00FF00AA")), qRgb(0, 0xFF, 0));
    EXPECT_EQ(SwatchColour(QString()), qRgb(0, 0, 0));
}
