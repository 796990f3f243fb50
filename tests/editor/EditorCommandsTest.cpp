#include "EditorFixture.h"

#include "core/CommandIds.h"
#include "editor/NavigationHistory.h"

#include <QFile>
#include <QLabel>

namespace {

using Sci = QsciScintillaBase;
using Entry = CMainFrame::NavigationEntry;

// A script open in a focused editor, driven by real key presses.
class EditorKeysTest : public EditorTest {
protected:
    CQDView* view = nullptr;
    CScintillaWnd* e = nullptr;
    QString script;

    void OpenScript(const std::string& text)
    {
        script = File(QStringLiteral("keys.t"), text);
        view = Open(script);
        ASSERT_NE(view, nullptr);
        e = view->Editor();
        e->setFocus();
        ASSERT_TRUE(quvtest::WaitUntil([this] { return e->hasFocus(); }, quvtest::kEventLimitMs));
        Settle();
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(e, key, modifiers);
        Settle();
    }
    void Type(const QString& keys)
    {
        QTest::keyClicks(e, keys);
        Settle();
    }
    void Settle()
    {
        e->viewport()->repaint();
        QApplication::processEvents();
    }
    long Caret() const { return e->Call(Sci::SCI_GETCURRENTPOS); }
    void Select(long anchor, long caret) { e->Call(Sci::SCI_SETSEL, static_cast<unsigned long>(anchor), caret); }
    QString Status() const { return frame->StatusPane(ID_STATUSBAR_PANE2)->text(); }
};

// Keys the view takes before the frame's shortcuts and the editor itself.
TEST_F(EditorKeysTest, KeyTable)
{
    OpenScript("a = 1\r\nb = 2\r\nc = 3\r\n");
    const struct {
        const char* name;
        std::function<void()> press;
        QByteArray text;  // the document afterwards
        long caret;       // -1: not checked
    } table[] = {
        // Ctrl+Z undoes the typed text, Ctrl+Y brings it back (the frame's Ctrl+Y would list references).
        {"type", [&] { e->Call(Sci::SCI_GOTOPOS, 0); Type(QStringLiteral("x")); }, "xa = 1\r\nb = 2\r\nc = 3\r\n", 1},
        {"Ctrl+Z", [&] { Key(Qt::Key_Z, Qt::ControlModifier); }, "a = 1\r\nb = 2\r\nc = 3\r\n", -1},
        {"Ctrl+Y", [&] { Key(Qt::Key_Y, Qt::ControlModifier); }, "xa = 1\r\nb = 2\r\nc = 3\r\n", -1},
        {"Ctrl+Z again", [&] { Key(Qt::Key_Z, Qt::ControlModifier); }, "a = 1\r\nb = 2\r\nc = 3\r\n", -1},
        {"Ctrl+R", [&] { Key(Qt::Key_R, Qt::ControlModifier); }, "xa = 1\r\nb = 2\r\nc = 3\r\n", -1},
        {"Ctrl+K", [&] { e->Call(Sci::SCI_GOTOPOS, 9); Key(Qt::Key_K, Qt::ControlModifier); },
         "xa = 1\r\n--b = 2\r\nc = 3\r\n", -1},
        {"Ctrl+L", [&] { Key(Qt::Key_L, Qt::ControlModifier); }, "xa = 1\r\nb = 2\r\nc = 3\r\n", -1},
        // Swallowed keys: nothing typed, nothing moved.
        {"Ctrl+B, Ctrl+Q, Ctrl+E", [&] {
             e->Call(Sci::SCI_GOTOPOS, 3);
             for (Qt::Key k : {Qt::Key_B, Qt::Key_Q, Qt::Key_E})
                 Key(k, Qt::ControlModifier);
         }, "xa = 1\r\nb = 2\r\nc = 3\r\n", 3},
        {"Alt+C, Alt+B", [&] { Key(Qt::Key_C, Qt::AltModifier); Key(Qt::Key_B, Qt::AltModifier); },
         "xa = 1\r\nb = 2\r\nc = 3\r\n", 3},
        // With an empty history Ctrl+Left does not step a word either.
        // F3 repeats the find dialog's search: with no find text nothing happens.
        {"F3", [&] { Key(Qt::Key_F3); }, "xa = 1\r\nb = 2\r\nc = 3\r\n", 3},
        {"Ctrl+F", [&] { Key(Qt::Key_F, Qt::ControlModifier); }, "xa = 1\r\nb = 2\r\nc = 3\r\n", 3},
        {"Ctrl+Left, empty history", [&] {
             frame->ClearNavigationHistory();
             Key(Qt::Key_Left, Qt::ControlModifier);
         }, "xa = 1\r\nb = 2\r\nc = 3\r\n", 3},
        {"Ctrl+Right, empty history", [&] { Key(Qt::Key_Right, Qt::ControlModifier); }, "xa = 1\r\nb = 2\r\nc = 3\r\n", 3},
        {"Ctrl+A, Backspace", [&] { Key(Qt::Key_A, Qt::ControlModifier); Key(Qt::Key_Backspace); }, "", 0},
        {"type badly indented", [&] {
             e->Call(Sci::SCI_SETTEXT, 0, reinterpret_cast<long>("if a then\r\nb = 1\r\nend"));
             Settle();
         }, "if a then\r\nb = 1\r\nend", -1},
        {"F2 formats", [&] { Key(Qt::Key_F2); }, "if a then\r\n    b = 1\r\nend", -1},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        row.press();
        EXPECT_EQ(e->Text(), row.text);
        if (row.caret >= 0)
            EXPECT_EQ(Caret(), row.caret);
    }
    EXPECT_TRUE(frame->FindResults().isEmpty()) << "no key of the table listed references";
}

TEST_F(EditorKeysTest, EscClosesTheCompletionListAndBackspaceRefreshesIt)
{
    OpenScript("");
    Type(QStringLiteral("tapH"));
    ASSERT_NE(e->Call(Sci::SCI_AUTOCACTIVE), 0);
    Key(Qt::Key_Escape);
    EXPECT_EQ(e->Call(Sci::SCI_AUTOCACTIVE), 0);
    Key(Qt::Key_Backspace);
    EXPECT_NE(e->Call(Sci::SCI_AUTOCACTIVE), 0) << "the shortened word lists again";
}

// The caret pane follows arrows, End and clicks, and the size pane follows typing.
TEST_F(EditorKeysTest, StatusBarFollowsKeysAndClicks)
{
    OpenScript("abc = 1\r\nlonger = 22\r\n");
    e->Call(Sci::SCI_GOTOPOS, 0);
    Settle();
    EXPECT_EQ(Status(), QStringLiteral("行: 1   列: 1"));
    const struct {
        Qt::Key key;
        const char* status;
    } keys[] = {{Qt::Key_Down, "行: 2   列: 1"}, {Qt::Key_End, "行: 2   列: 12"}, {Qt::Key_Up, "行: 1   列: 8"},
                {Qt::Key_Left, "行: 1   列: 7"}, {Qt::Key_Home, "行: 1   列: 1"}};
    for (const auto& k : keys) {
        Key(k.key);
        EXPECT_EQ(Status(), QString::fromUtf8(k.status)) << k.status;
    }
    const long third = e->Call(Sci::SCI_POSITIONFROMLINE, 1) + 3;
    const QPoint at(static_cast<int>(e->Call(Sci::SCI_POINTXFROMPOSITION, 0, third)),
                    static_cast<int>(e->Call(Sci::SCI_POINTYFROMPOSITION, 0, third)) + 2);
    QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, at);
    Settle();
    EXPECT_EQ(Status(), QStringLiteral("行: 2   列: 4"));
    Type(QStringLiteral("xyz"));
    EXPECT_EQ(frame->StatusPane(ID_STATUSBAR_FILESIZE)->text(), QStringLiteral("文件大小: %1").arg(e->Call(Sci::SCI_GETLENGTH)));
}

// Commenting and uncommenting the lines of a selection: the lines touched, the selection kept on
// the same text (with the caret on its side), and one undo step for all of it.
TEST_F(EditorKeysTest, CommentAndUncommentLines)
{
    OpenScript("");
    const struct {
        const char* name;
        const char* text;
        int anchor, caret;
        bool comment;
        const char* result;
        int resultAnchor, resultCaret;
    } table[] = {
        {"three lines up to the start of the fourth", "a\r\nb\r\nc\r\nd", 0, 9, true, "--a\r\n--b\r\n--c\r\nd", 2, 15},
        {"caret at the start keeps its side", "a\r\nb", 4, 1, true, "--a\r\n--b", 8, 3},
        {"empty line stays empty, blanks get the mark at column 0", "a\r\n\r\n  b", 0, 8, true,
         "--a\r\n\r\n--  b", 2, 12},
        {"uncomment after blanks, not after a tab", "  --a\r\n\t--b\r\n--c", 0, 16, false, "  a\r\n\t--b\r\nc", 0, 12},
        {"line without a mark stays", "a\r\n--b", 0, 8, false, "a\r\nb", 0, 4},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        e->Call(Sci::SCI_SETTEXT, 0, reinterpret_cast<long>(row.text));
        e->Call(Sci::SCI_EMPTYUNDOBUFFER);
        Select(row.anchor, row.caret);
        Key(row.comment ? Qt::Key_K : Qt::Key_L, Qt::ControlModifier);
        EXPECT_EQ(e->Text(), QByteArray(row.result));
        EXPECT_EQ(e->Call(Sci::SCI_GETANCHOR), row.resultAnchor);
        EXPECT_EQ(Caret(), row.resultCaret);
        Key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(e->Text(), QByteArray(row.text)) << "one undo step";
    }
}

TEST_F(EditorKeysTest, CommentingStopsAtALineOverTheLimit)
{
    const std::string longLine = "x = \"" + std::string(1100, 'y') + "\"";
    OpenScript("a = 1\r\n" + longLine + "\r\nb = 2\r\n");
    const QByteArray before = e->Text();
    quvtest::MessageBoxRecorder::Instance().Clear();
    Select(0, static_cast<long>(before.size()));
    frame->OnCommand(ID_EDIT_ADDCOMMENT);
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("单行的代码长度超过了Quv限定的最大值(1024)!")});
    EXPECT_EQ(e->Text(), "--" + before) << "the lines before it keep their mark";
    e->Call(Sci::SCI_UNDO);
    EXPECT_EQ(e->Text(), before);
}

TEST_F(EditorKeysTest, FoldAllTwiceRestoresTheFolds)
{
    OpenScript("function f()\r\n    a = 1\r\nend\r\nfunction g()\r\n    b = 2\r\nend\r\n");
    Key(Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(e->Call(Sci::SCI_GETLINEVISIBLE, 1), 0);
    EXPECT_EQ(e->Call(Sci::SCI_GETLINEVISIBLE, 4), 0);
    frame->OnCommand(ID_EDIT_TOGGLEFOLDALL);
    EXPECT_NE(e->Call(Sci::SCI_GETLINEVISIBLE, 1), 0);
    EXPECT_NE(e->Call(Sci::SCI_GETLINEVISIBLE, 4), 0);
}

// A hidden line inside folded blocks is shown, whichever line of the block it is, and the blocks
// around it stay open: the debugger's current line among them.
TEST_F(EditorKeysTest, HiddenLinesAreRevealed)
{
    OpenScript("function f()\r\n    if a then\r\n        b = 1\r\n        c = 2\r\n    end\r\n    d = 3\r\nend\r\nz = 0\r\n");
    const struct {
        int line; // 1-based
    } table[] = {{2}, {3}, {4}, {5}, {6}, {7}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.line);
        e->Call(Sci::SCI_FOLDALL, Sci::SC_FOLDACTION_EXPAND);
        e->Call(Sci::SCI_FOLDLINE, 1, Sci::SC_FOLDACTION_CONTRACT);
        e->Call(Sci::SCI_FOLDLINE, 0, Sci::SC_FOLDACTION_CONTRACT);
        ASSERT_EQ(e->Call(Sci::SCI_GETLINEVISIBLE, static_cast<unsigned long>(row.line - 1)), 0);
        view->EnsureLineVisible(row.line);
        EXPECT_NE(e->Call(Sci::SCI_GETLINEVISIBLE, static_cast<unsigned long>(row.line - 1)), 0);
        EXPECT_NE(e->Call(Sci::SCI_GETFOLDEXPANDED, 0), 0) << "the outer block is open";
    }
    // The debugger shows its line through the document manager with 1-based numbers.
    e->Call(Sci::SCI_FOLDLINE, 0, Sci::SC_FOLDACTION_CONTRACT);
    docs->ShowDebugLine(script, 7);
    EXPECT_NE(e->Call(Sci::SCI_GETLINEVISIBLE, 6), 0) << "the block's last line";
    EXPECT_EQ(e->Call(Sci::SCI_MARKERNEXT, 0, 1 << 2), 6);
}

// ---------------------------------------------------------------------------------------------
// Navigation history

TEST(NavigationHistory, RecordingFollowsLinesAndKeepsStacksSmall)
{
    const QString a = QStringLiteral("/p/a.t");
    const QString b = QStringLiteral("/p/b.t");
    const auto edit = [](const QString& path, int line, int column, int delta, bool lineBreak = false) {
        NavigationEdit e;
        e.path = path;
        e.line = line;
        e.column = column;
        e.lineLength = column + 5;
        e.lineDelta = delta;
        e.lineBreak = lineBreak;
        return e;
    };
    const struct {
        const char* name;
        NavigationStack back, forward;
        NavigationEdit edit;
        QList<int> backLines, forwardLines;
        int newestColumn;
    } table[] = {
        {"same line updates the newest entry", {{3, 1, 6, a}}, {}, edit(a, 3, 4, 0), {3}, {}, 4},
        {"another line pushes", {{3, 1, 6, a}}, {}, edit(a, 5, 2, 0), {3, 5}, {}, 2},
        {"same line of another file pushes", {{3, 1, 6, b}}, {}, edit(a, 3, 2, 0), {3, 3}, {}, 2},
        {"a line break records nothing", {{3, 1, 6, a}}, {}, edit(a, 7, 0, 1, true), {3}, {}, 1},
        {"inserted lines move later entries of the file", {{2, 0, 5, a}, {9, 0, 5, a}, {9, 0, 5, b}}, {{8, 0, 5, a}},
         edit(a, 4, 0, 2, true), {2, 11, 9}, {10}, 0},
        {"three deleted lines drop their entries and lift the later ones",
         {{4, 0, 5, a}, {6, 0, 5, a}, {10, 0, 5, a}}, {{4, 0, 5, a}, {5, 0, 5, a}, {12, 0, 5, a}},
         edit(a, 4, 1, -3), {7, 4}, {4, 9}, 1},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        NavigationStack back = row.back;
        NavigationStack forward = row.forward;
        RecordNavigationEdit(back, forward, row.edit);
        QList<int> backLines, forwardLines;
        for (const Entry& x : back)
            backLines << x.line;
        for (const Entry& x : forward)
            forwardLines << x.line;
        EXPECT_EQ(backLines, row.backLines);
        EXPECT_EQ(forwardLines, row.forwardLines);
        EXPECT_EQ(back.last().column, row.newestColumn);
    }

    // 101 edits on different lines keep 101 entries; the 102nd leaves the newest 50.
    NavigationStack back, forward;
    for (int i = 0; i < 101; ++i)
        RecordNavigationEdit(back, forward, edit(a, i, 0, 0));
    EXPECT_EQ(back.size(), 101);
    RecordNavigationEdit(back, forward, edit(a, 101, 0, 0));
    ASSERT_EQ(back.size(), 50);
    EXPECT_EQ(back.first().line, 52);
    EXPECT_EQ(back.last().line, 101);
}

TEST_F(EditorKeysTest, TypingRecordsPlacesAndBackAndForwardReturnToThem)
{
    OpenScript("a = 1\r\nb = 2\r\nc = 3\r\nd = 4\r\n");
    frame->ClearNavigationHistory();
    const auto lineStart = [&](int line) { return e->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)); };
    e->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(lineStart(1) + 5));
    Type(QStringLiteral("23"));
    ASSERT_EQ(frame->BackStack().size(), 1) << "several characters on one line leave one entry";
    EXPECT_EQ(frame->BackStack()[0].line, 1);
    EXPECT_EQ(frame->BackStack()[0].column, 6) << "the column of the last change";
    Key(Qt::Key_Return);
    EXPECT_EQ(frame->BackStack().size(), 1) << "the line break itself records nothing";
    Type(QStringLiteral("e"));
    ASSERT_EQ(frame->BackStack().size(), 2);
    EXPECT_EQ(frame->BackStack()[1].line, 2);
    e->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(lineStart(4) + 2));
    Type(QStringLiteral("x"));
    ASSERT_EQ(frame->BackStack().size(), 3);

    // Back from the newest place skips it and goes to the place before.
    EXPECT_TRUE(frame->IsCommandEnabled(ID_EDIT_GOBACK));
    EXPECT_FALSE(frame->IsCommandEnabled(ID_EDIT_GOFORWARD));
    Key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(Caret(), lineStart(2) + 1) << "after the typed e";
    Key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(Caret(), lineStart(1) + 7) << "after the typed 23";
    EXPECT_TRUE(frame->BackStack().isEmpty());
    Key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(Caret(), lineStart(1) + 7) << "nothing left: the caret stays";
    Key(Qt::Key_Right, Qt::ControlModifier);
    Key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(e->Call(Sci::SCI_LINEFROMPOSITION, Caret()), 4);

    // Deleting the lines of two places drops them; the place below follows.
    frame->ClearNavigationHistory();
    frame->BackStack() = {{1, 0, 6, script}, {2, 0, 6, script}, {4, 1, 6, script}};
    e->Call(Sci::SCI_SETSEL, static_cast<unsigned long>(lineStart(1)), lineStart(3));
    Key(Qt::Key_Delete);
    QList<int> lines;
    for (const Entry& x : frame->BackStack())
        lines << x.line;
    EXPECT_EQ(lines, (QList<int>{2, 1}));
}

// Places in another file are reached through the frame; a place whose file is gone from the disk
// is dropped instead of blocking the places before it.
TEST_F(EditorKeysTest, BackCrossesFilesAndDropsPlacesOfDeletedFiles)
{
    const QString other = File(QStringLiteral("other.t"), "o = 1\r\np = 2\r\n");
    CQDView* otherView = Open(other);
    ASSERT_NE(otherView, nullptr);
    OpenScript("a = 1\r\nb = 2\r\n");
    const QString gone = File(QStringLiteral("gone.t"), "g = 1\r\n");
    QFile::remove(gone);
    frame->ClearNavigationHistory();
    frame->BackStack() = {{1, 2, 5, other}, {0, 1, 5, gone}};
    e->Call(Sci::SCI_GOTOPOS, 0);
    Key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(frame->MdiArea()->activeSubWindow()->widget(), otherView);
    EXPECT_EQ(otherView->Editor()->Call(Sci::SCI_GETCURRENTPOS), 12 + 2 - 5 + 1) << "line 1 ends at 12";
    EXPECT_TRUE(frame->BackStack().isEmpty());
    ASSERT_EQ(frame->ForwardStack().size(), 1) << "the deleted file's place is gone";
    EXPECT_EQ(frame->ForwardStack()[0].path, other);
}

} // namespace
