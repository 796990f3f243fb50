#include "platform/CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, GbkRoundTripAndLoss)
{
    struct Case {
        QString text;
        std::string gbk;
        bool lossy;
    };
    const Case cases[] = {
        {QStringLiteral("中文"), "\xD6\xD0\xCE\xC4", false},
        {QStringLiteral("abc"), "abc", false},
        {QString(), "", false},
        {QStringLiteral("a\u20A9b"), "a?b", true}, // WON SIGN has no GBK form
    };
    for (const auto& c : cases) {
        bool lossy = false;
        EXPECT_EQ(codepage::FromUnicode(c.text, codepage::kSystem, &lossy), c.gbk) << c.text.toStdString();
        EXPECT_EQ(lossy, c.lossy) << c.text.toStdString();
        if (!c.lossy)
            EXPECT_EQ(codepage::ToUnicode(c.gbk, codepage::kSystem), c.text);
    }
}

TEST(CodePage, BadBytesBecomeReplacementCharacters)
{
    bool lossy = false;
    const QString s = codepage::ToUnicode(std::string("a\xFF" "b"), codepage::kUtf8, &lossy);
    EXPECT_TRUE(lossy);
    EXPECT_EQ(s, QStringLiteral("a\uFFFDb"));
}
