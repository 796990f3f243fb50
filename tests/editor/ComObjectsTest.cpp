#include "EditorFixture.h"
#include "editor/ComObjects.h"

#include <QListWidget>
#include <map>

using namespace quvtest;

namespace {

using Sci = QsciScintillaBase;

// A source with a dispatch object, an object with properties only, and the shipped plug-in's file.
class FixedSource : public TypeInfoSource {
public:
    bool Describe(const QString& progId, std::vector<TypeFunction>& functions) const override
    {
        const auto it = objects.find(progId);
        if (it == objects.end())
            return false;
        functions = it->second;
        return true;
    }
    std::map<QString, std::vector<TypeFunction>> objects = {
        {"Shell.App",
         {{TypeFunction::Method, 8, {"Run", "command", "wait"}, {8, 11}},
          {TypeFunction::Method, 0, {"Release"}, {}},
          {TypeFunction::PropertyGet, 3, {"Count"}, {}},
          {TypeFunction::PropertyPut, 0, {"Count", "value"}, {3}},
          {TypeFunction::Method, 99, {"Quit"}, {}}}},
        {"Only.Props", {{TypeFunction::PropertyGet, 8, {"Name"}, {}}}},
    };
};

// Each object as "ProgID: file names".
QStringList Table()
{
    QStringList out;
    for (const ComObjectInfo& o : ComObjects().Objects()) {
        QStringList names;
        for (const QString& f : o.files)
            names << QFileInfo(f).fileName();
        out << o.progId + ": " + names.join(",");
    }
    return out;
}

} // namespace

TEST(ComObjectHints, ExtractProgIdFromALine)
{
    const struct {
        const char* line;
        const char* name; // empty: nothing declared
    } cases[] = {
        {"obj = com(\"Shell.App\")", "Shell.App"},
        {"com(\"Shell.App\") -- x", ""},                       // at the line's start
        {"obj = com (\"Shell.App\")", ""},                     // a blank before "("
        {"s = 插件(\"strtool\")", "strtool"},
        {"o = com( \"My App_2\" )", "MyApp_2"},                  // blanks are dropped
        {"t = \"x = com(\\\"A.B\\\")\"", ""},                  // inside a string
        {"x = 1 // y = com(\"A.B\")", ""},                      // after "//"
        {"o=com(\"A\")", ""},                                   // too short
        {"obj = com(\"名字.对象\")", "名字.对象"},
        {"obj = com(\"A-B<C>\")", "ABC"},
    };
    for (const auto& c : cases) {
        QString name;
        const bool found = ExtractComProgId(QString::fromUtf8(c.line), name);
        EXPECT_EQ(found, *c.name != 0) << c.line;
        if (found)
            EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.line;
    }
}

// Saving files in turn: a declaration adds the object (once, with every file that declares it), a
// file that stops declaring it leaves, and the object goes with its last file.
TEST(ComObjectHints, ScanSequences)
{
    ComObjects().Clear();
    ComObjects().SetSource(std::make_shared<FixedSource>());
    const QString a = TestTempDir() + "/a.t";
    const QString b = TestTempDir() + "/b.t";
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        QString file;
        std::string text;
        QStringList table;
    } steps[] = {
        {a, "o = com(\"Shell.App\")\nq = com(\"Only.Props\")\nu = com(\"No.Such\")\n", {"Shell.App: a.t"}},
        {b, "p = com(\"Shell.App\")\n", {"Shell.App: a.t,b.t"}},
        {a, "p = com(\"Shell.App\")\np2 = com(\"Shell.App\")\n", {"Shell.App: a.t,b.t"}},
        {a, "nothing here\n", {"Shell.App: b.t"}},
        {b, "p = com(\"Shell.App\")", {}},  // the last line has no line break
        {a, "o = com(\"Shell.App\")\n", {"Shell.App: a.t"}},
    };
    for (const auto& s : steps) {
        WriteFileBytes(s.file, bom + s.text);
        ComObjects().ScanComObjects(s.file);
        EXPECT_EQ(Table(), s.table) << s.text;
    }
    WriteFileBytes(b, bom + "p = com(\"Shell.App\")\n");
    ComObjects().ScanComObjects(b);
    ComObjects().ForgetFile(a);
    EXPECT_EQ(Table(), QStringList{"Shell.App: b.t"});
    ComObjects().ForgetFile(b);
    EXPECT_TRUE(Table().isEmpty());
}

// A named pipe, a folder or a socket named like a script declares nothing, and its scan waits for
// no program to write to the pipe.
TEST(ComObjectHints, AnythingButARegularFileDeclaresNothing)
{
    ComObjects().Clear();
    ComObjects().SetSource(std::make_shared<FixedSource>());
    const QStringList paths = MakeNonRegularFiles(TestTempDir() + "/odd");
    ASSERT_EQ(paths.size(), 3);
    for (const QString& path : paths) {
        EXPECT_TRUE(ReturnsWithoutAWriter(paths[0], [&] { ComObjects().ScanComObjects(path); })) << path.toStdString();
        EXPECT_TRUE(Table().isEmpty()) << path.toStdString();
    }
}

TEST(ComObjectHints, CompletionAndPrototypeLookups)
{
    ComObjects().Clear();
    ComObjects().SetSource(std::make_shared<FixedSource>());
    const QString a = TestTempDir() + "/a.t";
    WriteFileBytes(a, "\xEF\xBB\xBFo = com(\"Shell.App\")\n");
    ComObjects().ScanComObjects(a);
    ASSERT_EQ(ComObjects().Objects().size(), 1u);
    const auto& methods = ComObjects().Objects()[0].methods;
    ASSERT_EQ(methods.size(), 2u);
    EXPECT_EQ(methods[0].prototype, "string Run(string command, bool wait)");
    EXPECT_EQ(methods[1].prototype, "unknown Quit()");

    const struct {
        const char* word;
        const char* list;
        int typed;
    } cases[] = {
        {"o.", "Run<Shell.App>?3 Quit<Shell.App>?3 Count<Shell.App>?2", 0},
        {"x.C", "Count<Shell.App>?2", 1},
        {"o.RU", "Run<Shell.App>?3", 2},
        {".q", "Quit<Shell.App>?3", 1},
        {"o.zz", "", 2},
    };
    for (const auto& c : cases) {
        QString list;
        EXPECT_EQ(ComObjects().BuildComCompletionList(list, c.word), c.typed) << c.word;
        EXPECT_EQ(list, c.list) << c.word;
    }
    EXPECT_EQ(ComObjects().FindComMethodPrototype("run"), "string Run(string command, bool wait)");
    EXPECT_EQ(ComObjects().FindComMethodPrototype("Count"), "");
    EXPECT_EQ(ComObjects().FindComMethodPrototype(""), "");
}

// Description files: the shipped one is read, a malformed one is skipped and named once.
TEST(ComObjectHints, DescriptionFiles)
{
    const QString folder = TestTempDir() + "/typeinfo";
    WriteFileBytes(folder + "/bad.json", "{\"progId\": 3}");
    WriteFileBytes(folder + "/cut.json", "{\"progId\": \"A\", \"functions\": [");
    QFile::copy(SourceAppDir() + "/typeinfo/strtool.json", folder + "/strtool.json");
    QStringList reports;
    JsonTypeInfoSource source(folder, [&reports](const QString& text) { reports << text; });
    ComObjectInfo info;
    ASSERT_TRUE(BuildComObjectInfo(source, "strtool", info));
    EXPECT_EQ(info.methods.size(), 2u);
    EXPECT_EQ(info.methods[0].prototype, "array splitstr(string text, string sep)");
    EXPECT_FALSE(BuildComObjectInfo(source, "A", info));
    EXPECT_FALSE(BuildComObjectInfo(source, "../strtool", info));
    EXPECT_EQ(reports.size(), 2);
    EXPECT_TRUE(reports.join("\n").contains("bad.json"));
    EXPECT_TRUE(reports.join("\n").contains("cut.json"));
}

namespace {

class ObjectTypingTest : public EditorTest {
protected:
    void Type(CScintillaWnd* e, const QString& keys) { TypeKeys(e, keys); }
};

} // namespace

// With the plug-in declared in a saved script, "s." lists its members and "s.splitstr(" shows the
// method's prototype.
TEST_F(ObjectTypingTest, MemberListAndCallTipOfADeclaredPlugin)
{
    ComObjects().Clear();
    ComObjects().SetSource(std::make_shared<JsonTypeInfoSource>(SourceAppDir() + "/typeinfo"));
    const QString script = File("main.t", "\xEF\xBB\xBFs = 插件(\"strtool\")\r\n");
    CQDView* view = Open(script);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(docs->SaveAllDocuments());
    ASSERT_EQ(ComObjects().Objects().size(), 1u);
    CScintillaWnd* e = view->Editor();
    e->setFocus();
    ASSERT_TRUE(WaitUntil([e] { return e->hasFocus(); }, kEventLimitMs));
    e->Call(Sci::SCI_DOCUMENTEND);
    Type(e, "\rs.");
    ASSERT_NE(e->Call(Sci::SCI_AUTOCACTIVE), 0);
    QStringList items;
    if (QListWidget* list = e->AutoCompletionList())
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
    EXPECT_EQ(items, (QStringList{"splitstr<strtool>", "trimstr<strtool>"}));
    e->Call(Sci::SCI_AUTOCCANCEL);
    Type(e, "splitstr(");
    ASSERT_NE(e->Call(Sci::SCI_CALLTIPACTIVE), 0);
    EXPECT_EQ(g_strCallTipText, QByteArray("array splitstr(string text, string sep)"));
    ComObjects().Clear();
}
