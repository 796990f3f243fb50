// Catalogue writer: byte-exact files for create, append and update, the layout rule, failures
// that leave the file alone, and a round trip through the IDE's catalogue reader.
#include "CatalogueFixtures.h"
#include "QuvTest.h"

#include "editor/ApiMng.h"
#include "platform/CodePage.h"
#include "xmltool/CatalogueEntry.h"
#include "xmltool/CatalogueWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using quvtest::ReadFileBytes;
using quvtest::WriteFileBytes;
using namespace cataloguetest;

namespace {

std::string Ansi(const QString& text)
{
    return codepage::FromUnicode(text, codepage::kSystem);
}

// The writer's inputs for one entry, as the tool passes them.
struct Inputs {
    std::string function;
    std::string example;
};
Inputs For(const CatalogueEntry& e, ExampleIndent indent = ExampleIndent::Append)
{
    return {Ansi(CatalogueFunctionName(e)), Ansi(BuildExampleText(e, indent))};
}

class CatalogueWriterTest : public ::testing::Test {
protected:
    CCatalogueWriter& writer = CCatalogueWriter::GetInstance();
    QString path = TempFile(QStringLiteral("demo.xml"));
    QString error;
};

TEST_F(CatalogueWriterTest, CreateWritesTheGoldenFileAndReplacesAnExistingOne)
{
    WriteFileBytes(path, "previous content that must go");
    const Inputs in = For(Tap());
    ASSERT_TRUE(writer.CreateCatalogue(path, "demo", in.function, in.example, &error)) << error.toStdString();
    ExpectGolden(path, "create.xml");
}

TEST_F(CatalogueWriterTest, AppendAddsToEveryNamespaceAndReplacesExistingBodies)
{
    WriteFileBytes(path, kTwoNamespaces);
    // tap exists in the first namespace only: replaced there (not its case variant), added to the second.
    Inputs in = For(Tap());
    ASSERT_TRUE(writer.AppendToCatalogue(path, in.function, in.example, &error)) << error.toStdString();
    ExpectGolden(path, "append-replace-and-add.xml");

    // swipe is in neither: added to both. Laying out the laid-out file again adds no tabs.
    in = For(Swipe());
    ASSERT_TRUE(writer.AppendToCatalogue(path, in.function, in.example, &error)) << error.toStdString();
    ExpectGolden(path, "append-add-twice.xml");

    // tap is now in both: both bodies replaced, nothing added.
    in = For(Entry(QStringLiteral("tap(x, y)"), QStringLiteral("新说明"), QStringLiteral("tap(1, 1)")));
    ASSERT_TRUE(writer.AppendToCatalogue(path, in.function, in.example, &error)) << error.toStdString();
    ExpectGolden(path, "append-replace-both.xml");
}

TEST_F(CatalogueWriterTest, UpdateReplacesMatchingBodiesAndKeepsTheRestAsItIs)
{
    WriteFileBytes(path, kTwoNamespaces);
    const Inputs in = For(Tap(), ExampleIndent::Replace);
    ASSERT_TRUE(writer.UpdateCatalogueFunction(path, in.function, in.example, &error)) << error.toStdString();
    ExpectGolden(path, "update.xml");

    // A name that is nowhere changes nothing.
    const std::string before = ReadFileBytes(path);
    const Inputs none = For(Swipe(), ExampleIndent::Replace);
    ASSERT_TRUE(writer.UpdateCatalogueFunction(path, none.function, none.example, &error));
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(CatalogueWriterTest, FilesThatCannotBeReadParsedOrWrittenAreReportedAndLeftAlone)
{
    const std::string broken = "<?xml version=\"1.0\"?>\r\n<api><Platform name=\"android\"><dll></api>";
    const QString missing = TempFile(QStringLiteral("missing.xml"));
    const QString inMissingFolder = TempFile(QStringLiteral("no-such-folder/demo.xml"));
    const Inputs in = For(Tap());

    WriteFileBytes(path, broken);
    EXPECT_FALSE(writer.AppendToCatalogue(path, in.function, in.example, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("未作修改")) && error.contains(path)) << error.toStdString();
    EXPECT_EQ(ReadFileBytes(path), broken);
    error.clear();
    EXPECT_FALSE(writer.UpdateCatalogueFunction(path, in.function, in.example, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("未作修改"))) << error.toStdString();
    EXPECT_EQ(ReadFileBytes(path), broken);

    // Text the system code page cannot hold would come back as "?": the file is refused, not damaged.
    const std::string beyondCodePage = std::string(kTwoNamespaces).replace(
        std::string(kTwoNamespaces).find("other case"), 10, "\xF0\x9F\x98\x80 \xE2\x82\xA9");
    WriteFileBytes(path, beyondCodePage);
    for (const bool append : {true, false}) {
        SCOPED_TRACE(append ? "append" : "update");
        error.clear();
        EXPECT_FALSE(append ? writer.AppendToCatalogue(path, in.function, in.example, &error)
                            : writer.UpdateCatalogueFunction(path, in.function, in.example, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("未作修改")) && error.contains(path)) << error.toStdString();
        EXPECT_EQ(ReadFileBytes(path), beyondCodePage);
    }

    for (const QString& p : {missing, inMissingFolder}) {
        error.clear();
        EXPECT_FALSE(writer.AppendToCatalogue(p, in.function, in.example, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("无法读取"))) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(p));
    }
    error.clear();
    EXPECT_FALSE(writer.CreateCatalogue(inMissingFolder, "demo", in.function, in.example, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("无法写入"))) << error.toStdString();

    // A read-only file keeps its content when it cannot be replaced.
    WriteFileBytes(path, kTwoNamespaces);
    const QString folder = quvtest::TestTempDir();
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    error.clear();
    const bool wrote = writer.AppendToCatalogue(path, in.function, in.example, &error);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!wrote) {  // root may write anyway
        EXPECT_TRUE(error.contains(QStringLiteral("无法写入"))) << error.toStdString();
        EXPECT_EQ(ReadFileBytes(path), kTwoNamespaces);
    }
}

// A named pipe, a folder or a socket named as the catalogue is refused at once by 追加 and 修改,
// the message naming what stands there, and left as it is.
TEST_F(CatalogueWriterTest, ACatalogueThatIsNoFileIsRefusedWithoutWaiting)
{
    const QStringList paths = quvtest::MakeNonRegularFiles(TempFile(QStringLiteral("odd")));
    ASSERT_EQ(paths.size(), 3);
    const char* const kinds[] = {"命名管道", "文件夹", "套接字"};
    const Inputs in = For(Tap());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kinds[i]);
        for (const bool append : {true, false}) {
            error.clear();
            bool written = true;
            EXPECT_TRUE(quvtest::ReturnsWithoutAWriter(paths[0], [&] {
                written = append ? writer.AppendToCatalogue(paths[i], in.function, in.example, &error)
                                 : writer.UpdateCatalogueFunction(paths[i], in.function, in.example, &error);
            }));
            EXPECT_FALSE(written);
            EXPECT_EQ(error, QStringLiteral("无法读取文件: %1\n不是普通文件,而是%2").arg(paths[i], QString::fromUtf8(kinds[i])));
            EXPECT_FALSE(QFileInfo(paths[i]).isFile());
        }
    }
}

TEST(IndentCatalogue, LayoutRule)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"empty input", "", ""},
        {"nesting depths", "<api>\n<Platform>\n<dll>\n<namespace>\n</namespace>\n</dll>\n</Platform>\n</api>",
         "<api>\n\t<Platform>\n\t<dll>\n\t\t<namespace>\n\t\t</namespace>\n\t</dll>\n\t</Platform>\n</api>"},
        {"function followed by pram gets its own line",
         "\n<function name=\"f\"><pram>p</pram>\n<example>e</example>\n</function>\n",
         "\n\t\t\t\t<function name=\"f\"><pram>p</pram>\n\t\t\t\t<example>e\t\t\t\t</example>\n\t\t\t</function>\n"},
        {"function after other text", "x<function><pram>p</pram></function>",
         "x\t\t\t\t<function>\r\n\t\t\t\t<pram>p</pram></function>"},
        {"no tabs after a tab or blank", "\t<dll> <namespace>\t\t</namespace>", "\t<dll> <namespace>\t\t</namespace>"},
        {"tag directly after a tag keeps no tabs", "\n<dll><dll>", "\n\t<dll><dll>"},
        {"rest from the root end tag copied as is", "<api>\n</api>\r\n<dll>\r\n\r\n", "<api>\n</api>\r\n<dll>\r\n\r\n"},
        {"other tags, comments and a lone < untouched", "\n<other>\n<!-- dll -->\n<dll", "\n<other>\n<!-- dll -->\n<dll"},
        {"prefix match only", "\n<apiary>\n<Plaza>\n<dllx>", "\n<apiary>\n\t<Plaza>\n\t<dllx>"},
        {"declaration", "<?xml version=\"1.0\"?>\r\n<api>", "<?xml version=\"1.0\"?>\r\n<api>"},
        {"tag-like text in comments and CDATA texts untouched",
         "\n<example><![CDATA[f('<pram>')]]><!-- <dll> --></example>\n<!-- <function><pram> -->",
         "\n\t\t\t\t<example><![CDATA[f('<pram>')]]><!-- <dll> -->\t\t\t\t</example>\n<!-- <function><pram> -->"},
        {"unclosed CDATA copied to the end", "\n<![CDATA[<dll>\n<dll>", "\n<![CDATA[<dll>\n<dll>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CCatalogueWriter::IndentCatalogue(c.in), c.out);
        EXPECT_EQ(CCatalogueWriter::IndentCatalogue(c.out), c.out) << "layout is stable";
    }
}

TEST(CatalogueEntryTest, ChecksInOrder)
{
    struct Case {
        CatalogueEntry entry;
        QString message;
    };
    const QString d = QStringLiteral("dir");
    const Case cases[] = {
        {{d, "a.xml", "f()", "", "c"}, QStringLiteral("请填写调用示例和函数说明")},
        {{d, "a.xml", "f()", "d", ""}, QStringLiteral("请填写调用示例和函数说明")},
        {{"", "a.xml", "f()", "d", "c"}, QStringLiteral("请填写文件名或路径")},
        {{d, "", "", "d", "c"}, QStringLiteral("请填写文件名或路径")},
        {{d, "a.XML", "f()", "d", "c"}, QStringLiteral("文件类型不正确")},
        {{d, "a.txt", "", "d", "c"}, QStringLiteral("文件类型不正确")},
        {{d, "a.xml", "f(", "d", "c"}, QStringLiteral("函数原型不规范")},
        {{d, "a.xml", "f)", "d", "c"}, QStringLiteral("函数原型不规范")},
        {{d, "a.xml.bak", ")f(", "d", "c"}, QString()},
        {{d, "a.xml", "(x)", "d", "c"}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.entry.fileName + u' ' + c.entry.prototype).toStdString());
        EXPECT_EQ(CheckCatalogueEntry(c.entry), c.message);
    }
    const CatalogueEntry odd{d, "my.xml.bak", ")f(x", "d", "c"};
    EXPECT_EQ(CataloguePluginName(odd), QStringLiteral("my"));
    EXPECT_EQ(CatalogueFunctionName(odd), QStringLiteral(")f"));
    EXPECT_EQ(CatalogueFunctionName({d, "a.xml", "(x)", "d", "c"}), QString());
    EXPECT_EQ(CatalogueFilePath({d, "a.xml", "", "", ""}), QStringLiteral("dir/a.xml"));
}

TEST(CatalogueEntryTest, ExampleTextIndentsContinuationLines)
{
    const CatalogueEntry e{"", "", "f(a)", "one\r\ntwo", "f(1)\r\nf(2)"};
    EXPECT_EQ(BuildExampleText(e, ExampleIndent::Append),
              QStringLiteral("\r\n\t\t\t\t\t\t函数原型:|f(a)\r\n\t\t\t\t\t\t函数说明:|\r\n\t\t\t\t\t\t\tone\r\n"
                             "\t\t\t\t\t\t\ttwo\r\n\t\t\t\t\t\t调用例子:|f(1)\r\n\t\t\t\t\t\t\tf(2)\r\n\t\t\t\t"));
    EXPECT_EQ(BuildExampleText(e, ExampleIndent::Replace),
              QStringLiteral("\r\n\t\t\t函数原型:|f(a)\r\n\t\t\t函数说明:|\r\n\t\t\t\tone\r\n\t\t\t\ttwo\r\n"
                             "\t\t\t调用例子:|f(1)\r\n\t\t\t\tf(2)\r\n\t\t\t"));
}

TEST(CatalogueRoundTrip, ReaderGivesBackPrototypeDescriptionAndExample)
{
    const QString path = TempFile(QStringLiteral("demo.xml"));
    CCatalogueWriter& writer = CCatalogueWriter::GetInstance();
    const CatalogueEntry first = Tap();
    const CatalogueEntry second = Entry(QStringLiteral("find<T>(a & b)"), QStringLiteral("找 \"图\"\r\n第二行"),
                                        QStringLiteral("find(1 < 2)"));
    ASSERT_TRUE(writer.CreateCatalogue(path, "demo", For(first).function, For(first).example));
    ASSERT_TRUE(writer.AppendToCatalogue(path, For(second).function, For(second).example));

    CApiMng api;
    ASSERT_TRUE(api.LoadPluginXml(path));
    for (const CatalogueEntry& e : {first, second}) {
        SCOPED_TRACE(e.prototype.toStdString());
        const ApiExampleSections s = SplitExampleSections(api.FindApiExample(CatalogueFunctionName(e)));
        EXPECT_EQ(s.prototype, e.prototype);
        QString description = e.description;
        EXPECT_EQ(s.description, description.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        EXPECT_EQ(s.code.trimmed(), e.callExample);
    }
    ASSERT_EQ(api.platforms.size(), 1u);
    ASSERT_EQ(api.platforms[0].dlls.size(), 1u);
    EXPECT_EQ(api.platforms[0].dlls[0].name, QStringLiteral("插件"));
    ASSERT_EQ(api.platforms[0].dlls[0].namespaces.size(), 1u);
    EXPECT_EQ(api.platforms[0].dlls[0].namespaces[0].name, QStringLiteral("demo"));
    EXPECT_EQ(api.platforms[0].dlls[0].namespaces[0].functions[0].pram, QStringLiteral("(字符串)"));
}

} // namespace
