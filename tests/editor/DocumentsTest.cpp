#include "EditorFixture.h"

#include "core/CommandIds.h"
#include "core/MessageBox.h"

#include "tests/core/WaitFor.h"

#include "core/Md5Checksum.h"
#include "editor/QDDoc.h"
#include "editor/ScriptFile.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <cerrno>
#include <QTimer>
#include <QWindow>

namespace {

using quvtest::ReadFileBytes;
using Sci = QsciScintillaBase;

const char kBom[] = "\xEF\xBB\xBF";

TEST_F(EditorTest, OpeningFormatsAndWritesTheFileBack)
{
    const QString path = File(QStringLiteral("main.t"), "if x then\r\n\t\ta()\r\n  end\r\n");
    CQDView* view = Open(path);
    ASSERT_NE(view, nullptr);
    // The editor shows the formatted text at once; the file gets it from a worker.
    EXPECT_EQ(view->Editor()->Text(), "if x then\r\n    a()\r\nend\r\n");
    const std::string formatted = std::string(kBom) + "if x then\r\n    a()\r\nend\r\n";
    EXPECT_TRUE(quvtest::WaitUntil([&] { return ReadFileBytes(path) == formatted; }, quvtest::kEventLimitMs)) << ReadFileBytes(path);
    EXPECT_FALSE(view->GetDocument()->IsModified());
    EXPECT_EQ(view->Editor()->Call(Sci::SCI_CANUNDO), 0); // the opening is no edit to undo
    EXPECT_EQ(frame->MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("main.t"));
    EXPECT_EQ(frame->StatusPane(ID_STATUSBAR_PANE1)->text(), QStringLiteral("就绪"));

    // A file already in shape is left alone: a read-only one opens without a failed save.
    const QString tidy = File(QStringLiteral("tidy.t"), std::string(kBom) + "a = 1\r\n");
    QFile::setPermissions(tidy, QFile::ReadOwner);
    ASSERT_NE(Open(tidy), nullptr);
    EXPECT_TRUE(BoxTexts().isEmpty());
    QFile::setPermissions(tidy, QFile::ReadOwner | QFile::WriteOwner);

    // A read-only file that needs formatting keeps its bytes; the failed write-back says so and
    // leaves the shown text to be saved.
    const QString locked = File(QStringLiteral("locked.t"), "if y then\r\nb()\r\nend\r\n");
    QFile::setPermissions(locked, QFile::ReadOwner);
    CQDView* lockedView = Open(locked);
    ASSERT_NE(lockedView, nullptr);
    EXPECT_TRUE(quvtest::WaitUntil([&] { return lockedView->GetDocument()->IsModified(); }, quvtest::kEventLimitMs));
    EXPECT_EQ(BoxTexts(), QStringList{SaveFailureMessage(locked, EACCES)});
    EXPECT_EQ(frame->MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("locked.t*"));
    EXPECT_EQ(ReadFileBytes(locked), "if y then\r\nb()\r\nend\r\n");
    // Undoing an edit back to the opened text does not count as saved: the file still differs.
    QMdiSubWindow* lockedTab = frame->MdiArea()->activeSubWindow();
    lockedView->Editor()->setFocus();
    QTest::keyClicks(lockedView->Editor(), QStringLiteral("x"));
    QTest::keyClick(lockedView->Editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(lockedView->Editor()->Text(), "if y then\r\n    b()\r\nend\r\n");
    EXPECT_TRUE(lockedView->GetDocument()->IsModified());
    EXPECT_EQ(lockedTab->windowTitle(), QStringLiteral("locked.t*"));
    // A save that succeeds clears the mark; undo and redo then move it as usual.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner);
    frame->OnCommand(ID_FILE_SAVE);
    EXPECT_EQ(ReadFileBytes(locked), std::string(kBom) + "if y then\r\n    b()\r\nend\r\n");
    EXPECT_FALSE(lockedView->GetDocument()->IsModified());
    EXPECT_EQ(lockedTab->windowTitle(), QStringLiteral("locked.t"));
    QTest::keyClick(lockedView->Editor(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(lockedTab->windowTitle(), QStringLiteral("locked.t*"));
    QTest::keyClick(lockedView->Editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(lockedTab->windowTitle(), QStringLiteral("locked.t"));
}

// The write-back scans the written text on its worker; the interface thread takes the scan into the
// symbol index, unless the text was edited or the document closed in the meantime (a save looks at
// the file again then).
TEST_F(EditorTest, WriteBackHandsItsScanOver)
{
    enum class Meanwhile { Nothing, Edit, Close };
    for (const Meanwhile meanwhile : {Meanwhile::Nothing, Meanwhile::Edit, Meanwhile::Close}) {
        SCOPED_TRACE(static_cast<int>(meanwhile));
        ClearSymbolIndex();
        appliedSymbols.clear();
        const QString path = File(QStringLiteral("scan.t"), "speed = 1\r\nfunction go(a)\r\n\t\treturn a\r\n  end\r\n");
        CQDView* view = Open(path);
        ASSERT_NE(view, nullptr);
        auto* doc = qobject_cast<CQDDoc*>(view->GetDocument());
        ASSERT_NE(doc, nullptr);
        QSignalSpy done(doc, &CQDDoc::writeBackDone);
        // The worker's result waits for the event loop: what happens before it returns there
        // happens before the result arrives.
        if (meanwhile == Meanwhile::Edit) {
            view->Editor()->setFocus();
            QTest::keyClick(view->Editor(), Qt::Key_X);
        }
        if (meanwhile == Meanwhile::Close) {
            QSignalSpy destroyed(view->Editor(), &QObject::destroyed);
            docs->FindChild(path, DocumentKind::Script)->CloseWithoutAsking();
            ASSERT_TRUE(destroyed.wait(quvtest::kEventLimitMs));
            QCoreApplication::processEvents(); // the result, for nobody
        } else {
            ASSERT_TRUE(done.wait(quvtest::kEventLimitMs));
        }
        EXPECT_EQ(ReadFileBytes(path), std::string(kBom) + "speed = 1\r\nfunction go(a)\r\n    return a\r\nend\r\n");
        if (meanwhile != Meanwhile::Nothing) {
            EXPECT_TRUE(appliedSymbols.isEmpty());
            EXPECT_TRUE(GetFileSymbols(path).path.isEmpty());
            if (meanwhile == Meanwhile::Edit)
                docs->FindChild(path, DocumentKind::Script)->CloseWithoutAsking();
            continue;
        }
        EXPECT_EQ(appliedSymbols, QList<AppliedSymbols>({{path, GetFileMD5(path)}}));
        const FileSymbols symbols = GetFileSymbols(path);
        ASSERT_EQ(symbols.globals.size(), 1u);
        EXPECT_EQ(symbols.globals[0].name + QLatin1Char('@') + symbols.globals[0].line, QStringLiteral("speed@1"));
        ASSERT_EQ(symbols.functions.size(), 1u);
        EXPECT_EQ(symbols.functions[0].signature + QLatin1Char('@') + symbols.functions[0].line, QStringLiteral("go(a)@2"));
        EXPECT_FALSE(doc->IsModified());
        docs->FindChild(path, DocumentKind::Script)->CloseWithoutAsking();
    }
}

TEST_F(EditorTest, RefusedFileLeavesNoDocument)
{
    const QString path = File(QStringLiteral("old.t"), std::string("\xFF\xFE" "a\0", 4));
    EXPECT_EQ(Open(path), nullptr);
    EXPECT_TRUE(docs->Documents(DocumentKind::Script).isEmpty());
    EXPECT_EQ(BoxTexts().size(), 1);
}

TEST_F(EditorTest, LookupsByPath)
{
    const QString a = File(QStringLiteral("a.t"), "a = 1\r\n");
    const QString b = File(QStringLiteral("b.t"), "b = 2\r\n");
    CQDView* va = Open(a);
    CQDView* vb = Open(b);
    ASSERT_TRUE(va && vb);
    EXPECT_EQ(frame->MdiArea()->activeSubWindow()->widget(), vb);

    // Letter case and surrounding blanks do not matter; the match is activated.
    EXPECT_EQ(docs->GetScriptView(QStringLiteral("  ") + a.toUpper() + QStringLiteral(" ")), va);
    EXPECT_EQ(frame->MdiArea()->activeSubWindow()->widget(), va);
    EXPECT_EQ(docs->GetFirstEditorView(), va);
    EXPECT_EQ(docs->Documents(DocumentKind::Script).size(), 2);

    // A path no editor shows is opened as a script, whatever its name.
    const QString other = File(QStringLiteral("notes.txt"), "x = 1\n");
    CEditorView* vo = docs->GetScriptView(other);
    ASSERT_NE(vo, nullptr);
    EXPECT_EQ(vo->Editor()->GetFilePath(), other);
    // The layout lookup looks at layout editors only: it opens one of its own.
    CEditorView* xo = docs->GetXmlView(other);
    ASSERT_NE(xo, nullptr);
    EXPECT_NE(xo, vo);
    EXPECT_EQ(docs->FindView(other, DocumentKind::Layout), xo);
    docs->FindChild(other, DocumentKind::Layout)->CloseWithoutAsking();

    // Rename: the document and the editor take the new path.
    const QString renamed = quvtest::TestTempDir() + QStringLiteral("/c.t");
    ASSERT_TRUE(QFile::rename(b, renamed));
    docs->RenameOpenDocument(b.toUpper(), renamed);
    EXPECT_EQ(vb->Editor()->GetFilePath(), renamed);
    EXPECT_EQ(vb->GetDocument()->GetTitle(), QStringLiteral("c.t"));
    EXPECT_EQ(docs->FindView(renamed, DocumentKind::Script), vb);

    docs->CloseDocumentByPath(renamed);
    QApplication::processEvents();
    EXPECT_EQ(docs->FindView(renamed, DocumentKind::Script), nullptr);
    EXPECT_EQ(docs->Documents(DocumentKind::Script).size(), 2);

    ParseFileSymbols(a, QStringLiteral("a:1|####"));
    docs->CloseAllDocuments();
    EXPECT_TRUE(docs->Documents(DocumentKind::Script).isEmpty());
    EXPECT_TRUE(g_vecFileSymbols.empty());
}

TEST_F(EditorTest, TitleStarFollowsTheSavePointAndSavesReportFailure)
{
    const QString path = File(QStringLiteral("a.t"), "a = 1\r\n");
    CQDView* view = Open(path);
    ASSERT_NE(view, nullptr);
    QMdiSubWindow* tab = frame->MdiArea()->activeSubWindow();
    view->Editor()->setFocus();
    QTest::keyClicks(view->Editor(), QStringLiteral("b"));
    EXPECT_EQ(tab->windowTitle(), QStringLiteral("a.t*"));
    EXPECT_TRUE(view->GetDocument()->IsModified());
    view->Editor()->Call(Sci::SCI_UNDO);
    EXPECT_EQ(tab->windowTitle(), QStringLiteral("a.t"));
    EXPECT_FALSE(view->GetDocument()->IsModified());

    QTest::keyClicks(view->Editor(), QStringLiteral("b"));
    frame->OnCommand(ID_FILE_SAVE);
    EXPECT_EQ(tab->windowTitle(), QStringLiteral("a.t"));
    EXPECT_EQ(ReadFileBytes(path), std::string(kBom) + "a = 1b\r\n");

    // A save that cannot write says so and keeps the document modified.
    QTest::keyClicks(view->Editor(), QStringLiteral("c"));
    QFile::setPermissions(path, QFile::ReadOwner);
    EXPECT_FALSE(view->GetDocument()->DoFileSave());
    EXPECT_FALSE(docs->SaveAllDocuments());
    EXPECT_TRUE(view->GetDocument()->IsModified());
    EXPECT_EQ(tab->windowTitle(), QStringLiteral("a.t*"));
    EXPECT_EQ(ReadFileBytes(path), std::string(kBom) + "a = 1b\r\n");
    EXPECT_EQ(BoxTexts().count(SaveFailureMessage(path, EACCES)), 2);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    // Closing a modified tab asks; Cancel keeps it open, No closes without writing.
    quvtest::MessageBoxRecorder::Instance().QueueAnswer(IDCANCEL);
    tab->close();
    EXPECT_EQ(docs->Documents(DocumentKind::Script).size(), 1);
    quvtest::MessageBoxRecorder::Instance().QueueAnswer(IDNO);
    tab->close();
    EXPECT_TRUE(docs->Documents(DocumentKind::Script).isEmpty());
    EXPECT_EQ(ReadFileBytes(path), std::string(kBom) + "a = 1b\r\n");
}

TEST_F(EditorTest, SaveWritesSymbolsAndSize)
{
    const QString path = File(QStringLiteral("s.t"), "speed = 1\r\n");
    CQDView* view = Open(path);
    ASSERT_NE(view, nullptr);
    view->Editor()->setFocus();
    QTest::keyClick(view->Editor(), Qt::Key_End);
    QTest::keyClicks(view->Editor(), QStringLiteral("0"));
    frame->OnCommand(ID_FILE_SAVE);
    EXPECT_EQ(GetFileSymbols(path).globals.size(), 1u);
    EXPECT_TRUE(view->GetDocument()->DoFileSave()) << "an unmodified document has nothing to write";
    QTest::keyClicks(view->Editor(), QStringLiteral("0"));
    ASSERT_TRUE(view->GetDocument()->DoFileSave());
    EXPECT_EQ(frame->StatusPane(ID_STATUSBAR_FILESIZE)->text(), QStringLiteral("文件大小: 13"));
}

TEST_F(EditorTest, ClosingRemovesNavigationEntriesAndGoToMovesTheCaret)
{
    const QString a = File(QStringLiteral("a.t"), "a = 1\r\nbb = 22\r\n");
    const QString b = File(QStringLiteral("b.t"), "b = 2\r\n");
    CQDView* va = Open(a);
    ASSERT_TRUE(va && Open(b));
    frame->BackStack() = {{1, 3, 7, a}, {0, 0, 5, b}};
    frame->ForwardStack() = {{0, 1, 5, b}, {1, 0, 7, a}};

    // Line 1 ends at 14; 14 + 3 - 7 + 1 = 11, the fourth byte of "bb = 22".
    frame->GoToEditorPosition(a.toUpper(), 7, 3, 1);
    EXPECT_EQ(frame->MdiArea()->activeSubWindow()->widget(), va);
    EXPECT_EQ(va->Editor()->Call(Sci::SCI_GETCURRENTPOS), 11);
    frame->GoToEditorPosition(quvtest::TestTempDir() + QStringLiteral("/none.t"), 0, 0, 0);
    EXPECT_EQ(docs->Documents(DocumentKind::Script).size(), 2) << "going to a place opens nothing";

    docs->CloseDocumentByPath(b);
    ASSERT_EQ(frame->BackStack().size(), 1);
    EXPECT_EQ(frame->BackStack()[0].path, a);
    ASSERT_EQ(frame->ForwardStack().size(), 1);
    EXPECT_EQ(frame->ForwardStack()[0].line, 1);
}

QList<int> Marks(CEditorView* view, int marker)
{
    QList<int> lines;
    for (long l = view->Editor()->Call(Sci::SCI_MARKERNEXT, 0, 1 << marker); l >= 0;
         l = view->Editor()->Call(Sci::SCI_MARKERNEXT, static_cast<unsigned long>(l + 1), 1 << marker))
        lines << static_cast<int>(l);
    return lines;
}

TEST_F(EditorTest, BreakpointsFollowEditsAndComeBackOnReopen)
{
    const QString path = File(QStringLiteral("Main.t"), "a = 1\r\nb = 2\r\nc = 3\r\n");
    CQDView* view = Open(path);
    ASSERT_NE(view, nullptr);
    const QString key = path.toLower();

    // F9 on the caret's line toggles; the margin click is the same toggle.
    view->Editor()->Call(Sci::SCI_GOTOLINE, 1);
    frame->OnCommand(ID_QD_NEW_DEL_BP);
    frame->OnCommand(ID_QD_NEW_DEL_BP);
    EXPECT_TRUE(frame->BreakpointRecords().isEmpty());
    frame->OnCommand(ID_QD_NEW_DEL_BP);
    EXPECT_EQ(frame->BreakpointRecords(), (QList<BreakpointRecord>{{key, 2}}));

    // Two lines inserted above it and a save: the record follows the mark.
    view->Editor()->Call(Sci::SCI_GOTOPOS, 0);
    view->Editor()->setFocus();
    QTest::keyClicks(view->Editor(), QStringLiteral("x = 0"));
    QTest::keyClick(view->Editor(), Qt::Key_Return);
    QTest::keyClick(view->Editor(), Qt::Key_Return);
    frame->OnCommand(ID_FILE_SAVE);
    EXPECT_EQ(frame->BreakpointRecords(), (QList<BreakpointRecord>{{key, 4}}));

    // Reopened under another letter case, the file shows its breakpoint again.
    docs->CloseAllDocuments();
    QApplication::processEvents();
    EXPECT_EQ(frame->BreakpointRecords(), (QList<BreakpointRecord>{{key, 4}}));
    const QString upper = quvtest::TestTempDir() + QStringLiteral("/MAIN.T");
    ASSERT_TRUE(QFile::rename(path, upper));
    CQDView* again = Open(upper);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Marks(again, 1), QList<int>{3});
    EXPECT_EQ(frame->BreakpointRecords().size(), 1);

    // The debugger's arrow goes to a line of an open or a newly opened script.
    frame->Services().showDebugLine(upper, 2);
    EXPECT_EQ(Marks(again, 2), QList<int>{1});
    frame->OnCommand(ID_QD_DELETEALLBP);
    EXPECT_TRUE(frame->BreakpointRecords().isEmpty());
    EXPECT_TRUE(Marks(again, 1).isEmpty());
}

TEST_F(EditorTest, BreakpointsOfAScriptWithALongPathAreReplacedNotRepeated)
{
    // The table holds 259 characters of a path: a longer key still finds its own records.
    const QString folder = quvtest::TestTempDir() + QLatin1Char('/') + QString(150, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QLatin1Char('/') + QString(120, QLatin1Char('s')) + QStringLiteral(".t");
    ASSERT_GT(path.size(), 260);
    quvtest::WriteFileBytes(path, "a = 1\r\nb = 2\r\nc = 3\r\n");
    CQDView* view = Open(path);
    ASSERT_NE(view, nullptr);
    view->Editor()->Call(Sci::SCI_GOTOLINE, 1);
    frame->OnCommand(ID_QD_NEW_DEL_BP);
    frame->OnCommand(ID_FILE_SAVE);
    frame->OnCommand(ID_FILE_SAVE);
    EXPECT_EQ(frame->BreakpointRecords().size(), 1);
    frame->OnCommand(ID_QD_NEW_DEL_BP);
    EXPECT_TRUE(frame->BreakpointRecords().isEmpty());
    docs->CloseAllDocuments();
    QApplication::processEvents();
    EXPECT_TRUE(frame->BreakpointRecords().isEmpty());

    // Marked again and reopened: the mark comes back from the table.
    view = Open(path);
    ASSERT_NE(view, nullptr);
    view->Editor()->Call(Sci::SCI_GOTOLINE, 2);
    frame->OnCommand(ID_QD_NEW_DEL_BP);
    docs->CloseAllDocuments();
    QApplication::processEvents();
    view = Open(path);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Marks(view, 1), QList<int>{2});
    EXPECT_EQ(frame->BreakpointRecords().size(), 1);
}

TEST_F(EditorTest, LineNumberMarginWidensWithTheLineCount)
{
    const QString path = File(QStringLiteral("m.t"), "");
    CQDView* view = Open(path);
    ASSERT_NE(view, nullptr);
    struct Row {
        int lines;
        int width;
    };
    const Row rows[] = {{1, 20}, {9, 20}, {10, 28}, {99, 28}, {100, 36}};
    view->Editor()->setFocus();
    int lines = 1;
    for (const Row& r : rows) {
        while (lines < r.lines) {
            QTest::keyClick(view->Editor(), Qt::Key_Return);
            ++lines;
        }
        QApplication::processEvents();
        EXPECT_EQ(view->Editor()->Call(Sci::SCI_GETMARGINWIDTHN, 0), r.width) << r.lines;
    }
}

} // namespace

namespace {

TEST_F(EditorTest, ClosingTheFrameAsksForModifiedDocumentsAndSettingsReachOpenEditors)
{
    const QString path = File(QStringLiteral("Keep.t"), "a = 1\r\n");
    QStringList properties;
    frame->Services().showFileProperties = [&](const QString& name, const QString& full) {
        properties << name + QLatin1Char('|') + full;
    };
    CQDView* view = Open(path);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(properties.last(), QStringLiteral("Keep.t|") + path) << "the pane gets the path as it is";

    view->Editor()->setFocus();
    QTest::keyClicks(view->Editor(), QStringLiteral("b"));
    quvtest::MessageBoxRecorder::Instance().QueueAnswer(IDCANCEL);
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    quvtest::MessageBoxRecorder::Instance().QueueAnswer(IDYES);
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(quvtest::ReadFileBytes(path), std::string(kBom) + "a = 1b\r\n");

    g_EditColor[kColorKeywords] = 0x123456;
    g_nTabWidth = 7;
    docs->ApplyEditorSettings();
    EXPECT_EQ(view->Editor()->Call(Sci::SCI_STYLEGETFORE, 5), 0x123456);
    EXPECT_EQ(view->Editor()->Call(Sci::SCI_GETTABWIDTH), 7);
}

} // namespace

namespace {

// A right-click in the text opens the script menu; its entries act on the editor.
TEST_F(EditorTest, RightClickInTheTextOpensTheScriptMenu)
{
    const QString path = File(QStringLiteral("menu.t"), "a = 1\r\n");
    CQDView* view = Open(path);
    ASSERT_NE(view, nullptr);
    CScintillaWnd* editor = view->Editor();
    editor->Call(Sci::SCI_SELECTALL);
    QStringList entries;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        QAction* copy = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            entries << a->text();
            if (a->text().startsWith(QStringLiteral("复制")))
                copy = a;
        }
        if (copy)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copy).center());
        else
            menu->close();
    });
    poll.start(10);
    QApplication::clipboard()->clear();
    QWidget* viewport = editor->viewport();
    QWindow* window = frame->windowHandle();
    const QPoint at = viewport->mapTo(frame.get(), QPoint(40, 5));
    QTest::mousePress(window, Qt::RightButton, {}, at);
    QTest::mouseRelease(window, Qt::RightButton, {}, at);
    EXPECT_TRUE(WaitFor([&] { return !poll.isActive(); }));
    poll.stop();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("查找所有引用(&F4)"), QStringLiteral("转定义(&F3)"),
                                    QStringLiteral("全文排版(&F2)"), QStringLiteral("撤消(&Z)\tCtrl+Z"),
                                    QStringLiteral("重做(&R)\tCtrl+R"), QStringLiteral("剪切(&T)\tCtrl+X"),
                                    QStringLiteral("复制(&C)\tCtrl+C"), QStringLiteral("粘贴(&P)\tCtrl+V"),
                                    QStringLiteral("删除(&Del)")}));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a = 1\r\n"));
}

} // namespace

namespace {

// The status bar shows where the caret is once the opened script has been formatted: at the end
// of its first line.
TEST_F(EditorTest, StatusBarShowsTheCaretOfTheOpenedScript)
{
    const QString path = File(QStringLiteral("caret.t"), "abc = 1\r\nb = 2\r\n");
    CQDView* view = Open(path);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Editor()->Call(Sci::SCI_GETCURRENTPOS), 7);
    EXPECT_EQ(frame->StatusPane(ID_STATUSBAR_PANE2)->text(), QStringLiteral("行: 1   列: 8"));
    EXPECT_EQ(frame->StatusPane(ID_STATUSBAR_FILESIZE)->text(),
              QStringLiteral("文件大小: %1").arg(view->Editor()->Call(Sci::SCI_GETLENGTH)));
}

} // namespace
