#include "WiredFrameFixture.h"

#include "core/CommandIds.h"
#include "core/ProjectState.h"
#include "editor/ChildFrame.h"
#include "editor/DocManager.h"
#include "editor/FindDialog.h"
#include "editor/QDView.h"
#include "editor/ScintillaWnd.h"
#include "project/RecentFiles.h"
#include "project/StartPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QMdiArea>
#include <QMouseEvent>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

namespace {

class StartPageEndToEnd : public WiredFrameTest {
protected:
    CStartHtmlDia* ShowPage()
    {
        frame->Services().showStartPage();
        const QList<CChildFrame*> pages = CDocManager::Instance()->Documents(DocumentKind::StartPage);
        if (pages.size() != 1)
            return nullptr;
        EXPECT_EQ(pages.first()->windowTitle(), QStringLiteral("示例"));
        return static_cast<CStartView*>(pages.first()->GetView())->Page();
    }
    // The middle of the first place where the page shows `text`, in the browser's viewport.
    static QPoint TextPoint(QTextBrowser* browser, const QString& text)
    {
        const QTextCursor found = browser->document()->find(text);
        EXPECT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor middle(browser->document());
        middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
        return browser->cursorRect(middle).center();
    }
    static bool StartPageOpen() { return !CDocManager::Instance()->Documents(DocumentKind::StartPage).isEmpty(); }
};

TEST_F(StartPageEndToEnd, ClickingARecentProjectOpensItAndClosesThePage)
{
    const QString project = WriteDemoProject("a = 1\r\n");
    AddToRecentFileList(project);
    CStartHtmlDia* page = ShowPage();
    ASSERT_NE(page, nullptr);
    // A second command activates the page instead of opening another.
    ShowPage();
    EXPECT_EQ(CDocManager::Instance()->Documents(DocumentKind::StartPage).size(), 1);

    QTest::mouseClick(page->showWhenStartCheck, Qt::LeftButton, {}, QPoint(6, page->showWhenStartCheck->height() / 2));
    EXPECT_FALSE(g_bStartPageShow.load());
    EXPECT_TRUE(ReadSetting("StartPage", "Show").isEmpty()) << "written only when the page closes";

    QTest::mouseClick(page->browser->viewport(), Qt::LeftButton, {}, TextPoint(page->browser, QStringLiteral("demo")));
    ASSERT_TRUE(quvtest::WaitUntil([&] { return frame->Services().projectFile() == project && !StartPageOpen(); }, quvtest::kEventLimitMs));
    EXPECT_EQ(ReadSetting("StartPage", "Show"), QStringLiteral("False"));
    EXPECT_EQ(ReadSetting("StartPage", "Close"), QStringLiteral("True"));
}

TEST_F(StartPageEndToEnd, HoverSwitchesTabsAndExamplesOpen)
{
    g_bStartPageClose = false;
    CStartHtmlDia* page = ShowPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->browser->document()->toPlainText().contains(QStringLiteral("变量与循环")));
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE)) << "nothing to save on the start page";
    const QPoint tab = TextPoint(page->browser, QStringLiteral("脚本技巧"));
    EXPECT_EQ(page->browser->anchorAt(tab), QStringLiteral("quvstart:tab/1"));
    // The pointer moves over the tab (the test platform's cursor moves reach no widget).
    QWidget* viewport = page->browser->viewport();
    QMouseEvent move(QEvent::MouseMove, tab, viewport->mapToGlobal(tab), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    ASSERT_TRUE(quvtest::WaitUntil([&] { return page->Content().tab == 1; }, quvtest::kEventLimitMs));
    EXPECT_TRUE(page->browser->document()->toPlainText().contains(QStringLiteral("点击与等待")));
    EXPECT_FALSE(page->browser->document()->toPlainText().contains(QStringLiteral("变量与循环")));

    QTest::mouseClick(page->browser->viewport(), Qt::LeftButton, {}, TextPoint(page->browser, QStringLiteral("点击与等待")));
    ASSERT_TRUE(quvtest::WaitUntil([&] { return frame->Services().projectFile().endsWith(QStringLiteral("/tapdemo.quvproj")); }, quvtest::kEventLimitMs))
        << frame->Services().projectFile().toStdString() << " " << quvtest::MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    EXPECT_TRUE(StartPageOpen()) << "the page stays when closing after a load is off";
    ShowPage();
    EXPECT_TRUE(frame->IsCommandEnabled(ID_FILE_SAVE)) << "the example's start script is open behind the page";
    frame->Services().openScriptFile(frame->Services().projectDir() + QStringLiteral("/tapdemo.t"));
    EXPECT_TRUE(frame->IsCommandEnabled(ID_FILE_SAVE));
}

// The page has no text: with it in front, the editor commands are greyed and their keys do
// nothing, F5 starts no debug run, and the find dialog keeps the text of the last search.
TEST_F(StartPageEndToEnd, EditorCommandsAndF5DoNothingOnThePage)
{
    g_bStartPageClose = false;
    ASSERT_TRUE(frame->Services().openProject(WriteDemoProject("key = 1\r\n")));
    const QString demo = g_strProjectDir.get() + "/demo.t";
    ASSERT_TRUE(frame->Services().openScriptFile(demo));
    CScintillaWnd* e = CDocManager::Instance()->FindView(demo, DocumentKind::Script)->Editor();
    e->setFocus();
    ASSERT_TRUE(quvtest::WaitUntil([e] { return e->hasFocus(); }, quvtest::kEventLimitMs));
    e->Call(QsciScintillaBase::SCI_SETSEL, 0, 3);
    QTest::keyClick(e, Qt::Key_F, Qt::ControlModifier);
    CDiaTViewFind* find = FindDialog();
    ASSERT_TRUE(find && find->isVisible());
    auto* findBox = find->findChild<QComboBox*>("findBox");
    ASSERT_EQ(findBox->currentText(), QStringLiteral("key"));

    // 示例 on the ribbon, then a click into the page.
    ClickRibbon(ID_QD_OPENSTARTVIEW);
    const QList<CChildFrame*> pages = CDocManager::Instance()->Documents(DocumentKind::StartPage);
    ASSERT_EQ(pages.size(), 1);
    CStartHtmlDia* page = static_cast<CStartView*>(pages.first()->GetView())->Page();
    QTest::mouseClick(page->browser->viewport(), Qt::LeftButton, {}, QPoint(400, 5));
    EXPECT_TRUE(quvtest::WaitUntil([page] { return page->browser->hasFocus(); }, quvtest::kEventLimitMs));
    ASSERT_EQ(frame->MdiArea()->currentSubWindow(), pages.first());

    for (int id : {ID_EDIT_FIND, ID_EDIT_COPY, ID_EDIT_SELECT_ALL, ID_QD_TYPESETTING, ID_QD_NEW_DEL_BP})
        EXPECT_FALSE(RibbonEnabled(id)) << id;
    EXPECT_FALSE(frame->IsCommandEnabled(ID_STATUSBAR_PANE2));
    KeyToFocus(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(findBox->currentText(), QStringLiteral("key"));

    // Nothing opens from the caret pane or Ctrl+G: any dialog that would is counted and closed.
    QStringList opened;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&opened] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            const auto* label = modal->findChild<QLabel*>("label1089");
            opened << (label ? label->text() : modal->windowTitle());
            modal->reject();
        }
    });
    watch.start(10);
    QTest::mouseClick(frame->StatusPane(ID_STATUSBAR_PANE2), Qt::LeftButton);
    KeyToFocus(Qt::Key_G, Qt::ControlModifier);
    watch.stop();
    EXPECT_TRUE(opened.isEmpty()) << opened.join("|").toStdString();

    // F5 on the page (a project is open) starts nothing: a debug run would be busy at once.
    ASSERT_TRUE(frame->IsCommandEnabled(ID_QD_DEBUGRUN));
    KeyToFocus(Qt::Key_F5);
    EXPECT_FALSE(frame->m_bBusy.load());
    EXPECT_TRUE(page->browser->hasFocus());

    // Back in the script, the commands come back.
    frame->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(CDocManager::Instance()->FindChild(demo, DocumentKind::Script)));
    EXPECT_TRUE(RibbonEnabled(ID_EDIT_FIND));
    EXPECT_TRUE(frame->IsCommandEnabled(ID_STATUSBAR_PANE2));
}

TEST_F(StartPageEndToEnd, StartUpShowsThePageOnlyWhileTheSettingSaysSo)
{
    const struct {
        const char* stored;  // [StartPage] Show as the last run left it
        bool shown;
    } cases[] = {{nullptr, true}, {"True", true}, {"False", false}, {"false", false}};
    for (const auto& c : cases) {
        CDocManager::Instance()->CloseAllDocuments();
        ASSERT_TRUE(quvtest::WaitUntil([] { return !StartPageOpen(); }, quvtest::kEventLimitMs));
        g_bStartPageShow = true;
        if (c.stored)
            WriteSetting(QStringLiteral("StartPage"), QStringLiteral("Show"), QString::fromLatin1(c.stored));
        else
            WriteSetting(QStringLiteral("StartPage"), QStringLiteral("Show"), QString());
        LoadStartPageSettings();
        CQDApp::OpenCommandLine(QString(), frame->Services());
        EXPECT_EQ(StartPageOpen(), c.shown) << (c.stored ? c.stored : "(none)");
    }
}

} // namespace
