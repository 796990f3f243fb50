// A failure prints the toolkit's values readably (tests/support/QtPrinters.h).
#include <QByteArray>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(QtPrinters, ValuesPrintAsTextAndNumbers)
{
    const struct {
        const char* what;
        std::function<std::string()> print;
        std::string expected;
    } cases[] = {
        {"a list of texts", [] { return ::testing::PrintToString(QStringList{QStringLiteral("文件"), QStringLiteral("关闭")}); },
         "{ \"文件\", \"关闭\" }"},
        {"a text with a quote and a line break",
         [] { return ::testing::PrintToString(QStringLiteral("保存失败: \"a\\b\"\r\n")); }, "\"保存失败: \\\"a\\\\b\\\"\\r\\n\""},
        {"bytes of UTF-8 text", [] { return ::testing::PrintToString(QByteArray("名字\t1")); }, "\"名字\\t1\""},
        {"bytes of another code page", [] { return ::testing::PrintToString(QByteArray("\xC3\xFB" "a")); }, "\"\\xC3\\xFBa\""},
        {"a link", [] { return ::testing::PrintToString(QUrl(QStringLiteral("file:///tmp/a b"))); }, "\"file:///tmp/a b\""},
        {"a point", [] { return ::testing::PrintToString(QPoint(3, -4)); }, "(3, -4)"},
        {"a size", [] { return ::testing::PrintToString(QSize(640, 480)); }, "640x480"},
        {"a rectangle", [] { return ::testing::PrintToString(QRect(5, -6, 30, 40)); }, "30x40+5-6"},
        {"a colour", [] { return ::testing::PrintToString(QColor(0x12, 0xAB, 0x34)); }, "#12ab34"},
        {"a colour seen through", [] { return ::testing::PrintToString(QColor(0x12, 0xAB, 0x34, 0x80)); }, "#8012ab34"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.print(), c.expected) << c.what;
}

// The message of a failed comparison of two lists of texts names the texts of both.
TEST(QtPrinters, AFailedComparisonOfTextListsSaysTheTexts)
{
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QStringList{QStringLiteral("打开失败")}, (QStringList{QStringLiteral("已关闭"), QString()})),
                            "{ \"已关闭\", \"\" }");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QStringList{QStringLiteral("打开失败")}, QStringList{}), "{ \"打开失败\" }");
}

} // namespace
