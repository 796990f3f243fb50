#include "project/OutputLine.h"
#include "tests/device/CompileFixture.h"
#include "device/ProjectCompiler.h"
#include "device/SourceLineMap.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {
const char* FormName(OutputLineForm f)
{
    switch (f) {
    case OutputLineForm::None: return "none";
    case OutputLineForm::Error: return "error";
    case OutputLineForm::FindResult: return "find";
    case OutputLineForm::Paused: return "paused";
    case OutputLineForm::ScriptOutput: return "output";
    case OutputLineForm::RuntimeError: return "runtime";
    case OutputLineForm::CompilerError: return "compiler";
    }
    return "?";
}
} // namespace

// Every row form, with Linux paths that hold ":" and " -- ", and matched texts that hold " -- ".
TEST(OutputLineTest, RowsGiveFormPathLineAndSelection)
{
    const struct {
        QString row;
        OutputLineForm form;
        QString path;
        int line;
        QString select;
    } table[] = {
        {">错误:/home/u/p/a.t 行号:12 错误信息:单行的代码长度超过Quv限制的代码长度(1024).", OutputLineForm::Error, "/home/u/p/a.t", 12, ""},
        {">错误:/home/u/x: y -- z/a.t 行号:3 错误信息:m", OutputLineForm::Error, "/home/u/x: y -- z/a.t", 3, ""},
        {">错误:/home/u/p/a.t 错误信息:no line", OutputLineForm::Error, "", 0, ""},
        {">错误:/p/a.t 行号:4 错误信息:LUA_ERRRUN", OutputLineForm::Error, "/p/a.t", 4, ""},
        {"行号:( 7 ) -- x = 1 -- comment -- /p/a.t", OutputLineForm::FindResult, "/p/a.t", 7, "x = 1 -- comment"},
        {"行号:( 3 ) -- a -- /home/u/my -- dir:x/b.t", OutputLineForm::FindResult, "/home/u/my -- dir:x/b.t", 3, "a"},
        {"行号:( 4 ) -- s = 'x' -- /etc/hosts -- /p/c.t", OutputLineForm::FindResult, "/p/c.t", 4, "s = 'x' -- /etc/hosts"},
        {"程序暂停在 5 行 \t文件:/p/ui.twin", OutputLineForm::Paused, "/p/ui.twin", 5, ""},
        {"程序暂停在 -1 行 \t文件:/p/a.t", OutputLineForm::Paused, "/p/a.t", -1, ""},
        {"输出>>hello 行号:9 文件:/p/a b:c/a.t", OutputLineForm::ScriptOutput, "/p/a b:c/a.t", 9, ""},
        {"LUA_ERRRUN failed = /p/x:1/a.t:20:attempt to call a nil value", OutputLineForm::RuntimeError, "/p/x:1/a.t", 20, ""},
        {"LUA_ERRRUN failed = /p/a.test/a.t:2:bad b.t:5: x", OutputLineForm::RuntimeError, "/p/a.test/a.t", 2, ""},
        {"LUA_ERRRUN failed = no path here", OutputLineForm::RuntimeError, "", -1, ""},
        {"luac: /p/d -- e:f/main.t:3: '=' expected near 'x'", OutputLineForm::CompilerError, "/p/d -- e:f/main.t", 3, ""},
        {"luac: cannot open x", OutputLineForm::CompilerError, "", -1, ""},
        {"代码编译成功。", OutputLineForm::None, "", -1, ""},
    };
    for (const auto& c : table) {
        const OutputLineTarget t = RecognizeOutputLine(c.row, "/p/Demo", "Demo");
        SCOPED_TRACE(c.row.toStdString());
        EXPECT_STREQ(FormName(t.form), FormName(c.form));
        EXPECT_EQ(t.path, c.path);
        EXPECT_EQ(t.line, c.line);
        EXPECT_EQ(t.selectText, c.select);
        EXPECT_EQ(t.fallbackPath, c.form == OutputLineForm::CompilerError ? "/p/Demo/Demo.t" : "");
    }
    // The writers' own formats read back.
    const OutputLineTarget f = RecognizeOutputLine(FindResultRow(11, "if a -- /b then", "/h/x -- y/z.t"));
    EXPECT_EQ(f.line, 11);
    EXPECT_EQ(f.selectText, "if a -- /b then");
    EXPECT_EQ(f.path, "/h/x -- y/z.t");
    const OutputLineTarget r = RecognizeOutputLine(RuntimeErrorRow("/h/a:b/c.t", 8, "boom"));
    EXPECT_EQ(r.path, "/h/a:b/c.t");
    EXPECT_EQ(r.line, 8);
    // Place markers in a path or a message are text like any other.
    const QString odd = RuntimeErrorRow("/h/proj%2Fdemo/%1.t", 8, "boom %1 %3");
    EXPECT_EQ(odd, "LUA_ERRRUN failed = /h/proj%2Fdemo/%1.t:8:boom %1 %3");
    EXPECT_EQ(RecognizeOutputLine(odd).path, "/h/proj%2Fdemo/%1.t");
}

TEST(OutputLineTest, JumpsOpenTheRightEditorAtTheLine)
{
    const QSet<QString> onDisk{"/p/a.t", "/p/ui.twin", "/p/l.xml", "/p/Demo/Demo.t", "/p/notes.txt"};
    const auto exists = [&](const QString& p) { return onDisk.contains(p); };
    const struct {
        QString row;
        bool android;
        JumpEditor editor;
        QString path;
        int line;
    } table[] = {
        {">错误:/p/a.t 行号:12 错误信息:m", true, JumpEditor::Script, "/p/a.t", 12},
        {">错误:/p/gone.t 行号:12 错误信息:m", true, JumpEditor::None, "", -1},
        {">错误:/p/notes.txt 行号:2 错误信息:m", true, JumpEditor::None, "", -1},
        {"程序暂停在 5 行 \t文件:/p/ui.twin", true, JumpEditor::Layout, "/p/ui.twin", 5},
        {"程序暂停在 5 行 \t文件:/p/ui.twin", false, JumpEditor::None, "", -1},
        {"程序暂停在 -1 行 \t文件:/p/a.t", true, JumpEditor::None, "", -1},
        {"输出>>x 行号:3 文件:/p/l.xml", false, JumpEditor::Layout, "/p/l.xml", 3},
        {"行号:( 7 ) -- a -- b -- /p/ui.twin", true, JumpEditor::Layout, "/p/ui.twin", 7},
        {"行号:( 7 ) -- a -- b -- /p/ui.twin", false, JumpEditor::None, "", -1},
        {"行号:( 2 ) -- a -- /p/a.t", false, JumpEditor::ScriptSelect, "/p/a.t", 2},
        {"LUA_ERRRUN failed = /p/a.t:20:attempt", true, JumpEditor::Script, "/p/a.t", 20},
        {"luac: /p/a.t:3: x", true, JumpEditor::Script, "/p/a.t", 3},
        {"luac: /p/check/0001.t:3: x", true, JumpEditor::Script, "/p/Demo/Demo.t", 3},
        {"plain", true, JumpEditor::None, "", -1},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.row.toStdString());
        const OutputJump j = PlanOutputJump(RecognizeOutputLine(c.row, "/p/Demo", "Demo"), c.android, exists);
        EXPECT_EQ(j.editor, c.editor);
        EXPECT_EQ(j.path, c.path);
        EXPECT_EQ(j.line, c.line);
    }
    const OutputJump s = PlanOutputJump(RecognizeOutputLine("行号:( 7 ) -- x = 1 -- c -- /p/a.t"), false, exists);
    EXPECT_EQ(s.selectText, "x = 1 -- c");
}

// The compiler's own error row, as the compile step writes it, names the script and its line.
TEST(OutputLineTest, CompilerErrorRowOfARealCompile)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    ProjectFixture p("Demo -- x");
    p.Source("main.t", "x = 1\n");
    p.Source("b.t", "local t = {\n  1,\n  2 3\n}\n");
    RowRecorder rec;
    LineMapStore store;
    ProjectCompiler c(p.f, rec.Reporter(), store);
    ASSERT_FALSE(c.CompileProject());
    const QString row = rec.Rows().back().text;
    const OutputLineTarget t = RecognizeOutputLine(row, p.f.sourceDir, p.f.projectName);
    EXPECT_EQ(t.form, OutputLineForm::CompilerError) << row.toStdString();
    EXPECT_EQ(t.path, p.f.sourceDir + "/b.t");
    EXPECT_EQ(t.line, 3);
}
