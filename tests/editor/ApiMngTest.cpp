#include "editor/ApiMng.h"
#include "editor/ControlCatalogue.h"

#include "QuvTest.h"

#include <gtest/gtest.h>

namespace {

using quvtest::MessageBoxRecorder;

QString WriteXml(const QString& name, const char* utf8)
{
    const QString path = quvtest::TestTempDir() + QLatin1Char('/') + name;
    quvtest::WriteFileBytes(path, utf8);
    return path;
}

// A catalogue with what the reader has to tolerate: a platform whose name differs from "android"
// only in case, a function present in two dlls, the plug-in dll, a dll "插件 " that is not the
// plug-in dll, an example written before its pram, unknown elements and missing attributes.
const char* const kMainCatalogue = R"(<?xml version="1.0" encoding="utf-8"?>
<catalogue>
  <Platform name="ANDROID">
    <dll name="系统">
      <namespace name="Touch">
        <function name="tap"><pram>(x, y)</pram><example>函数原型:|tap(x, y)</example></function>
        <function name="点击"><pram>(x, y)</pram><example>点击的例子</example></function>
        <note>skipped</note>
      </namespace>
      <namespace name="基础">
        <function name="tapHold"><pram>(x, y, ms)</pram><example>hold</example></function>
        <function name="sleep"><example>before pram</example><pram>(ms)</pram></function>
      </namespace>
    </dll>
    <dll name="Extra">
      <namespace name="Dup"><function name="tap"><pram/><example>second tap</example></function></namespace>
    </dll>
    <dll name="插件">
      <namespace name="old"><function name="tapPlugin"><pram>(字符串)</pram><example>plugin</example></function></namespace>
    </dll>
    <dll name="插件 ">
      <namespace name="fake"><function name="taplike"><pram/><example/></function></namespace>
    </dll>
    <other name="x"/>
  </Platform>
  <Platform name="windows">
    <dll name="系统"><namespace name="Touch"><function name="winonly"><pram/><example>w</example></function></namespace></dll>
  </Platform>
  <Platform><dll><namespace><function/></namespace></dll></Platform>
</catalogue>
)";

std::vector<QString> FunctionNames(const ApiNamespace& ns)
{
    std::vector<QString> names;
    for (const ApiFunction& f : ns.functions)
        names.push_back(f.name);
    return names;
}

class ApiMngTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBoxRecorder::Instance().Clear();
        ASSERT_TRUE(api.LoadApiXml(WriteXml(QStringLiteral("api.xml"), kMainCatalogue)));
    }
    CApiMng api;
};

TEST_F(ApiMngTest, LoadKeepsFileOrderAndToleratesOddElements)
{
    ASSERT_EQ(api.platforms.size(), 3u);
    const ApiPlatform& android = api.platforms[0];
    EXPECT_EQ(android.name, QStringLiteral("ANDROID"));
    ASSERT_EQ(android.dlls.size(), 4u);
    EXPECT_EQ(android.dlls[0].name, QStringLiteral("系统"));
    ASSERT_EQ(android.dlls[0].namespaces.size(), 2u);
    EXPECT_EQ(FunctionNames(android.dlls[0].namespaces[0]), (std::vector<QString>{"tap", QStringLiteral("点击")}));
    const ApiFunction& tap = android.dlls[0].namespaces[0].functions[0];
    EXPECT_EQ(tap.pram, QStringLiteral("(x, y)"));
    EXPECT_EQ(tap.example, QStringLiteral("函数原型:|tap(x, y)"));
    // An example before its pram is not read.
    const ApiFunction& sleep = android.dlls[0].namespaces[1].functions[1];
    EXPECT_EQ(sleep.pram, QStringLiteral("(ms)"));
    EXPECT_TRUE(sleep.example.isEmpty());
    // Missing attributes and children read as empty text.
    const ApiPlatform& unnamed = api.platforms[2];
    EXPECT_TRUE(unnamed.name.isEmpty());
    ASSERT_EQ(unnamed.dlls.size(), 1u);
    ASSERT_EQ(unnamed.dlls[0].namespaces.size(), 1u);
    ASSERT_EQ(unnamed.dlls[0].namespaces[0].functions.size(), 1u);
    EXPECT_TRUE(unnamed.dlls[0].namespaces[0].functions[0].name.isEmpty());
    EXPECT_TRUE(MessageBoxRecorder::Instance().Calls().empty());
}

TEST(ApiMngLoad, UnreadableCatalogueShowsMessageAndKeepsWhatWasLoaded)
{
    const struct {
        const char* name;
        const char* content; // nullptr: no file
    } cases[] = {
        {"missing.xml", nullptr},
        {"broken.xml", "<api><Platform name=\"android\"></api>"},
        {"empty.xml", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxRecorder::Instance().Clear();
        const QString path = c.content ? WriteXml(QString::fromLatin1(c.name), c.content)
                                       : quvtest::TestTempDir() + QStringLiteral("/missing.xml");
        CApiMng api;
        api.platforms.push_back(ApiPlatform{QStringLiteral("android"), {}});
        EXPECT_FALSE(api.LoadApiXml(path));
        EXPECT_EQ(api.platforms.size(), 1u);
        const auto calls = MessageBoxRecorder::Instance().Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].text, QStringLiteral("未能定位到APIXML文件!"));

        MessageBoxRecorder::Instance().Clear();
        EXPECT_FALSE(api.LoadPluginXml(path));
        EXPECT_TRUE(MessageBoxRecorder::Instance().Calls().empty()) << "plug-in failures are silent";
    }
}

// A named pipe, a folder or a socket in the place of the API or the control catalogue is refused
// at once, the message naming it; as a plug-in catalogue it is skipped silently, as a broken one is.
TEST(ApiMngLoad, CataloguesThatAreNoFilesAreRefusedWithoutWaiting)
{
    const QStringList paths = quvtest::MakeNonRegularFiles(quvtest::TestTempDir() + QStringLiteral("/odd"));
    ASSERT_EQ(paths.size(), 3);
    const char* const kinds[] = {"命名管道", "文件夹", "套接字"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kinds[i]);
        MessageBoxRecorder::Instance().Clear();
        CApiMng api;
        CControlMng controls;
        bool loaded = true, plugin = true, controlsLoaded = true;
        EXPECT_TRUE(quvtest::ReturnsWithoutAWriter(paths[0], [&] {
            loaded = api.LoadApiXml(paths[i]);
            plugin = api.LoadPluginXml(paths[i]);
            controlsLoaded = controls.Load(paths[i]);
        }));
        EXPECT_FALSE(loaded || plugin || controlsLoaded);
        const QString refusal = QStringLiteral("未能定位到APIXML文件!\n%1\n不是普通文件,而是%2").arg(paths[i], QString::fromUtf8(kinds[i]));
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), (QStringList{refusal, refusal}));
    }
}

const char* const kPluginA = R"(<?xml version="1.0" encoding="utf-8"?>
<api><Platform name="android"><dll name="插件"><namespace name="插件甲">
<function name="甲函数"><pram>(字符串)</pram><example>甲</example></function>
</namespace></dll></Platform></api>
)";
const char* const kPluginB = R"(<?xml version="1.0" encoding="utf-8"?>
<api><Platform name="android"><dll name="插件"><namespace name="pluginB">
<function name="bFunc"><pram>(字符串)</pram><example>b</example></function>
</namespace></dll></Platform></api>
)";

TEST_F(ApiMngTest, PluginJoinsTheExistingPluginDllAndAddsAnEmptyPlatform)
{
    ASSERT_TRUE(api.LoadPluginXml(WriteXml(QStringLiteral("a.xml"), kPluginA)));
    ASSERT_EQ(api.platforms.size(), 4u);
    const ApiDll& plugins = api.platforms[0].dlls[2];
    ASSERT_EQ(plugins.namespaces.size(), 2u);
    EXPECT_EQ(plugins.namespaces[1].name, QStringLiteral("插件甲"));
    EXPECT_EQ(api.platforms[3].name, QStringLiteral("android"));
    EXPECT_TRUE(api.platforms[3].dlls.empty());
    EXPECT_EQ(api.FindApiExample(QStringLiteral("甲函数")), QStringLiteral("甲"));
}

TEST(ApiMngPlugins, FirstPluginBringsThePluginDllAndLaterOnesJoinIt)
{
    for (const bool withMain : {false, true}) {
        SCOPED_TRACE(withMain ? "after a main catalogue without plug-ins" : "on an empty catalogue");
        CApiMng api;
        if (withMain) {
            ASSERT_TRUE(api.LoadApiXml(WriteXml(QStringLiteral("plain.xml"),
                "<api><Platform name=\"android\"><dll name=\"系统\"><namespace name=\"n\">"
                "<function name=\"tap\"><pram/><example/></function></namespace></dll></Platform></api>")));
        }
        const size_t before = api.platforms.size();
        ASSERT_TRUE(api.LoadPluginXml(WriteXml(QStringLiteral("a.xml"), kPluginA)));
        ASSERT_TRUE(api.LoadPluginXml(WriteXml(QStringLiteral("b.xml"), kPluginB)));
        ASSERT_EQ(api.platforms.size(), before + 2);
        const ApiPlatform& first = api.platforms[before];
        ASSERT_EQ(first.dlls.size(), 1u);
        EXPECT_EQ(first.dlls[0].name, QStringLiteral("插件"));
        ASSERT_EQ(first.dlls[0].namespaces.size(), 2u);
        EXPECT_EQ(first.dlls[0].namespaces[1].name, QStringLiteral("pluginB"));
        EXPECT_TRUE(api.platforms[before + 1].dlls.empty());
        // Plug-in functions are keywords and have help, but are no completion entries.
        EXPECT_TRUE(api.BuildApiKeywordList().contains(QStringLiteral("bFunc ")));
        QString list;
        api.BuildApiCompletionList(list, QStringLiteral("bF"));
        EXPECT_TRUE(list.isEmpty());
    }
}

TEST_F(ApiMngTest, FindAndLookupIgnoreAsciiCase)
{
    EXPECT_EQ(api.FindApiExample(QStringLiteral("TAP")), QStringLiteral("函数原型:|tap(x, y)"));
    EXPECT_EQ(api.FindApiExample(QStringLiteral("点击")), QStringLiteral("点击的例子"));
    EXPECT_EQ(api.FindApiExample(QStringLiteral("tapPlugin")), QStringLiteral("plugin"));
    EXPECT_TRUE(api.FindApiExample(QStringLiteral("winonly")).isEmpty()) << "only android platforms";
    EXPECT_TRUE(api.FindApiExample(QStringLiteral("ta")).isEmpty());

    const struct {
        const char16_t* ns;
        const char16_t* fn;
        const char16_t* platform;
        const char16_t* expected;
    } cases[] = {
        {u"touch", u"TAP", u"android", u"函数原型:|tap(x, y)"},
        {u"dup", u"tap", u"Android", u"second tap"},
        {u"基础", u"taphold", u"android", u"hold"},
        {u"Touch", u"winonly", u"WINDOWS", u"w"},
        {u"Touch", u"winonly", u"android", u""},
        {u"基础", u"tap", u"android", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.fn).toStdString());
        EXPECT_EQ(api.LookupApiExample(QString::fromUtf16(c.ns), QString::fromUtf16(c.fn), QString::fromUtf16(c.platform)),
                  QString::fromUtf16(c.expected));
    }
}

TEST_F(ApiMngTest, KeywordListHoldsEveryAndroidNameOnce)
{
    EXPECT_EQ(api.BuildApiKeywordList(), QStringLiteral("tap 点击 tapHold sleep tapPlugin taplike "));
}

TEST_F(ApiMngTest, CompletionListStripsOperatorsAndCountsUtf8Bytes)
{
    const struct {
        const char16_t* word;
        const char16_t* list;
        int length;
    } cases[] = {
        {u"(ta", u"tap?2 tapHold?2 taplike?2", 2},
        {u"  \"tap", u"tap?2 tapHold?2 taplike?2", 3},
        {u"(-tapH", u"tapHold?2", 4},
        {u"点", u"点击?2", 3},
        {u"(", u"", 0},
        {u"=", u"", 0},
        {u"Tap", u"", 3},
        {u"x", u"", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.word).toStdString());
        QString list;
        EXPECT_EQ(api.BuildApiCompletionList(list, QString::fromUtf16(c.word)), c.length);
        EXPECT_EQ(list, QString::fromUtf16(c.list));
    }
    QString list = QStringLiteral("local?1");
    api.BuildApiCompletionList(list, QStringLiteral("sl"));
    EXPECT_EQ(list, QStringLiteral("local?1 sleep?2"));
}

TEST(ApiMngEmpty, QueriesOnAnEmptyCatalogueFindNothing)
{
    CApiMng api;
    QString list = QStringLiteral("x?1");
    EXPECT_EQ(api.BuildApiCompletionList(list, QStringLiteral("ta")), 2);
    EXPECT_EQ(list, QStringLiteral("x?1"));
    EXPECT_TRUE(api.BuildApiKeywordList().isEmpty());
    EXPECT_TRUE(api.FindApiExample(QStringLiteral("tap")).isEmpty());
}

TEST(SplitExampleSections, CutsTheCatalogueWritersLayout)
{
    const QString t6(6, QLatin1Char('\t'));
    const QString t7(7, QLatin1Char('\t'));
    const QString example = QStringLiteral("\r\n") + t6 + QStringLiteral("函数原型:|tap(x, y)\r\n") + t6 +
                            QStringLiteral("函数说明:|\r\n") + t7 + QStringLiteral("点击一次。\r\n") + t7 +
                            QStringLiteral("第二行 \r\n") + t6 + QStringLiteral("调用例子:|if ok then\r\n") + t7 +
                            QStringLiteral("\ttap(1, 2)\r\n") + t7 + QStringLiteral("end\r\n") + QString(4, QLatin1Char('\t'));
    const ApiExampleSections s = SplitExampleSections(example);
    EXPECT_EQ(s.prototype, QStringLiteral("tap(x, y)"));
    EXPECT_EQ(s.description, QStringLiteral("点击一次。\n第二行"));
    EXPECT_EQ(s.code, QStringLiteral("if ok then\r\ntap(1, 2)\r\nend\r\n"));
}

TEST(SplitExampleSections, MissingLabelsLeaveTheirSectionsEmpty)
{
    const struct {
        const char16_t* example;
        const char16_t* prototype;
        const char16_t* description;
        const char16_t* code;
    } cases[] = {
        {u"函数原型:|p()\n调用例子:|c()", u"p()", u"", u"c()"},
        {u"函数说明:|d\n调用例子:|c()", u"", u"d", u"c()"},
        {u"函数原型:|p()\n函数说明:|d", u"p()", u"d", u""},
        {u"no labels at all", u"", u"", u""},
        {u"", u"", u"", u""},
        {u"函数原型:", u"", u"", u""},
        // A label right behind the prototype's label: no separator, no prototype.
        {u"函数原型:函数说明:|d\n调用例子:|c()", u"", u"d", u"c()"},
        {u"函数原型:调用例子:|c()", u"", u"", u"c()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.example).toStdString());
        const ApiExampleSections s = SplitExampleSections(QString::fromUtf16(c.example));
        EXPECT_EQ(s.prototype, QString::fromUtf16(c.prototype));
        EXPECT_EQ(s.description, QString::fromUtf16(c.description));
        EXPECT_EQ(s.code, QString::fromUtf16(c.code));
    }
}

} // namespace
