// The 文件 menu of the main window as a user opens it: 保存 is greyed with nothing to save, its
// recent-document list follows the projects opened in the session, and a project file that another
// program replaced by a named pipe (or anything else that is no file) is refused at once, from 打开,
// the recent list and the command line alike, leaving the project that is open as it was.
#include "WiredFrameFixture.h"
#include "WindowManagerState.h"

#include "core/AppProfile.h"
#include "core/MessageBox.h"
#include "core/ProjectState.h"
#include "core/ViewTree.h"
#include "editor/ChildFrame.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/ScintillaWnd.h"
#include "project/ProjectTree.h"
#include "project/RecentFiles.h"
#include "project/StartPage.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <cstdio>
#include <sys/stat.h>

using namespace quvtest;

namespace {

class FileMenuEndToEnd : public WiredFrameTest {
protected:
    // Clicks 文件 and points at 最近使用的文档 as a user does; returns the entries it shows, or
    // {"greyed"} when the file menu shows it greyed. Then clicks the entry `choose` (1-based; 0
    // chooses none) and closes what is still open.
    QStringList RecentEntries(int choose)
    {
        QStringList texts;
        OnNextPopup([&](QMenu* fileMenu) {
            QMenu* recent = frame->Ribbon()->RecentFilesMenu();
            if (!recent->menuAction()->isEnabled()) {
                texts << "greyed";
                return;
            }
            const QRect item = fileMenu->actionGeometry(recent->menuAction());
            QTest::mouseMove(fileMenu, item.center() - QPoint(0, 3));
            QTest::mouseMove(fileMenu, item.center());
            QTest::mouseClick(fileMenu, Qt::LeftButton, {}, item.center());
            if (!WaitUntil([recent] { return recent->isVisible(); }, kEventLimitMs))
                return;
            for (QAction* a : recent->actions())
                texts << a->text();
            if (choose > 0 && choose <= recent->actions().size()) {
                const QRect entry = recent->actionGeometry(recent->actions().at(choose - 1));
                QTest::mouseMove(recent, entry.center());
                QTest::mouseClick(recent, Qt::LeftButton, {}, entry.center());
            }
        });
        QTest::mouseClick(frame->Ribbon()->findChild<QToolButton*>(QStringLiteral("applicationButton")), Qt::LeftButton);
        return texts;
    }

    // A copy of the demo project in <temp>/work/<name>, its project file demo.quvproj.
    static QString CopyOfDemo(const QString& name)
    {
        const QString folder = TestTempDir() + "/work/" + name;
        for (const QString& file : {QStringLiteral("/demo.quvproj"), QStringLiteral("/demo/demo.t"), QStringLiteral("/demo/main.twin")})
            WriteFileBytes(folder + file, ReadFileBytes(TestTempDir() + "/work/demo" + file));
        return folder + "/demo.quvproj";
    }

    // What the window shows of the project that is open.
    struct Shown {
        QString projectFile, title, treeRoot;
        bool startScriptOpen = false;
        bool operator==(const Shown&) const = default;
    };
    Shown Now() const
    {
        Shown s;
        s.projectFile = g_bProjectLoaded.load() ? g_strProjectFile.get() : QString();
        s.title = frame->windowTitle();
        auto* tree = qobject_cast<CMyProjectsManagerView*>(frame->Pane(ID_VIEW_PROJFILE)->widget());
        s.treeRoot = tree && tree->Tree()->topLevelItemCount() ? tree->Tree()->topLevelItem(0)->text(0) : QString();
        s.startScriptOpen = CDocManager::Instance()->FindView(g_strStartFilePath.get(), DocumentKind::Script) != nullptr;
        return s;
    }

    // The one message of a project file that is not a file.
    static std::string Refusal(const QString& path, const char* kind)
    {
        return QStringLiteral("项目配置文件出错!\n%1\n不是普通文件,而是%2").arg(path, QString::fromUtf8(kind)).toStdString();
    }
    static std::string Boxes() { return MessageBoxRecorder::Instance().Texts().join(" | ").toStdString(); }
};

// Another program puts a named pipe where a project file was.
void ReplaceByPipe(const QString& path)
{
    QFile::remove(path);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

bool IsPipe(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A new user's first session starts with no recent project: 最近使用的文档 is greyed, and the
// projects opened in the session show there at once, newest first; an entry opens its project.
TEST_F(FileMenuEndToEnd, RecentDocumentsFollowTheProjectsOpenedInTheSession)
{
    // A fresh settings folder holds no recent list; the program starts with it.
    OpenAppProfile()->remove(QStringLiteral("Recent File List"));
    RestartFrame(false);
    ASSERT_TRUE(RecentFiles().isEmpty());
    EXPECT_EQ(RecentEntries(0), QStringList{"greyed"}) << "an empty list is nothing to choose from";

    const QString first = WriteDemoProject("a = 1\r\n");
    ASSERT_TRUE(frame->Services().openProject(first));
    EXPECT_EQ(RecentEntries(0), QStringList{"&1 " + first});

    const QString second = TestTempDir() + "/work/demo2/demo.quvproj";
    ASSERT_TRUE(QDir().mkpath(TestTempDir() + "/work/demo2"));
    for (const QString& name : {QStringLiteral("/demo.quvproj"), QStringLiteral("/demo/demo.t"), QStringLiteral("/demo/main.twin")})
        WriteFileBytes(TestTempDir() + "/work/demo2" + name, ReadFileBytes(TestTempDir() + "/work/demo" + name));
    ASSERT_TRUE(frame->Services().openProject(second));
    EXPECT_EQ(RecentEntries(2), (QStringList{"&1 " + second, "&2 " + first}));
    EXPECT_EQ(g_strProjectFile.get(), first) << "the second entry opens the first project";
}

// 打开 answered with a project file that is a named pipe: the open says so at once instead of
// waiting for a program to write to the pipe, and the project that is open stays as it was.
TEST_F(FileMenuEndToEnd, OpenOfAProjectFileThatIsANamedPipeIsRefusedAtOnce)
{
    const QString demo = WriteDemoProject("a = 1\r\n");
    ASSERT_TRUE(frame->Services().openProject(demo));
    const Shown before = Now();
    ASSERT_TRUE(before.startScriptOpen);
    const QString pipe = CopyOfDemo("other");
    ReplaceByPipe(pipe);
    MessageBoxRecorder::Instance().Clear();

    EXPECT_TRUE(ReturnsWithoutAWriter(pipe, [&] {
        const auto answer = OnNextModal([&](QDialog* d) {
            auto* files = qobject_cast<QFileDialog*>(d);
            ASSERT_TRUE(files);
            EXPECT_EQ(files->windowTitle(), QStringLiteral("查找项目文件(.quvproj)"));
            ChooseInFileDialog(files, pipe);
        });
        ClickRibbon(ID_FILE_OPEN);
    }));
    EXPECT_EQ(Boxes(), Refusal(pipe, "命名管道"));
    EXPECT_EQ(Now(), before);
    EXPECT_TRUE(IsPipe(pipe)) << "nothing was put in the pipe's place";
}

// A recent project whose file became a named pipe: choosing it from 最近使用的文档 is refused at
// once, the open project stays, and the entry leaves the list as any that no longer opens.
TEST_F(FileMenuEndToEnd, ARecentProjectWhoseFileBecameANamedPipeIsRefusedAtOnce)
{
    const QString demo = WriteDemoProject("a = 1\r\n");
    const QString other = CopyOfDemo("other");
    ASSERT_TRUE(frame->Services().openProject(other));
    ASSERT_TRUE(frame->Services().openProject(demo));
    ASSERT_EQ(RecentFiles(), (QStringList{demo, other}));
    const Shown before = Now();
    ReplaceByPipe(other);
    MessageBoxRecorder::Instance().Clear();

    QStringList entries;
    EXPECT_TRUE(ReturnsWithoutAWriter(other, [&] { entries = RecentEntries(2); }));
    EXPECT_EQ(entries, (QStringList{"&1 " + demo, "&2 " + other}));
    EXPECT_EQ(Boxes(), Refusal(other, "命名管道"));
    EXPECT_EQ(Now(), before);
    EXPECT_EQ(RecentFiles(), QStringList{demo});
    EXPECT_TRUE(IsPipe(other));
}

// A project file named on the command line that is a named pipe, a folder or a socket: start-up
// says so at once and goes on without a project; nothing takes the entry's place.
TEST_F(FileMenuEndToEnd, AProjectOnTheCommandLineThatIsNoFileIsRefusedAtOnce)
{
    const QStringList odd = MakeNonRegularFiles(TestTempDir() + "/odd");
    const std::pair<const char*, const char*> kinds[] = {{"pipe", "命名管道"}, {"folder", "文件夹"}, {"socket", "套接字"}};
    ASSERT_EQ(odd.size(), 3);
    const QString pipe = odd[0].chopped(4) + ".quvproj";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kinds[i].first);
        const QString path = odd[i].chopped(4) + ".quvproj";
        ASSERT_EQ(std::rename(QFile::encodeName(odd[i]).constData(), QFile::encodeName(path).constData()), 0);
        RestartFrame(false);
        const Shown before = Now();
        ASSERT_TRUE(before.projectFile.isEmpty());
        MessageBoxRecorder::Instance().Clear();
        EXPECT_TRUE(ReturnsWithoutAWriter(pipe, [&] { CQDApp::OpenCommandLine(path, frame->Services()); }));
        EXPECT_EQ(Boxes(), Refusal(path, kinds[i].second));
        EXPECT_EQ(Now(), before);
        EXPECT_FALSE(QFileInfo(path).isFile());
    }
}

// A project whose source folder holds a named pipe named like a script opens at once: the project
// tree lists the entry without reading it (its symbols, its digest).
TEST_F(FileMenuEndToEnd, APipeNamedLikeAScriptInTheProjectDoesNotHoldItsOpening)
{
    const QString demo = WriteDemoProject("a = 1\r\n");
    const QString pipe = TestTempDir() + "/work/demo/demo/lib.t";
    ReplaceByPipe(pipe);
    MessageBoxRecorder::Instance().Clear();
    bool opened = false;
    EXPECT_TRUE(ReturnsWithoutAWriter(pipe, [&] { opened = frame->Services().openProject(demo); }));
    EXPECT_TRUE(opened);
    EXPECT_EQ(Boxes(), "");
    auto* tree = qobject_cast<CMyProjectsManagerView*>(frame->Pane(ID_VIEW_PROJFILE)->widget());
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->FindItemByPath(pipe));
    EXPECT_TRUE(IsPipe(pipe));
}

// 文件 → 关闭 as a user reaches it under a window manager, with clicks through the X server: with a
// document window open, however it came (a project on the command line or the start page, opened
// at start-up before the main window shows; a project opened in the running window), 关闭 is
// enabled while the file menu is open and closes that window as its tab's close button does: an
// edited script asks whether to save it first, and 取消 keeps it with its edits.
QUV_TEST_NEEDS(FileMenuEndToEnd, CloseInTheFileMenuClosesTheDocumentWindowWithAWindowManager,
               "needs a display with a window manager, and xdotool", [] { return wmtest::Framed() && HasTool("xdotool"); });
TEST_F(FileMenuEndToEnd, CloseInTheFileMenuClosesTheDocumentWindowWithAWindowManager)
{
    if (!wmtest::Framed() || !HasTool("xdotool"))
        GTEST_SKIP() << "needs a display with a window manager, and xdotool";
    enum class Opened { ProjectOnTheCommandLine, StartPageAtStart, ProjectInTheRunningWindow };
    const struct {
        Opened opened;
        int answer; // to the save question of an edited script; 0: not edited, no question
        bool closes;
    } cases[] = {
        {Opened::ProjectOnTheCommandLine, 0, true},
        {Opened::ProjectOnTheCommandLine, IDNO, true},
        {Opened::ProjectOnTheCommandLine, IDCANCEL, false},
        {Opened::StartPageAtStart, 0, true},
        {Opened::ProjectInTheRunningWindow, IDYES, true},
    };
    const bool startPageShown = g_bStartPageShow.load();
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        const QString project = WriteDemoProject("a = 1\r\n");
        const QString script = QFileInfo(project).path() + "/demo/demo.t";
        // Start-up as main runs it: the frame made, the command line opened, the frame shown.
        StopDevicePoll();
        frame.reset();
        ASSERT_NO_FATAL_FAILURE(MakeFrame());
        g_bStartPageShow = c.opened == Opened::StartPageAtStart;
        CQDApp::OpenCommandLine(c.opened == Opened::ProjectOnTheCommandLine ? project : QString(), frame->Services());
        g_bStartPageShow = startPageShown;
        ASSERT_NO_FATAL_FAILURE(ShowFrame());
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        if (c.opened == Opened::ProjectInTheRunningWindow)
            ASSERT_TRUE(frame->Services().openProject(project));
        ASSERT_EQ(frame->MdiArea()->subWindowList().size(), 1);
        const QPointer<QMdiSubWindow> window = frame->MdiArea()->subWindowList().first();

        CScintillaWnd* editor = nullptr;
        if (c.answer) {
            CEditorView* view = CDocManager::Instance()->FindView(script, DocumentKind::Script);
            ASSERT_TRUE(view);
            editor = view->Editor();
            editor->WaitForWriteBack();
            ASSERT_TRUE(wmtest::ClickThroughServer(editor->viewport(), QPoint(5, 5)));
            ASSERT_TRUE(WaitUntil([editor] { return editor->hasFocus(); }, kEventLimitMs));
            QTest::keyClicks(editor, "x = 3");
            ASSERT_TRUE(editor->HasUnsavedEdits());
        }
        const std::string before = ReadFileBytes(script);
        MessageBoxRecorder::Instance().Clear();
        if (c.answer)
            MessageBoxRecorder::Instance().QueueAnswer(c.answer);

        // 文件 clicked; in the open menu the frame's commands are brought up to date as its update
        // timer does, and 关闭 is clicked when it is enabled.
        bool enabled = false;
        bool menuDone = false;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            watch.stop();
            frame->UpdateCommandUi();
            QAction* close = nullptr;
            for (QAction* a : menu->actions())
                if (a->data().toInt() == ID_FILE_CLOSE)
                    close = a;
            enabled = close && close->isEnabled();
            if (enabled && wmtest::ClickThroughServer(menu, menu->actionGeometry(close).center()))
                WaitUntil([menu] { return !menu->isVisible(); }, kEventLimitMs);
            if (menu->isVisible())
                QTest::keyClick(menu, Qt::Key_Escape);
            menuDone = true;
        });
        watch.start();
        QToolButton* file = frame->Ribbon()->findChild<QToolButton*>(QStringLiteral("applicationButton"));
        ASSERT_TRUE(file);
        ASSERT_TRUE(wmtest::ClickThroughServer(file, file->rect().center()));
        ASSERT_TRUE(WaitUntil([&] { return menuDone; }, kEventLimitMs));
        EXPECT_TRUE(enabled) << "关闭 is greyed in the open file menu";
        if (!enabled)
            continue;

        const QStringList asked = c.answer ? QStringList{QStringLiteral("是否保存对 %1 的修改?").arg(script)} : QStringList{};
        EXPECT_TRUE(WaitUntil([&] { return !window == c.closes && MessageBoxRecorder::Instance().Texts() == asked; }, kEventLimitMs))
            << Boxes();
        EXPECT_EQ(frame->MdiArea()->subWindowList().isEmpty(), c.closes);
        if (c.answer == IDYES)
            EXPECT_NE(ReadFileBytes(script).find("x = 3"), std::string::npos);
        else
            EXPECT_EQ(ReadFileBytes(script), before);
        if (!c.closes && window) {
            // The window stays, with the edits.
            EXPECT_TRUE(editor->HasUnsavedEdits());
            EXPECT_TRUE(editor->Text().contains("x = 3"));
        }
    }
}

// 保存 (in the file menu, on the quick-access bar and in the 视图 panel) and Ctrl+S save every
// script and layout editor. With none open there is nothing to save and 保存 is greyed (the start
// page is no editor); with one open it is enabled whichever window is in front, and Ctrl+S pressed
// in the project pane or on the start page writes the editor's edits.
TEST_F(FileMenuEndToEnd, SaveIsGreyedWithNoEditorAndSavesFromAnyWindowWithOne)
{
    enum class Open { Nothing, StartPage, Script, Layout, StartPageInFrontOfAScript, LastEditorClosed };
    const struct {
        Open open;
        const char* name;
        bool enabled;
    } cases[] = {
        {Open::Nothing, "no document", false},
        {Open::StartPage, "the start page alone", false},
        {Open::Script, "a script", true},
        {Open::Layout, "a layout file", true},
        {Open::StartPageInFrontOfAScript, "the start page in front of a script", true},
        {Open::LastEditorClosed, "the last editor closed again", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RestartFrame(false);
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        const QString project = WriteDemoProject("a = 1\r\n");
        const QString script = QFileInfo(project).path() + "/demo/demo.t";
        const QString layout = QFileInfo(project).path() + "/demo/main.twin";
        CDocManager* docs = CDocManager::Instance();
        CEditorView* edited = nullptr;
        QString file;
        if (c.open == Open::StartPage) {
            frame->Services().showStartPage();
        } else if (c.open == Open::Layout) {
            ASSERT_TRUE(frame->Services().openProject(project));
            docs->CloseAllDocuments();
            edited = docs->GetXmlView(layout);
            file = layout;
        } else if (c.open != Open::Nothing) {
            ASSERT_TRUE(frame->Services().openProject(project));
            edited = docs->FindView(script, DocumentKind::Script);
            file = script;
        }
        if (c.open == Open::LastEditorClosed) {
            // Opening the script started the write-back of its mark on a worker; the closed editor
            // waits for it when it goes. Only then does the file hold what it keeps: the window
            // leaves the list at once, the editor goes with the deferred deletion.
            ASSERT_TRUE(edited);
            const QPointer<CScintillaWnd> closing = edited->Editor();
            ASSERT_NO_FATAL_FAILURE(ClickCloseButton(docs->FindChild(script, DocumentKind::Script)));
            ASSERT_TRUE(WaitUntil([&] { return frame->MdiArea()->subWindowList().isEmpty() && !closing; }, kEventLimitMs));
            edited = nullptr;
        }
        if (edited) {
            // A click into the editor and a few keys.
            CScintillaWnd* editor = edited->Editor();
            editor->WaitForWriteBack();
            QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
            ASSERT_TRUE(WaitUntil([editor] { return editor->hasFocus(); }, kEventLimitMs));
            QTest::keyClicks(editor, "qq");
            ASSERT_TRUE(editor->HasUnsavedEdits());
        }
        const std::string before = file.isEmpty() ? std::string() : ReadFileBytes(file);
        MessageBoxRecorder::Instance().Clear();

        // Another window in front: the start page, or the project pane clicked into.
        if (c.open == Open::StartPageInFrontOfAScript) {
            frame->Services().showStartPage();
            QTextBrowser* page = static_cast<CStartView*>(frame->ActiveDocumentWindow())->Page()->browser;
            QTest::mouseClick(page->viewport(), Qt::LeftButton, {}, QPoint(400, 5));
            ASSERT_TRUE(WaitUntil([page] { return page->hasFocus(); }, kEventLimitMs));
        } else {
            auto* tree = qobject_cast<CMyProjectsManagerView*>(frame->Pane(ID_VIEW_PROJFILE)->widget());
            ASSERT_TRUE(tree);
            frame->Pane(ID_VIEW_PROJFILE)->show();
            frame->Pane(ID_VIEW_PROJFILE)->raise();
            QWidget* viewport = tree->Tree()->viewport();
            ASSERT_TRUE(WaitUntil([viewport] { return viewport->isVisible(); }, kEventLimitMs));
            QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(5, viewport->height() - 5));
            ASSERT_TRUE(WaitUntil([tree] { return tree->Tree()->hasFocus(); }, kEventLimitMs));
        }

        frame->UpdateCommandUi();
        QList<bool> shown;
        for (QAction* a : frame->Ribbon()->Actions(ID_FILE_SAVE))
            shown << a->isEnabled();
        EXPECT_EQ(shown, QList<bool>(3, c.enabled)) << "the file menu, the quick-access bar and the 视图 panel";

        KeyToFocus(Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(Boxes(), "");
        if (edited) {
            EXPECT_NE(ReadFileBytes(file).find("qq"), std::string::npos) << "Ctrl+S saved the edits";
            EXPECT_FALSE(edited->Editor()->HasUnsavedEdits());
        } else if (!file.isEmpty()) {
            EXPECT_EQ(ReadFileBytes(file), before);
        }
    }
}
} // namespace
