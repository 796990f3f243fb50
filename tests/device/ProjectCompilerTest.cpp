#include "CompileFixture.h"
#include "device/ProjectCompiler.h"
#include "device/SourceLineMap.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

using namespace quvtest;

namespace {

struct CompileRun {
    bool ok = false;
    std::vector<Row> rows;
    std::vector<SourceLineRange> ranges;
    QString marker;
};

CompileRun Compile(const ProjectFixture& p, std::function<bool()> pluginCheck = {})
{
    RowRecorder rec;
    LineMapStore store;
    ProjectCompiler c(p.f, rec.Reporter(), store);
    c.SetPluginUpdateCheck(std::move(pluginCheck));
    CompileRun run;
    run.ok = c.CompileProject();
    run.rows = rec.Rows();
    run.ranges = store.Ranges();
    run.marker = store.Marker();
    return run;
}

bool HasRow(const CompileRun& r, const QString& text, bool mark)
{
    return std::find(r.rows.begin(), r.rows.end(), Row{text, mark}) != r.rows.end();
}

} // namespace

TEST(ProjectCompilerTest, CompilesACleanProjectIntoRunnableRxLua)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    ProjectFixture p;
    p.Source("main.t", "print('main ' .. helper())\n");
    p.Source("b.t", "function helper()\r\n  return 42\r\nend");
    p.Source("c.t", "\xEF\xBB\xBF-- saved with a byte-order mark\nlocal n = 1\n"); // BOM in the middle of the merge would not compile

    const CompileRun r = Compile(p);
    ASSERT_TRUE(r.ok);
    // The clean step's rows come first (it empties the list itself), then the compile's.
    ASSERT_GE(r.rows.size(), 3u);
    EXPECT_EQ(r.rows[0], (Row{">清理开始...", false}));
    EXPECT_EQ(r.rows[2], (Row{"========== 编译开始: 项目名称: Demo ==========", false}));
    EXPECT_TRUE(HasRow(r, "界面编绎成功", false));
    EXPECT_EQ(r.rows.back(), (Row{">代码编译成功", false}));
    EXPECT_EQ(p.CompileFolderFiles(), (QStringList{"rx.lua", "ui.twin"})); // no check.t, no merged source

    EXPECT_TRUE(r.marker.contains(QRegularExpression("^BeginHoldupLogcat\\+\\d+$")));
    const QStringList out = RunLua(p.CompileFile("rx.lua")).split('\n');
    ASSERT_GE(out.size(), 2);
    EXPECT_EQ(out[0], r.marker);
    EXPECT_EQ(out[1], "main 42");
    // Files merge in name order.
    ASSERT_EQ(r.ranges.size(), 3u);
    EXPECT_EQ(QFileInfo(r.ranges[0].path).fileName(), "b.t");
    EXPECT_EQ(QFileInfo(r.ranges[2].path).fileName(), "main.t");
}

TEST(ProjectCompilerTest, PrologueIsByteExact)
{
    EXPECT_EQ(MergedPrologue("BeginHoldupLogcat+50005001"),
              QByteArray("traceprint(\"BeginHoldupLogcat+50005001\")package.path = package.path..\";\"..getrcpath(\"rc:\")..\"?.lua\" \r\n"));
}

TEST(ProjectCompilerTest, SyntaxErrorNamesTheScriptsOwnPathAndLine)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    ProjectFixture p;
    p.Source("a.t", "x = 1\n");
    p.Source("b.t", "local t = {\n  1,\n  2 3\n}\n");
    p.Source("main.t", "y = 2\n");

    const CompileRun r = Compile(p);
    EXPECT_FALSE(r.ok);
    ASSERT_GE(r.rows.size(), 2u);
    const Row& heading = r.rows[r.rows.size() - 2];
    const Row& message = r.rows.back();
    EXPECT_EQ(heading, (Row{">错误:序列化发生错误\r\n", true}));
    EXPECT_TRUE(message.mark);
    EXPECT_TRUE(message.text.contains(kLuaCompilerName));
    EXPECT_TRUE(message.text.contains(p.f.sourceDir + "/b.t:3:")) << message.text.toStdString();
    EXPECT_FALSE(message.text.contains("check")) << message.text.toStdString();
    EXPECT_EQ(ReadFileBytes(p.CompileFile("check.t")), "local t = {\n  1,\n  2 3\n}\n"); // the failing text stays
    EXPECT_EQ(p.CompileFolderFiles(), (QStringList{"check.t", "ui.twin"})); // no merged source
    ASSERT_EQ(r.ranges.size(), 1u); // the files before the failing one
    EXPECT_EQ(r.ranges[0].path, p.f.sourceDir + "/a.t");
}

TEST(ProjectCompilerTest, TheFirstFailingScriptInMergeOrderIsReported)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    // Scripts are checked side by side; whichever check ends first, the report is the one a check
    // of one file after the other would give.
    ProjectFixture p;
    p.Source("main.t", "x = 1\n");
    for (int i = 0; i < 24; ++i) {
        const bool bad = i == 7 || i == 8 || i == 20;
        p.Source(QString("s%1.t").arg(i, 2, 10, QChar('0')), bad ? "local = 1\n" : "y = 2\n");
    }
    const CompileRun r = Compile(p);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.rows.back().text.contains(p.f.sourceDir + "/s07.t:1:")) << r.rows.back().text.toStdString();
    EXPECT_EQ(r.ranges.size(), 8u); // main.t, s00.t .. s06.t
    EXPECT_EQ(p.CompileFolderFiles(), (QStringList{"check.t", "ui.twin"}));
}

TEST(ProjectCompilerTest, EarlyStopsAndTheirRows)
{
    struct Case {
        const char* what;
        std::function<void(ProjectFixture&)> setup;
        QStringList rows;
    };
    const Case cases[] = {
        {"missing start file",
         [](ProjectFixture& p) { p.Source("other.t", "x = 1\n"); },
         {">清理开始...", ">清理完毕", "========== 编译开始: 项目名称: Demo ==========", ">没有获得项目默认文件"}},
        {"no project open",
         [](ProjectFixture& p) { p.f = BuildFolders{}; },
         {"========== 编译开始: 项目名称:  =========="}},
        {"missing layout",
         [](ProjectFixture& p) {
             p.Source("main.t", "x = 1\n");
             QFile::remove(p.f.sourceDir + "/main.twin");
         },
         {">清理开始...", ">清理完毕", "========== 编译开始: 项目名称: Demo ==========", "正在编绎界面文件",
          "界面编绎失败: {source}/main.twin: " + SystemErrorText(ENOENT)}},
    };
    for (const Case& c : cases) {
        ProjectFixture p;
        c.setup(p);
        RowRecorder rec;
        LineMapStore store;
        ProjectCompiler compiler(p.f, rec.Reporter(), store);
        EXPECT_FALSE(compiler.CompileProject()) << c.what;
        EXPECT_EQ(rec.Texts(), QStringList(c.rows).replaceInStrings("{source}", p.f.sourceDir)) << c.what;
        EXPECT_FALSE(QFileInfo::exists(p.CompileFile("rx.lua"))) << c.what;
    }
}

TEST(ProjectCompilerTest, EmptyProjectCompilesThePrologueAlone)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    ProjectFixture p;
    p.f.entryFile = p.f.sourceDir + "/main.twin"; // the start file exists, no script does
    const CompileRun r = Compile(p);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.ranges.empty());
    EXPECT_EQ(RunLua(p.CompileFile("rx.lua")).trimmed(), r.marker);
}

TEST(ProjectCompilerTest, FailingPluginIsReportedAndTheCompileGoesOn)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    ProjectFixture p;
    p.Source("main.t", "x = 1\n");
    p.Source("plugin/good.lua", "\xEF\xBB\xBFreturn { v = 7 }\n");
    p.Source("plugin/bad.lua", "return {\n");
    p.Source("plugin/Demo.lua", "return 'same name as the project'\n");
    bool asked = false;
    const CompileRun r = Compile(p, [&] {
        asked = true;
        return true;
    });
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(HasRow(r, "当前插件有更新,请打开插件工具进行更新", true));
    // The row keeps its text and adds the compiler's message.
    const QString failed = "当前插件:[" + p.f.sourceDir + "/plugin/bad.lua] 编译失败,请查看是否存在: ";
    EXPECT_TRUE(std::any_of(r.rows.begin(), r.rows.end(), [&](const Row& row) {
        return row.mark && row.text.startsWith(failed) && row.text.size() > failed.size();
    }));
    EXPECT_FALSE(std::any_of(r.rows.begin(), r.rows.end(), [&](const Row& row) { return row.text.contains("good.lua] 编译失败"); }));
    EXPECT_EQ(p.CompileFolderFiles(), (QStringList{"Demo.lua", "good.lua", "rx.lua", "ui.twin"}));
    EXPECT_EQ(RunLua(QString(), "print(dofile('" + p.CompileFile("good.lua") + "').v)").trimmed(), "7");
}

// A plug-in whose name reads as an option compiles like any other; one named like the main
// script's compiled file is refused with a row and the main script's file stays its own.
TEST(ProjectCompilerTest, PluginNamesThatLookLikeOptionsOrTheMainFile)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    ProjectFixture p;
    p.Source("main.t", "print('main')\n");
    p.Source("plugin/-v.lua", "return { v = 1 }\n");
    p.Source("plugin/--.lua", "return { v = 2 }\n");
    p.Source("plugin/rx.lua", "print('plug-in')\n");
    const CompileRun r = Compile(p, [] { return false; });
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(HasRow(r, "当前插件:[" + p.f.sourceDir + "/plugin/-v.lua] 编译失败,请查看是否存在", true));
    EXPECT_FALSE(HasRow(r, "当前插件:[" + p.f.sourceDir + "/plugin/--.lua] 编译失败,请查看是否存在", true));
    EXPECT_TRUE(HasRow(r, "当前插件:[" + p.f.sourceDir + "/plugin/rx.lua] 与主脚本的编译文件 rx.lua 同名,未编译,请改名", true));
    EXPECT_EQ(p.CompileFolderFiles(), (QStringList{"--.lua", "-v.lua", "rx.lua", "ui.twin"}));
    EXPECT_EQ(RunLua(QString(), "print(dofile('" + p.CompileFile("-v.lua") + "').v)").trimmed(), "1");
    EXPECT_TRUE(RunLua(p.CompileFile("rx.lua")).contains("main"));
}

TEST(ProjectCompilerTest, CompilerThatMisbehavesFailsTheCompile)
{
    struct Case {
        const char* what;
        const char* script; // stands in for the program folder's own luac
    };
    const Case cases[] = {
        {"does not start", "#!/nonexistent/interpreter\n"},
        {"exits non-zero quietly", "#!/bin/sh\nexit 3\n"},
        {"leaves no output file", "#!/bin/sh\nexit 0\n"},
    };
    for (const Case& c : cases) {
        ProjectFixture p;
        p.Source("main.t", "x = 1\n");
        WriteFileBytes(p.f.appDir + "/luac", c.script);
        QFile::setPermissions(p.f.appDir + "/luac", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_EQ(LuaCompilerProgram(p.f.appDir), p.f.appDir + "/luac");
        const CompileRun r = Compile(p);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_TRUE(HasRow(r, ">错误:序列化发生错误\r\n", true)) << c.what;
        EXPECT_FALSE(r.rows.back().text.isEmpty()) << c.what;
        QFile::remove(p.f.appDir + "/luac");
    }
    EXPECT_EQ(LuaCompilerProgram(TestAppDir()), "luac5.4");
}

TEST(ProjectCompilerTest, OnlyScriptFilesAreMergedAndEmptyOnesAreFine)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    ProjectFixture p;
    p.Source("main.t", "x = 1\n");
    p.Source("zz.t", "");
    p.Source("notes.txt", "not lua");
    QDir().mkpath(p.f.sourceDir + "/folder.t");
    QFile::link("/nonexistent/target", p.f.sourceDir + "/broken.t");
    const CompileRun r = Compile(p);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.ranges.size(), 2u);
    EXPECT_EQ(r.ranges[1].path, p.f.sourceDir + "/zz.t");
    EXPECT_EQ(r.ranges[1].first, r.ranges[1].end - 1); // one (empty) line
}

namespace {

struct ReadCase {
    QString path;
    bool ok;
    QByteArray bytes;
    QString box;
};

// Reads each path as the compile reads a script: its bytes, whether it read, and the one box a
// failure shows. A read that waits on the named pipe `pipe` fails instead of holding the test.
void ExpectReads(const std::vector<ReadCase>& cases, const QString& pipe)
{
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        MessageBoxRecorder::Instance().Clear();
        bool ok = !c.ok;
        QByteArray bytes;
        EXPECT_TRUE(ReturnsWithoutAWriter(pipe, [&] { bytes = ReadUtf8TextBytes(c.path, &ok); })) << "the read waited for a writer";
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(ok, c.ok);
        const auto calls = MessageBoxRecorder::Instance().Calls();
        if (c.box.isEmpty()) {
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].text, c.box);
        }
    }
}

} // namespace

// A script is read whole; one that cannot be read says so with the reason: missing only where nothing
// stands at the end of the path, and a named pipe or a folder neither holds the compile nor passes
// for a missing file.
TEST(ProjectCompilerTest, ReadingATextFile)
{
    const QString dir = TestTempDir();
    WriteFileBytes(dir + "/bom.t", "\xEF\xBB\xBF" "a\r\nb");
    WriteFileBytes(dir + "/zero.t", std::string("a\0b", 3));
    WriteFileBytes(dir + "/two-boms.t", "\xEF\xBB\xBF\xEF\xBB\xBF" "a");
    const QString pipe = dir + "/pipe.t";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir + "/gone.t", dir + "/dangling.t"));
    ExpectReads({
                    {dir + "/bom.t", true, "a\r\nb", {}},
                    {dir + "/zero.t", true, "a", {}},
                    {dir + "/two-boms.t", true, "\xEF\xBB\xBF" "a", {}}, // only the leading mark is skipped
                    {dir + "/missing.t", false, "", dir + "/missing.t 不存在"},
                    {dir + "/dangling.t", false, "", dir + "/dangling.t 不存在"},
                    {dir + "/bom.t/x.t", false, "", dir + "/bom.t/x.t 不存在"},
                    {dir, false, "", QStringLiteral("不能打开文件 %1\n%2").arg(dir, NonRegularFileText(dir))},
                    {pipe, false, "", QStringLiteral("不能打开文件 %1\n%2").arg(pipe, NonRegularFileText(pipe))},
                },
                pipe);
}

// A script that is a link the system refuses to follow (in a folder whose mount follows none) stands
// at its path but cannot be read: the system's reason, not a missing file.
QUV_TEST_MAKES_MOUNTS(ProjectCompilerTest, ReadingALinkTheSystemRefuses);
TEST(ProjectCompilerTest, ReadingALinkTheSystemRefuses)
{
    const QString dir = TestTempDir() + "/refusing";
    WriteFileBytes(dir + "/real.t", "a");
    const QString pipe = dir + "/pipe.t";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString linked = dir + "/linked";
    ASSERT_TRUE(QDir().mkpath(linked));
    ASSERT_TRUE(QFile::link(dir + "/real.t", linked + "/refused.t"));
    ASSERT_TRUE(QFile::link(pipe, linked + "/pipe.t"));
    const LinkRefusingMount mount(linked);
    if (!mount.Mounted())
        GTEST_SKIP() << mount.Why().toStdString();
    const QString refusal = QStringLiteral("不能打开文件 %1\n%2");
    ExpectReads({
                    {linked + "/refused.t", false, "", refusal.arg(linked + "/refused.t", SystemErrorText(ELOOP))},
                    {linked + "/pipe.t", false, "", refusal.arg(linked + "/pipe.t", SystemErrorText(ELOOP))},
                },
                pipe);
}
