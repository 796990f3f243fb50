#include "editor/BlockWords.h"

#include "CompiledLua.h"
#include "EditorFixture.h"
#include "ScriptLines.h"
#include "core/CommandIds.h"
#include "editor/ControlCatalogue.h"

#include <algorithm>

namespace {

using Sci = QsciScintillaBase;

TEST(BlockWords, LineTests)
{
    struct Row {
        const char* line;
        bool opener, closer, closerWithComment, continuer;
    };
    const Row rows[] = {
        {"if x then", true, false, false, false},
        {"  if(x) then\r\n", true, false, false, false},
        {"if", false, false, false, false},
        {"iffy = 1", false, false, false, false},
        {"while x do", true, false, false, false},
        {"for i = 1, 3 do", true, false, false, false},
        {"select x", true, false, false, false},
        {"function f()", true, false, false, false},
        {"function(x)", false, false, false, false},
        {"\tend", false, true, false, false},
        {"end)", false, false, false, false},
        {"end -- note", false, false, false, false},
        {"end // note", false, false, true, false},
        {"else", true, true, true && false, true},
        {"elseif y then", true, true, false, true},
        {"else//x", true, true, true, true},
        {"如果 x 那么", true, false, false, false},
        {"如果(x)", true, false, false, false},
        {"循环 x", true, false, false, false},
        {"遍历(i)", true, false, false, false},
        {"选择 x", true, false, false, false},
        {"功能 开始()", true, false, false, false},
        {"功能(x)", false, false, false, false},
        {"结束", false, true, false, false},
        {"结束 //注释", false, false, true, false},
        {"否则", true, true, false, true},
        {"否则如果 y", true, true, false, true},
        {"否则如果//", true, true, true, true},
    };
    for (const Row& r : rows) {
        const QString line = QString::fromUtf8(r.line);
        EXPECT_EQ(IsBlockOpener(line), r.opener) << r.line;
        EXPECT_EQ(IsBlockCloser(line), r.closer) << r.line;
        EXPECT_EQ(IsBlockCloserWithComment(line), r.closerWithComment) << r.line;
        EXPECT_EQ(IsBlockContinuer(line), r.continuer) << r.line;
    }
    EXPECT_EQ(SkipBlanks(QStringLiteral(" \t x \t")), QStringLiteral("x \t"));
}

TEST(BlockWords, LayoutTagLines)
{
    g_controlMng.Clear();
    g_controlMng.controls.push_back({QStringLiteral("按钮"), {}, {}});
    struct Row {
        const char* line;
        bool open, close;
    };
    const Row rows[] = {
        {"<布局>", true, false},      {"  <按钮 标题=\"a\"/>", true, false}, {"</布局>", false, true},
        {"</布局 >", false, false},   {"</按钮>\r\n", false, true},          {"<标签>", false, false},
        {"<TAB页>", true, false},     {"</分组标签>", false, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(IsXmlOpenTagLine(QString::fromUtf8(r.line)), r.open) << r.line;
        EXPECT_EQ(IsXmlCloseTagLine(QString::fromUtf8(r.line)), r.close) << r.line;
    }
    g_controlMng.Clear();
}

TEST(Formatter, InAndOutTexts)
{
    struct Case {
        const char* name;
        const char* in;
        const char* out;
        bool deleteBlank;
    };
    const Case cases[] = {
        {"if block at any indentation", "\t  if x then\r\n a = 1\r\n        end\r\n", "if x then\r\n    a = 1\r\nend\r\n", false},
        {"else one level out", "if x then\r\na()\r\nelse\r\nb()\r\nend", "if x then\r\n    a()\r\nelse\r\n    b()\r\nend", false},
        {"Chinese blocks", "功能 开始()\n如果 x\n甲()\n否则如果 y\n乙()\n结束\n结束\n",
         "功能 开始()\n    如果 x\n        甲()\n    否则如果 y\n        乙()\n    结束\n结束\n", false},
        {"end without a block stays at column 0", "end\r\na\r\n", "end\r\na\r\n", false},
        {"function( opens nothing", "function(x)\r\na\r\n", "function(x)\r\na\r\n", false},
        {"end with a -- comment is no closer", "if x then\r\nend -- c\r\nend // c\r\n",
         "if x then\r\n    end -- c\r\nend // c\r\n", false},
        {"nested loops, trailing blanks kept", "while a do\r\nfor i=1,2 do\r\nx = 1  \r\nend\r\nend\r\n",
         "while a do\r\n    for i=1,2 do\r\n        x = 1  \r\n    end\r\nend\r\n", false},
        {"blank last line goes with its CR LF", "a\r\n   \r\n\t ", "a\r\n", true},
        {"blank last line goes with its LF", "a\n \t", "a", true},
        {"blank lines inside stay", "a\r\n  \r\nb", "a\r\n\r\nb", true},
        {"option off keeps the blank last line", "a\r\n  ", "a\r\n", false},
        {"bytes that are no UTF-8 pass unchanged", "if x then\r\n-- \xC4\xE3\xBA\xC3\r\nend\r\n",
         "if x then\r\n    -- \xC4\xE3\xBA\xC3\r\nend\r\n", false},
        {"a blank between the bytes of a character makes them no word", "if a then\n \xE7\xBB \x93\xE6\x9D\x9F //x",
         "if a then\n    \xE7\xBB \x93\xE6\x9D\x9F //x", false},
        {"a blank between characters is left out", "if a then\n \xE7\xBB\x93 \xE6\x9D\x9F //x",
         "if a then\n\xE7\xBB\x93 \xE6\x9D\x9F //x", false},
    };
    for (const Case& c : cases) {
        const FormatResult r = FormatScriptText(QByteArray(c.in), 4, c.deleteBlank);
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.text.toStdString(), std::string(c.out)) << c.name;
    }
}

// Lines that go on a string or a long comment begun above keep their bytes, and their words open
// and close nothing; brackets that the Lua lexer does not take for long brackets change nothing.
TEST(Formatter, LongStringsAndLongComments)
{
    struct Case {
        const char* name;
        const char* in;
        const char* out;
        bool deleteBlank = false;
    };
    const Case cases[] = {
        {"level 0 at line end, blanks and tabs inside kept",
         "if x then\nlocal css = [[\n  body { margin: 0 }\n\tp { x: 1 }\n]]\nprint(css)\nend\n",
         "if x then\n    local css = [[\n  body { margin: 0 }\n\tp { x: 1 }\n]]\n    print(css)\nend\n"},
        {"level 2 holding a block word opens nothing",
         "local q = [==[\n  if x then\n]==]\nprint(q)\n",
         "local q = [==[\n  if x then\n]==]\nprint(q)\n"},
        {"level 1 opened mid-line, closer followed by code",
         "  f([=[a\n   end\n  ]=], 1)\nif y then\nz()\nend\n",
         "f([=[a\n   end\n  ]=], 1)\nif y then\n    z()\nend\n"},
        {"level 3 ends only at its own closer",
         "while a do\ns = [===[\n ]]\n\t]==]\n  ]===] .. x\nb()\nend\n",
         "while a do\n    s = [===[\n ]]\n\t]==]\n  ]===] .. x\n    b()\nend\n"},
        {"closed on its own line, a string changes nothing",
         "if a then\ns = [[x]] t = [==[ ]] ]==]\n  b()\nend\n",
         "if a then\n    s = [[x]] t = [==[ ]] ]==]\n    b()\nend\n"},
        {"a second string on the line goes on",
         "function f()\nreturn [[a]] .. [==[\n  end\n]==]\nend\n",
         "function f()\n    return [[a]] .. [==[\n  end\n]==]\nend\n"},
        {"[[ inside quoted strings opens nothing",
         "s = \"[[\"\nt = 'x[==['\nu = \"\\\"[[\"\nif a then\nb()\nend\n",
         "s = \"[[\"\nt = 'x[==['\nu = \"\\\"[[\"\nif a then\n    b()\nend\n"},
        {"[[ after a line comment opens nothing", "if a then\n-- see [[x\n  b()\nend\n",
         "if a then\n    -- see [[x\n    b()\nend\n"},
        {"--[==[ comment ends only at its own level",
         "if a then\n  --[==[\n  if b then\n]]\n  ]==]\nc()\nend\n",
         "if a then\n    --[==[\n  if b then\n]]\n  ]==]\n    c()\nend\n"},
        {"--[[ comment opened behind code", "for i = 1, 2 do\nx = i --[[ note\n    while\n]] y = 2\nz()\nend\n",
         "for i = 1, 2 do\n    x = i --[[ note\n    while\n]] y = 2\n    z()\nend\n"},
        {"---[[ is a line comment", "if a then\n---[[\nb()\n--]]\nend\n",
         "if a then\n    ---[[\n    b()\n    --]]\nend\n"},
        {"quoted string continued by a backslash or \\z",
         "if a then\ns = \"one\\\n   two\"\nt = 'x\\z\n     y'\nend\n",
         "if a then\n    s = \"one\\\n   two\"\n    t = 'x\\z\n     y'\nend\n"},
        {"CR LF and lone CR line ends", "if a then\r\ns = [[\r\n  x\r  y\r\n]]\r\nend\r\n",
         "if a then\r\n    s = [[\r\n  x\r  y\r\n]]\r\nend\r\n"},
        {"first line behind # is skipped", "#!/usr/bin/lua [[\nif a then\nb()\nend\n",
         "#!/usr/bin/lua [[\nif a then\n    b()\nend\n"},
        {"an open string keeps its blank last line", "s = [[\n  ", "s = [[\n  ", true},
    };
    for (const Case& c : cases) {
        const FormatResult r = FormatScriptText(QByteArray(c.in), 4, c.deleteBlank);
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.text.toStdString(), std::string(c.out)) << c.name;
    }
}

TEST(Formatter, StopsAtALineOf1024Bytes)
{
    const QByteArray fits = "x = \"" + QByteArray(1024 - 9, 'a') + "\"\r\n"; // 1,023 bytes with its line end
    const QByteArray tooLong = "y = \"" + QByteArray(1024 - 8, 'b') + "\"\r\n";
    ASSERT_EQ(fits.size(), 1023);
    ASSERT_EQ(tooLong.size(), 1024);
    EXPECT_TRUE(FormatScriptText("a\r\n" + fits, 4, false).ok);
    const FormatResult r = FormatScriptText("a\r\n" + fits + tooLong + "end\r\n", 4, false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.longLine, 2);
    EXPECT_EQ(LongLineMessage(QStringLiteral("/p/a.t"), 3),
              QStringLiteral(">错误:/p/a.t 行号:3 错误信息:单行的代码长度超过Quv限制的代码长度(1024)."));
    EXPECT_EQ(LongLineMessage(QStringLiteral("/p%2F/%1.t"), 3),
              QStringLiteral(">错误:/p%2F/%1.t 行号:3 错误信息:单行的代码长度超过Quv限制的代码长度(1024)."));
}

QByteArray Input(const char* name)
{
    return QByteArray::fromStdString(quvtest::ReadFileBytes(quvtest::SourceDir() + QStringLiteral("/tests/editor/inputs/") + QLatin1String(name)));
}

// The last line holds blanks or tabs (and nothing else): the option to delete it may take it away.
bool EndsWithABlankLine(const QByteArray& text)
{
    const QByteArray last = ScriptLines(text).back();
    return !last.isEmpty() && std::all_of(last.begin(), last.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Every line stays a line (only a blank last line may go, with the option), a second formatting
// changes nothing, and a script that compiles compiles to the same code.
TEST(Formatter, LinesStayLinesAndASecondFormattingChangesNothing)
{
    struct Case {
        const char* name;
        QByteArray in;
        bool deleteBlank;
        QByteArray out;
    };
    const Case cases[] = {
        {"a blank line after a lone CR keeps its blanks", Input("script-cr-then-blank-lf.t"), false,
         "x = 1\r  \nfunction f()\nend\n"},
        {"a blank line ending in a lone CR after an LF keeps its blanks", "x = 1\n  \rfunction f()\nend\n", false,
         "x = 1\n  \rfunction f()\nend\n"},
        {"an empty line that the compiler joins to the LF before it is not indented", "if a then\n\rfunction f()\nend\nend\n",
         false, "if a then\n\r    function f()\n    end\nend\n"},
        {"the same line inside a block is indented", "if a then\r  \nend\n", false, "if a then\r    \nend\n"},
        {"a tab before end // closes the block", Input("script-tab-before-end.t"), false,
         "for i=1,2 do\r\n    print(i) // c\r\nend // done\r\n"},
        {"a mark at the start of a later line is no mark", Input("script-mark-at-line-start.t"), false,
         "\xEF\xBB\xBFif a then\n    \xEF\xBB\xBFif b then\n    x()\nend\nend\n"},
        {"a mark at the start of the text is one", "\xEF\xBB\xBFif a then\nx()\nend\n", false,
         "\xEF\xBB\xBFif a then\n    x()\nend\n"},
        {"a first line of blanks and # keeps its blanks", Input("script-blank-then-hash-first-line.t"), false,
         Input("script-blank-then-hash-first-line.t")},
        {"a first line of blanks and a mark keeps its blanks", " \xEF\xBB\xBFif a then\nb()\nend\n", false,
         " \xEF\xBB\xBFif a then\nb()\nend\n"},
        {"a # first line ends at its line feed, not at a lone CR",
         "#!x\r--[[\ns = [==[\n]]\n  t\n]==]\nprint(s)\n", false, "#!x\r--[[\ns = [==[\n]]\n  t\n]==]\nprint(s)\n"},
        {"the blank last line goes; a blank line before it is left empty", "if x then\r\n\r\n \t", true,
         "if x then\r\n"},
        {"the same after a lone CR", "x = 1\r  \n  ", true, "x = 1\r"},
        {"an empty last line stays", "if x then\r\nend\r\n", true, "if x then\r\nend\r\n"},
    };
    for (const Case& c : cases) {
        const FormatResult once = FormatScriptText(c.in, 4, c.deleteBlank);
        ASSERT_TRUE(once.ok) << c.name;
        EXPECT_EQ(once.text.toStdString(), c.out.toStdString()) << c.name;
        const int dropped = c.deleteBlank && EndsWithABlankLine(c.in) ? 1 : 0;
        EXPECT_EQ(ScriptLines(once.text).size(), ScriptLines(c.in).size() - dropped) << c.name;
        const FormatResult twice = FormatScriptText(once.text, 4, c.deleteBlank);
        EXPECT_EQ(twice.text.toStdString(), once.text.toStdString()) << c.name << ": a second formatting changed the text";
        const std::string compiled = quvtest::CompiledLua(c.in);
        if (!compiled.empty())
            EXPECT_EQ(quvtest::CompiledLua(once.text), compiled) << c.name << ": compiles to other code";
    }
}

// No line the formatter writes reaches the limit that the next opening refuses, and a text that
// indentation would blow up is left alone.
TEST(Formatter, WritesNoLongLineAndStaysWithinBoundsOfItsInput)
{
    const QByteArray fits = "x = \"" + QByteArray(1013, 'a') + "\"\n"; // 1,020 bytes
    struct Case {
        const char* name;
        QByteArray in;
        int tabWidth;
        int longLine; // -1: formatted
        bool outgrown;
    };
    const Case cases[] = {
        {"a line that indentation makes 1,025 bytes long", Input("script-indent-makes-long-line.t"), 4, 1, false},
        {"a line of 1,020 bytes fits at one level of width 3", "if a then\n" + fits + "end\n", 3, -1, false},
        {"but not at width 4", "if a then\n" + fits + "end\n", 4, 1, false},
        {"no indentation at width 0", "if a then\n" + fits + "end\n", 0, -1, false},
        {"the first line too long stops it, here before a longer one", "if a then\n" + fits + QByteArray(1100, 'b') + "\n", 4, 1, false},
        {"20,000 nested blocks stop where the indentation reaches the limit", QByteArray("if x then\n").repeated(20000), 4, 254, false},
        {"empty lines deep down outgrow their input", QByteArray("if(\n").repeated(200) + QByteArray(100000, '\n'), 4, 1188, true},
        {"lines copied inside a long string count toward the bound", Input("script-copied-lines-pass-growth-bound.t"), 8, 142, true},
    };
    for (const Case& c : cases) {
        const FormatResult r = FormatScriptText(c.in, c.tabWidth, false);
        EXPECT_EQ(r.ok, c.longLine < 0) << c.name;
        EXPECT_EQ(r.longLine, c.longLine) << c.name;
        EXPECT_EQ(r.outgrown, c.outgrown) << c.name;
        if (r.ok) {
            for (const QByteArray& line : ScriptLines(r.text))
                EXPECT_LT(line.size(), kMaxLineBytes) << c.name;
        } else {
            EXPECT_TRUE(r.text.isEmpty()) << c.name;
        }
    }
    EXPECT_EQ(FormatStopMessage(QStringLiteral("/p/a.t"), 2, false), LongLineMessage(QStringLiteral("/p/a.t"), 2));
    EXPECT_EQ(FormatStopMessage(QStringLiteral("/p/a.t"), 1189, true),
              QStringLiteral(">错误:/p/a.t 行号:1189 错误信息:排版后的代码长度超过原代码的8倍,未排版."));
}

TEST_F(EditorTest, FormatCommandKeepsFoldsCaretAndBreakpoints)
{
    const QString path = File(QStringLiteral("f.t"), "function f()\r\nif x then\r\na()\r\nend\r\nend\r\nb = 1\r\n");
    CQDView* view = Open(path);
    ASSERT_NE(view, nullptr);
    CScintillaWnd* e = view->Editor();
    e->Call(Sci::SCI_COLOURISE, 0, -1);
    view->ToggleBreakpoint(2);
    e->Call(Sci::SCI_TOGGLEFOLD, 1); // folds the if block
    ASSERT_FALSE(e->Call(Sci::SCI_GETLINEVISIBLE, 2));
    // Spoil the indentation of the last line, then format with the command.
    e->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(e->Call(Sci::SCI_POSITIONFROMLINE, 5)));
    e->setFocus();
    QTest::keyClicks(e, QStringLiteral("   "));
    e->Call(Sci::SCI_GOTOLINE, 4);
    frame->OnCommand(ID_QD_TYPESETTING);
    EXPECT_EQ(Text(view).toStdString(),
              "function f()\r\n    if x then\r\n        a()\r\n    end\r\nend\r\nb = 1\r\n");
    EXPECT_FALSE(e->Call(Sci::SCI_GETLINEVISIBLE, 2)) << "the folded block stays folded";
    EXPECT_EQ(e->Call(Sci::SCI_GETCURRENTPOS), e->Call(Sci::SCI_GETLINEENDPOSITION, 4));
    EXPECT_TRUE(e->Call(Sci::SCI_MARKERGET, 2) & 2);
    e->Call(Sci::SCI_UNDO);
    EXPECT_EQ(Text(view).toStdString(), "function f()\r\n    if x then\r\n        a()\r\n    end\r\nend\r\n   b = 1\r\n")
        << "one undo restores the text before formatting";

    // A line of 1,024 bytes stops the formatter; the row names the file and the line.
    e->Call(Sci::SCI_DOCUMENTEND);
    const QByteArray longLine = "\r\nz = \"" + QByteArray(1100, 'q') + "\"";
    e->CallText(Sci::SCI_ADDTEXT, static_cast<unsigned long>(longLine.size()), longLine.constData());
    const QByteArray before = Text(view);
    output.clear();
    frame->OnCommand(ID_QD_TYPESETTING);
    EXPECT_EQ(Text(view), before);
    EXPECT_EQ(output, QStringList{LongLineMessage(path, 8)});
}

} // namespace
