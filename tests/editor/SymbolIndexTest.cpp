#include "editor/SymbolIndex.h"

#include "QuvTest.h"

#include <gtest/gtest.h>

namespace {

using quvtest::MessageBoxRecorder;

QStringList Globals(const FileSymbols& f)
{
    QStringList out;
    for (const GlobalVarInfo& g : f.globals)
        out << g.name + QLatin1Char('@') + g.line;
    return out;
}

QStringList Functions(const FileSymbols& f)
{
    QStringList out;
    for (const CustomFunInfo& fn : f.functions)
        out << fn.name + QLatin1Char('|') + fn.signature + QLatin1Char('@') + fn.line;
    return out;
}

class SymbolIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearSymbolIndex();
        MessageBoxRecorder::Instance().Clear();
    }
    QStringList Boxes()
    {
        QStringList out;
        for (const auto& c : MessageBoxRecorder::Instance().Calls())
            out << c.text;
        return out;
    }
};

TEST_F(SymbolIndexTest, ParsesSymbolTexts)
{
    struct Case {
        const char* name;
        const char* text;
        const char* globals;   // "name@line" joined by ","
        const char* functions; // "name|signature@line" joined by ","
    };
    const Case cases[] = {
        {"plain", "a:1|b:20|####f(x):3|g():4|", "a@1,b@20", "f|f(x)@3,g|g()@4"},
        {"empty entries skipped, text after the last separator ignored", "||a:1||b:2####||f():1||g():9",
         "a@1", "f|f()@1"},
        {"quoted colon and bar belong to the signature", "####f(\"a:b|c\"):7|", "", "f|f(\"a:b|c\")@7"},
        {"backslash keeps the quote literally", "####f(\\\"x:1|", "", "f|f(\\\"x@1"},
        {"split at the last colon; globals ignore quotes", "a:b:3|\"q:4|####obj:m(x):5|", "a:b@3,\"q@4",
         "obj:m|obj:m(x)@5"},
        {"Chinese names", "计数:2|####开始(参数):1|", "计数@2", "开始|开始(参数)@1"},
    };
    for (const Case& c : cases) {
        ClearSymbolIndex();
        ParseFileSymbols(QStringLiteral("/p/a.t"), QString::fromUtf8(c.text));
        const FileSymbols f = GetFileSymbols(QStringLiteral("/P/A.T"));
        EXPECT_EQ(f.path, QStringLiteral("/p/a.t")) << c.name;
        EXPECT_EQ(Globals(f).join(QLatin1Char(',')), QString::fromUtf8(c.globals)) << c.name;
        EXPECT_EQ(Functions(f).join(QLatin1Char(',')), QString::fromUtf8(c.functions)) << c.name;
    }
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(SymbolIndexTest, MalformedTextsLeaveNoEntryAndSay)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"a:1|", "出现异常数据:\na:1|"},
        {"a|####", "全局变量数据出现异常"},
        {"####f()|", "自定义函数的数据出现异常"},
        {"####noparen:3|", "自定义函数的数据出现异常"},
        {"####f(\"x:1|\"|", "自定义函数的数据出现异常"},
    };
    for (const Case& c : cases) {
        ParseFileSymbols(QStringLiteral("/p/a.t"), QStringLiteral("old:1|####"));
        MessageBoxRecorder::Instance().Clear();
        ParseFileSymbols(QStringLiteral("/p/a.t"), QString::fromUtf8(c.text));
        EXPECT_EQ(Boxes(), QStringList{QString::fromUtf8(c.message)}) << c.text;
        EXPECT_TRUE(GetFileSymbols(QStringLiteral("/p/a.t")).path.isEmpty()) << c.text;
    }
}

TEST_F(SymbolIndexTest, EmptyTextKeepsEntryAndReparseReplacesInPlaceOfCase)
{
    ParseFileSymbols(QStringLiteral("/p/a.t"), QStringLiteral("x:1|####"));
    ParseFileSymbols(QStringLiteral("/p/b.t"), QStringLiteral("y:1|####"));
    ParseFileSymbols(QStringLiteral("/p/a.t"), QString());
    EXPECT_EQ(Globals(GetFileSymbols(QStringLiteral("/p/a.t"))), QStringList{QStringLiteral("x@1")});
    ParseFileSymbols(QStringLiteral("/P/A.t"), QStringLiteral("z:2|####"));
    ASSERT_EQ(g_vecFileSymbols.size(), 2u);
    EXPECT_EQ(g_vecFileSymbols[0].path, QStringLiteral("/p/b.t"));
    EXPECT_EQ(g_vecFileSymbols[1].path, QStringLiteral("/P/A.t"));
    EXPECT_EQ(Globals(g_vecFileSymbols[1]), QStringList{QStringLiteral("z@2")});
}

TEST_F(SymbolIndexTest, CompletionAndLookups)
{
    const QString a = quvtest::TestTempDir() + QStringLiteral("/a.t");
    const QString b = quvtest::TestTempDir() + QStringLiteral("/b.t");
    quvtest::WriteFileBytes(b, "");
    ParseFileSymbols(a, QStringLiteral("count:4|####counter(n):9|"));
    ParseFileSymbols(b, QStringLiteral("count:2|cost:x7|####calc(a, b):12|"));

    QString list = QStringLiteral("tap?2");
    EXPECT_EQ(BuildSymbolCompletionList(QStringLiteral("  (co"), list), 2);
    EXPECT_EQ(list, QStringLiteral("tap?2 count?4 counter?3 count?4 cost?4"));
    list.clear();
    EXPECT_EQ(BuildSymbolCompletionList(QStringLiteral(" ("), list), 0);
    EXPECT_EQ(list, QString());

    QString signature;
    EXPECT_TRUE(FindCustomFunction(QStringLiteral("  calc"), signature));
    EXPECT_EQ(signature, QStringLiteral("calc(a, b)"));
    EXPECT_FALSE(FindCustomFunction(QStringLiteral("calc("), signature));
    EXPECT_FALSE(FindCustomFunction(QString(), signature));

    QString path;
    // The first file defines "count", but it does not exist on disk.
    EXPECT_EQ(FindSymbolDefinition(QStringLiteral(" count "), path), -1);
    EXPECT_EQ(path, a);
    EXPECT_EQ(FindSymbolDefinition(QStringLiteral("calc"), path), 12);
    EXPECT_EQ(path, b);
    EXPECT_EQ(FindSymbolDefinition(QStringLiteral("cost"), path), 0);
    EXPECT_EQ(FindSymbolDefinition(QStringLiteral("none"), path), -1);
}

TEST_F(SymbolIndexTest, RefreshRunsTheAnalyserOnTheFile)
{
    const QString a = quvtest::TestTempDir() + QStringLiteral("/a.t");
    quvtest::WriteFileBytes(a, "\xEF\xBB\xBF" "speed = 3\r\nfunction run(x)\r\nend\r\n");
    RefreshFileSymbols(a);
    const FileSymbols f = GetFileSymbols(a);
    EXPECT_EQ(Globals(f), QStringList{QStringLiteral("speed@1")});
    EXPECT_EQ(Functions(f), QStringList{QStringLiteral("run|run(x)@2")});
}

} // namespace
