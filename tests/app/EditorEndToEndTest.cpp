// The script editor in the program's own wiring: find references lists editor and disk matches
// in the output pane's find list, a double-click goes to one, and go-to-definition and the back
// key move between files; the find dialog searches and replaces over the project's scripts and
// layout files.
#include "WiredFrameFixture.h"
#include "app/AppWiring.h"
#include "core/AppGlobals.h"
#include "core/CommandIds.h"
#include "core/MainFrame.h"
#include "core/ProjectState.h"
#include "core/QDApp.h"
#include "core/Settings.h"
#include "editor/DocManager.h"
#include "editor/FindDialog.h"
#include "editor/QDXmlView.h"
#include "editor/QDView.h"
#include "editor/ScintillaWnd.h"
#include "project/OutputWnd.h"
#include "core/ViewTree.h"
#include "project/ProjectTree.h"

#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace quvtest;

namespace {

using Sci = QsciScintillaBase;

class EditorEndToEndTest : public WiredFrameTest {
protected:
    CQDView* View(const QString& path)
    {
        return qobject_cast<CQDView*>(CDocManager::Instance()->FindView(path, DocumentKind::Script));
    }
    QWidget* ActiveView() const { return frame->MdiArea()->activeSubWindow()->widget(); }
    static void Settle(CScintillaWnd* e)
    {
        e->viewport()->repaint();
        QApplication::processEvents();
    }
    static void PutCaretOn(CScintillaWnd* e, const QByteArray& text)
    {
        e->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(e->Text().indexOf(text) + 1));
        e->setFocus();
        ASSERT_TRUE(WaitUntil([e] { return e->hasFocus(); }, kEventLimitMs));
    }
    // Replaces the text of an editable box as a user does: a click into it, Ctrl+A, the new text.
    static void TypeOver(QComboBox* box, const QString& text)
    {
        QLineEdit* edit = box->lineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    }
    QStringList FindRows()
    {
        auto* output = qobject_cast<COutputWnd*>(frame->Pane(ID_VIEW_OUTPUTWND)->widget());
        QStringList rows;
        for (int i = 0; output && i < output->FindList()->count(); ++i)
            rows << output->FindList()->item(i)->text();
        return rows;
    }
};

TEST_F(EditorEndToEndTest, FindReferencesGoToDefinitionAndBack)
{
    const QString file = WriteDemoProject("function main()\r\n    helper(1)\r\nend\r\n",
                                          {{"lib.t", "\xEF\xBB\xBF-- lib\r\nfunction helper(n)\r\n            return n\r\nend\r\n"},
                                           {"ui.xml", "<a>helper</a>"},
                                           {"sub/deep.t", "helper"}});
    ASSERT_TRUE(frame->Services().openProject(file)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    const QString dir = g_strProjectDir;
    const QString demo = dir + "/demo.t";
    const QString lib = dir + "/lib.t";
    ASSERT_TRUE(frame->Services().openScriptFile(demo));
    CQDView* demoView = View(demo);
    ASSERT_NE(demoView, nullptr);
    CScintillaWnd* e = demoView->Editor();
    // An edit not saved yet is searched as the editor holds it.
    e->Call(Sci::SCI_DOCUMENTEND);
    e->CallText(Sci::SCI_ADDTEXT, 8, "helper()");
    PutCaretOn(e, "helper(1)");

    QTest::keyClick(e, Qt::Key_W, Qt::ControlModifier);
    auto* output = qobject_cast<COutputWnd*>(frame->Pane(ID_VIEW_OUTPUTWND)->widget());
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(WaitUntil([output] { return output->FindList()->count() == 4; }, kEventLimitMs));
    QStringList rows;
    for (int i = 0; i < output->FindList()->count(); ++i)
        rows << output->FindList()->item(i)->text();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("行号:( 2 ) -- helper -- %1").arg(demo),
                                 QStringLiteral("行号:( 4 ) -- helper -- %1").arg(demo),
                                 QStringLiteral("行号:( 2 ) -- helper -- %1").arg(lib),
                                 QStringLiteral("行号:( 1 ) -- helper -- %1").arg(dir + "/ui.xml")}));
    EXPECT_EQ(output->ActiveTab(), COutputWnd::kFindTab);
    EXPECT_FALSE(frame->Pane(ID_VIEW_OUTPUTWND)->isHidden());
    ASSERT_EQ(frame->FindResults().size(), 4);
    EXPECT_EQ(frame->FindResults()[2].start, 17) << "offset after the byte-order mark";

    // A double-click on the disk match opens the file, reformatted on opening (its stored offset
    // is stale then): the word is found again on its line and selected.
    QListWidget* list = output->FindList();
    list->setCurrentRow(2);
    const QRect rect = list->visualItemRect(list->item(2));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    CQDView* libView = View(lib);
    ASSERT_NE(libView, nullptr);
    EXPECT_EQ(ActiveView(), libView);
    CScintillaWnd* le = libView->Editor();
    const long selStart = le->Call(Sci::SCI_GETSELECTIONSTART);
    EXPECT_EQ(le->Call(Sci::SCI_LINEFROMPOSITION, selStart), 1);
    EXPECT_EQ(le->Text().mid(selStart, le->Call(Sci::SCI_GETSELECTIONEND) - selStart), QByteArray("helper"));

    // Alt+G on the call goes to the definition in the other file; Ctrl+Left there comes back.
    frame->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(demoView->parentWidget()));
    PutCaretOn(e, "helper(1)");
    const long callPlace = e->Call(Sci::SCI_GETCURRENTPOS);
    QTest::keyClick(e, Qt::Key_G, Qt::AltModifier);
    EXPECT_EQ(ActiveView(), libView);
    EXPECT_EQ(le->Call(Sci::SCI_LINEFROMPOSITION, le->Call(Sci::SCI_GETCURRENTPOS)), 1);
    le->setFocus();
    ASSERT_TRUE(WaitUntil([le] { return le->hasFocus(); }, kEventLimitMs));
    QTest::keyClick(le, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(ActiveView(), demoView);
    EXPECT_EQ(e->Call(Sci::SCI_LINEFROMPOSITION, e->Call(Sci::SCI_GETCURRENTPOS)),
              e->Call(Sci::SCI_LINEFROMPOSITION, callPlace));

    // F4 lists the references of the word at the caret as well.
    PutCaretOn(e, "main()");
    QTest::keyClick(e, Qt::Key_F4);
    EXPECT_TRUE(WaitUntil([output] { return output->FindList()->count() == 1; }, kEventLimitMs));
    EXPECT_EQ(output->FindList()->item(0)->text(), QStringLiteral("行号:( 1 ) -- main -- %1").arg(demo));
}

TEST_F(EditorEndToEndTest, FindAndReplaceOverTheProjectReachLayoutFiles)
{
    const QString file = WriteDemoProject("key = 1\r\nprint(key)\r\n",
                                          {{"main.twin", "\xEF\xBB\xBF<布局 标题=\"key\">\r\n</布局>\r\n"}});
    ASSERT_TRUE(frame->Services().openProject(file)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    const QString dir = g_strProjectDir;
    const QString demo = dir + "/demo.t";
    const QString twin = dir + "/main.twin";
    ASSERT_TRUE(frame->Services().openScriptFile(demo));
    CQDView* demoView = View(demo);
    ASSERT_NE(demoView, nullptr);
    CScintillaWnd* e = demoView->Editor();
    PutCaretOn(e, "key = 1");
    e->Call(Sci::SCI_SETSEL, 0, 3);

    // Ctrl+F shows the dialog with the selection; Find All over the project lists the script's
    // matches and the layout file's.
    QTest::keyClick(e, Qt::Key_F, Qt::ControlModifier);
    CDiaTViewFind* dialog = FindDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    auto* findBox = dialog->findChild<QComboBox*>("findBox");
    EXPECT_EQ(findBox->currentText(), QStringLiteral("key"));
    dialog->findChild<QComboBox*>("scope")->setCurrentIndex(CDiaTViewFind::CurrentProject);
    QTest::mouseClick(dialog->findChild<QPushButton*>("findAll"), Qt::LeftButton);
    auto* output = qobject_cast<COutputWnd*>(frame->Pane(ID_VIEW_OUTPUTWND)->widget());
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(WaitUntil([output] { return output->FindList()->count() == 3; }, kEventLimitMs));
    QStringList rows;
    for (int i = 0; i < output->FindList()->count(); ++i)
        rows << output->FindList()->item(i)->text();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("行号:( 1 ) -- key = 1 -- %1").arg(demo),
                                 QStringLiteral("行号:( 2 ) -- print(key) -- %1").arg(demo),
                                 QStringLiteral("行号:( 1 ) -- <布局 标题=\"key\"> -- %1").arg(twin)}));

    // A double-click on the layout match opens the layout editor at its line.
    QListWidget* list = output->FindList();
    list->setCurrentRow(2);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    auto* layout = qobject_cast<CQDXmlView*>(CDocManager::Instance()->FindView(twin, DocumentKind::Layout));
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(ActiveView(), layout);
    EXPECT_EQ(layout->Editor()->Call(Sci::SCI_LINEFROMPOSITION, layout->Editor()->Call(Sci::SCI_GETCURRENTPOS)), 0);

    // Replace All over the project replaces exactly the matches and leaves both files unsaved.
    const std::string twinOnDisk = ReadFileBytes(twin);
    findBox->setEditText(QStringLiteral("key"));
    dialog->findChild<QComboBox*>("replaceBox")->setEditText(QStringLiteral("door"));
    QTest::mouseClick(dialog->findChild<QPushButton*>("replaceAll"), Qt::LeftButton);
    EXPECT_EQ(e->Text(), "door = 1\r\nprint(door)\r\n");
    EXPECT_EQ(layout->Editor()->Text(), "<布局 标题=\"door\">\r\n</布局>\r\n");
    EXPECT_EQ(demoView->parentWidget()->windowTitle(), QStringLiteral("demo.t*"));
    EXPECT_EQ(layout->parentWidget()->windowTitle(), QStringLiteral("main.twin*"));
    EXPECT_EQ(ReadFileBytes(twin), twinOnDisk);
    EXPECT_EQ(ReadFileBytes(demo), "\xEF\xBB\xBFkey = 1\r\nprint(key)\r\n");
}

// A Find All over the project that finds nothing still replaces the last search's rows (with
// none) and puts its text at the front of the history, as every other search does.
TEST_F(EditorEndToEndTest, FindAllOverTheProjectWithNoMatchEmptiesTheListAndKeepsTheText)
{
    const QString file = WriteDemoProject("key = 1\r\n");
    ASSERT_TRUE(frame->Services().openProject(file)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    const QString demo = g_strProjectDir.get() + "/demo.t";
    ASSERT_TRUE(frame->Services().openScriptFile(demo));
    CScintillaWnd* e = View(demo)->Editor();
    PutCaretOn(e, "key = 1");
    e->Call(Sci::SCI_SETSEL, 0, 3);
    QTest::keyClick(e, Qt::Key_F, Qt::ControlModifier);
    CDiaTViewFind* dialog = FindDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    auto* scope = dialog->findChild<QComboBox*>("scope");
    scope->setFocus();
    QTest::keyClick(scope, Qt::Key_End);
    ASSERT_EQ(scope->currentText(), QStringLiteral("当前项目"));
    auto* findAll = dialog->findChild<QPushButton*>("findAll");
    QTest::mouseClick(findAll, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([this] { return FindRows().size() == 1; }, kEventLimitMs)) << FindRows().join("|").toStdString();

    auto* findBox = dialog->findChild<QComboBox*>("findBox");
    TypeOver(findBox, QStringLiteral("absent"));
    QTest::mouseClick(findAll, Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([this] { return FindRows().isEmpty(); }, kEventLimitMs)) << FindRows().join("|").toStdString();
    EXPECT_TRUE(frame->FindResults().isEmpty());
    EXPECT_EQ(dialog->FindHistory(), (QStringList{"absent", "key"}));
    EXPECT_EQ(ReadSetting("Found/Replace", "Found[0]"), QStringLiteral("absent"));
    EXPECT_EQ(findBox->currentText(), QStringLiteral("absent"));
}

// 查找/替换 needs an editor to search: greyed with no document, live once a script is open.
TEST_F(EditorEndToEndTest, FindIsGreyedWhileNoEditorIsOpen)
{
    EXPECT_FALSE(RibbonEnabled(ID_EDIT_FIND));
    KeyToFocus(Qt::Key_F, Qt::ControlModifier);
    ASSERT_NE(FindDialog(), nullptr);
    EXPECT_FALSE(FindDialog()->isVisible());

    ASSERT_TRUE(frame->Services().openProject(WriteDemoProject("key = 1\r\n")));
    ASSERT_TRUE(frame->Services().openScriptFile(g_strProjectDir.get() + "/demo.t"));
    ClickRibbon(ID_EDIT_FIND);
    EXPECT_TRUE(FindDialog()->isVisible());

    // The last editor closing greys it again.
    FindDialog()->hide();
    CDocManager::Instance()->CloseAllDocuments();
    ASSERT_TRUE(WaitUntil([this] { return frame->MdiArea()->subWindowList().isEmpty(); }, kEventLimitMs));
    EXPECT_FALSE(RibbonEnabled(ID_EDIT_FIND));
    KeyToFocus(Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(FindDialog()->isVisible());
}

// A project given on the command line opens its start script before the window shows, and the
// tabbed area makes that editor current without activating it: 查找/替换 serves it all the same.
TEST_F(EditorEndToEndTest, FindServesTheScriptOfAProjectOnTheCommandLine)
{
    const QString file = WriteDemoProject("key = 1\r\nkey = 2\r\n");
    // The program's start: the frame is made, the command line opened, then the frame shown.
    frame.reset();
    MakeFrame();
    CQDApp::OpenCommandLine(file, frame->Services());
    ShowFrame();
    ASSERT_EQ(frame->MdiArea()->subWindowList().size(), 1);
    ClickRibbon(ID_EDIT_FIND);
    CDiaTViewFind* dialog = FindDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    TypeOver(dialog->findChild<QComboBox*>("findBox"), QStringLiteral("key"));
    QTest::mouseClick(dialog->findChild<QPushButton*>("findNext"), Qt::LeftButton);
    CScintillaWnd* e = View(g_strProjectDir.get() + "/demo.t")->Editor();
    EXPECT_EQ(e->Call(Sci::SCI_GETSELECTIONSTART), 0);
    EXPECT_EQ(e->Call(Sci::SCI_GETSELECTIONEND), 3);
}

// Ctrl+G in a layout file opens the go-to-line dialog of that editor, with its own wording, also
// when no script is open.
TEST_F(EditorEndToEndTest, CtrlGInALayoutFileOpensItsGoToLineDialog)
{
    const QString file = WriteDemoProject("x = 1\r\n", {{"main.twin", "<布局>\n<按钮>\n</按钮>\n</布局>\n"}});
    ASSERT_TRUE(frame->Services().openProject(file)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    CDocManager::Instance()->CloseAllDocuments();
    const QString twin = g_strProjectDir.get() + "/main.twin";
    auto* layout = qobject_cast<CQDXmlView*>(CDocManager::Instance()->GetXmlView(twin));
    ASSERT_NE(layout, nullptr);
    ASSERT_TRUE(WaitUntil([this] { return frame->MdiArea()->subWindowList().size() == 1; }, kEventLimitMs));
    CScintillaWnd* e = layout->Editor();
    // A click on the third line puts the caret and the focus there.
    const long third = e->Call(Sci::SCI_POSITIONFROMLINE, 2);
    const QPoint line3(static_cast<int>(e->Call(Sci::SCI_POINTXFROMPOSITION, 0, third)) + 2,
                       static_cast<int>(e->Call(Sci::SCI_POINTYFROMPOSITION, 0, third)) + 3);
    QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, line3);
    ASSERT_TRUE(WaitUntil([e] { return e->hasFocus(); }, kEventLimitMs));

    struct Step {
        const char* typed;
        const char* refusal; // the message box, or null when the dialog goes to the line
    };
    const Step steps[] = {{"9", "跳转失败,原因:\n指定行数( 9 )已超出最大行数( 5 )!"}, {"0", "跳转失败,原因:\n指定行数( 0 )已超出最大行数( 5 )!"},
                          {"2", nullptr}};
    QString label;
    QString start;
    bool seen = false;
    const auto answer = OnNextModal([&](QDialog* dialog) {
        seen = true;
        label = dialog->findChild<QLabel*>("label1089")->text();
        auto* edit = dialog->findChild<QLineEdit*>("edit1088");
        start = edit->text();
        for (const Step& step : steps) {
            MessageBoxRecorder::Instance().Clear();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, QString::fromUtf8(step.typed));
            QTest::keyClick(edit, Qt::Key_Return);
            EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                      step.refusal ? QStringList{QString::fromUtf8(step.refusal)} : QStringList{}) << step.typed;
            EXPECT_EQ(dialog->isVisible(), step.refusal != nullptr) << step.typed;
        }
    });
    QTest::keyClick(e, Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(seen);
    EXPECT_EQ(label, QStringLiteral("行号:(1 - 5)"));
    EXPECT_EQ(start, QStringLiteral("3"));
    EXPECT_EQ(e->Call(Sci::SCI_GETCURRENTPOS), e->Call(Sci::SCI_POSITIONFROMLINE, 1));
}

TEST_F(EditorEndToEndTest, DoubleClickOnMainTwinOpensTheLayoutEditor)
{
    const QString file = WriteDemoProject("x = 1\r\n", {{"main.twin", "<布局>\n<按钮>\n</按钮>\n</布局>\n"}});
    ASSERT_TRUE(frame->Services().openProject(file)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    const QString twin = g_strProjectDir.get() + "/main.twin";
    ASSERT_NO_FATAL_FAILURE(DoubleClickInTree(twin));
    auto* layout = qobject_cast<CQDXmlView*>(CDocManager::Instance()->FindView(twin, DocumentKind::Layout));
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(ActiveView(), layout);
    EXPECT_EQ(CDocManager::Instance()->FindView(twin, DocumentKind::Script), nullptr);
    // Opened formatted and written back so, with the byte-order mark.
    EXPECT_EQ(ReadFileBytes(twin), "\xEF\xBB\xBF<布局>\n    <按钮>\n    </按钮>\n</布局>\n");
    EXPECT_EQ(layout->parentWidget()->windowTitle(), QStringLiteral("main.twin"));
}

} // namespace
