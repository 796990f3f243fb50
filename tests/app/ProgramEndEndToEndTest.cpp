// The program's end while a dialog whose answer starts work is up, in the main window as the
// program wires itself: 项目备份's remark dialog with a remark typed, the questions before a restore,
// the question before a backup is deleted, and 生成's version dialog with a version typed. A
// terminate signal (logout) reaches the program's own handler while the dialog is up: every event
// loop returns, the code after the dialog runs on, and then the program's end as main runs it. The
// window manager's close of the dialog is the user's cancel. Either way nothing is done: no backup,
// no restore, no deletion, no build.
#include "WiredFrameFixture.h"
#include "app/TerminateSignals.h"
#include "core/CommandIds.h"
#include "core/DialogRun.h"
#include "core/MessageBox.h"
#include "core/ProjectFile.h"
#include "core/ProjectState.h"
#include "core/QDApp.h"
#include "core/StartupLoading.h"
#include "device/ApkDialogs.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/ScintillaWnd.h"
#include "online/LoginToken.h"
#include "platform/Workers.h"
#include "project/AddBakInfoDlg.h"
#include "project/BackupManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <csignal>
#include <functional>
#include <unistd.h>

using namespace quvtest;

namespace {

constexpr int kWaitMs = kWorkLimitMs;

enum class Ending {
    TerminateSignal,    // SIGTERM to the program (a logout) while the dialog is up
    WindowManagerClose, // the close the window manager sends to the dialog's window
};

class ProgramEndEndToEnd;

// A dialog whose answer starts work, and how the user reaches it.
struct DialogCase {
    const char* name;
    bool build; // 生成: the compiler and a login are needed
    // What comes before (a backup to restore or delete, edits not saved), before the listing is taken.
    std::function<void(ProgramEndEndToEnd&)> prepare;
    // The user's steps up to the dialog, run in the main loop; they return once the dialog is gone.
    std::function<void(ProgramEndEndToEnd&)> open;
    // Whether the window in front is the dialog.
    std::function<bool(QWidget*)> isDialog;
    // What the user enters in it before the end comes (nothing for a question).
    std::function<void(QWidget*)> fill;
    // What else shows that nothing was done.
    std::function<void(ProgramEndEndToEnd&)> check;
};

void PrintTo(const DialogCase& c, std::ostream* os)
{
    *os << c.name;
}

void PrintTo(Ending e, std::ostream* os)
{
    *os << (e == Ending::TerminateSignal ? "terminate signal" : "window manager's close");
}

bool IsBoxStartingWith(QWidget* w, const char* text)
{
    auto* box = qobject_cast<QMessageBox*>(w);
    return box && box->text().startsWith(QString::fromUtf8(text));
}

class ProgramEndEndToEnd : public WiredFrameTest, public ::testing::WithParamInterface<std::tuple<DialogCase, Ending>> {
public:
    using WiredFrameTest::ClickRibbon;
    using WiredFrameTest::frame;

    void SetUp() override
    {
        if (std::get<0>(GetParam()).build)
            QUV_SKIP_WITHOUT_TOOL("luac5.4");
        WiredFrameTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(InitBackupFolders());
        QObject::connect(frame.get(), &CMainFrame::outputLine, frame.get(), [this](const QString& text, bool) { output << text; });
        projectFile = WriteDemoProject("\xEF\xBB\xBF" "count = 1\r\n");
        ASSERT_TRUE(frame->Services().openProject(projectFile)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
        project = CurrentProject()->projectFolder;
        script = CurrentProject()->startFilePath;
    }
    void TearDown() override
    {
        SetLoginToken(QString());
        SetMessageBoxHook([](const QString& text, const QString& caption, unsigned type) {
            return MessageBoxRecorder::Instance().Answer(text, caption, type);
        });
        WiredFrameTest::TearDown();
    }

    // 项目备份 from the ribbon, the remark dialog confirmed with its button.
    void BackUp()
    {
        const auto answer = OnNextModal([](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>("ok"), Qt::LeftButton); });
        ClickRibbon(ID_QD_REAL_BAK);
        ASSERT_TRUE(output.contains("项目 demo 备份成功！")) << output.join("|").toStdString();
    }
    // 备份管理 from the ribbon, `command` (还原 or 删除) in the context menu of the first backup,
    // the folder picker of a restore answered with the folder that holds the project; then Esc.
    void ManageFirstBackup(const QString& command)
    {
        const auto picker = OnNextModal([this](QDialog* d) { ChooseInFileDialog(qobject_cast<QFileDialog*>(d), QFileInfo(project).path()); },
                                        [](const QDialog* d) { return qobject_cast<const QFileDialog*>(d) != nullptr; });
        const auto manage = OnNextModal(
            [&command](QDialog* d) {
                ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
                QTreeWidget* list = static_cast<CMyBakManagerPage*>(d)->m_pManualPage->List();
                ASSERT_GE(list->topLevelItemCount(), 1);
                const QRect r = list->visualItemRect(list->topLevelItem(0));
                const QPoint cell(list->header()->sectionViewportPosition(1) + 10, r.center().y());
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell);
                QContextMenuEvent e(QContextMenuEvent::Mouse, cell, list->viewport()->mapToGlobal(cell));
                QApplication::sendEvent(list->viewport(), &e);
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_TRUE(menu);
                for (QAction* a : menu->actions())
                    if (a->text() == command)
                        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                QTest::keyClick(d, Qt::Key_Escape);
            },
            [](const QDialog* d) { return qobject_cast<const CMyBakManagerPage*>(d) != nullptr; });
        ClickRibbon(ID_QD_BAKMANAGER);
    }
    // What the program's folders hold: the project, its scripts, the backups.
    std::string Listing() const
    {
        QStringList folders{QFileInfo(project).path(), project, project + "/demo", g_strBakAndroidDir};
        for (const QString& backup : QDir(g_strBakAndroidDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            folders << g_strBakAndroidDir + "/" + backup + "/demo";
        return FolderListing(folders);
    }
    CScintillaWnd* ScriptEditor() const
    {
        CEditorView* view = CDocManager::Instance()->FindView(script, DocumentKind::Script);
        return view ? view->Editor() : nullptr;
    }

    QString projectFile, project, script;
    QStringList output;
};

// Ends the dialog when it is up (filled first), once.
class DialogEnder {
public:
    DialogEnder(const DialogCase& c, Ending ending)
    {
        poll_.setInterval(10);
        QObject::connect(&poll_, &QTimer::timeout, [this, c, ending] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !c.isDialog(w) || !w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed())
                return;
            poll_.stop();
            reached = true;
            if (c.fill)
                c.fill(w);
            if (ending == Ending::TerminateSignal) {
                ::kill(::getpid(), SIGTERM); // taken by the program's handler in the event loop
            } else {
                QCloseEvent close;
                QApplication::sendEvent(w->windowHandle(), &close);
            }
        });
        poll_.start();
    }
    bool reached = false;

private:
    QTimer poll_;
};

const DialogCase kCases[] = {
    {"BackupRemark", false, {},
     [](ProgramEndEndToEnd& t) { t.ClickRibbon(ID_QD_REAL_BAK); },
     [](QWidget* w) { return qobject_cast<CQDAddBakInfo*>(w) != nullptr; },
     [](QWidget* w) {
         QInputMethodEvent commit;
         commit.setCommitString("发布前");
         QApplication::sendEvent(w->findChild<QLineEdit*>("remark"), &commit);
     },
     [](ProgramEndEndToEnd& t) { EXPECT_FALSE(t.output.join("|").contains("备份成功")) << t.output.join("|").toStdString(); }},
    {"RestoreOverTheProject", false,
     [](ProgramEndEndToEnd& t) {
         t.BackUp();
         WriteFileBytes(t.script, "\xEF\xBB\xBF" "count = 2\r\n"); // changed after the backup
     },
     [](ProgramEndEndToEnd& t) { t.ManageFirstBackup("还原"); },
     [](QWidget* w) { return IsBoxStartingWith(w, "存在同名工程 demo"); }, {}, {}},
    {"RestoreOverEditsNotSaved", false,
     [](ProgramEndEndToEnd& t) {
         t.BackUp();
         ASSERT_TRUE(t.frame->Services().openScriptFile(t.script));
         CScintillaWnd* editor = t.ScriptEditor();
         ASSERT_TRUE(editor);
         editor->setFocus();
         QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
         QTest::keyClicks(editor, "--7777");
         ASSERT_TRUE(editor->HasUnsavedEdits());
     },
     [](ProgramEndEndToEnd& t) {
         // The overwrite question is answered 确定; the one about the edits not saved is up at the end.
         const auto overwrite = OnNextModal(
             [](QDialog* d) { QTest::mouseClick(static_cast<QMessageBox*>(d)->button(QMessageBox::Ok), Qt::LeftButton); },
             [](const QDialog* d) { return IsBoxStartingWith(const_cast<QDialog*>(d), "存在同名工程 demo"); });
         t.ManageFirstBackup("还原");
     },
     [](QWidget* w) { return IsBoxStartingWith(w, "以下文件有未保存的修改"); }, {},
     [](ProgramEndEndToEnd& t) {
         CScintillaWnd* editor = t.ScriptEditor();
         ASSERT_TRUE(editor);
         EXPECT_TRUE(editor->Text().contains("7777"));
         EXPECT_TRUE(editor->HasUnsavedEdits());
     }},
    {"DeleteBackup", false, [](ProgramEndEndToEnd& t) { t.BackUp(); },
     [](ProgramEndEndToEnd& t) { t.ManageFirstBackup("删除"); },
     [](QWidget* w) { return IsBoxStartingWith(w, "确定要删除备份项目 demo"); }, {}, {}},
    {"PackageBuildVersion", true,
     [](ProgramEndEndToEnd&) { SetLoginToken("build-token-0123456789abcdef"); },
     [](ProgramEndEndToEnd& t) {
         t.ClickRibbon(ID_QD_BUILD);
         // The version dialog comes from the build's worker: the command has returned before it.
         ASSERT_TRUE(WaitUntil([&t] { return !t.frame->m_bBusy.load() || ProgramEndBegun(); }, kWaitMs));
     },
     [](QWidget* w) { return qobject_cast<ConfirmVer*>(w) != nullptr; },
     [](QWidget* w) {
         auto* dlg = static_cast<ConfirmVer*>(w);
         dlg->VersionEdit()->selectAll();
         QTest::keyClicks(dlg->VersionEdit(), "9.9");
     },
     [](ProgramEndEndToEnd& t) {
         EXPECT_EQ(ReadProjectFileValue(t.projectFile, "ProjInfo", "Version"), QString());
         EXPECT_FALSE(t.output.join("|").contains("APK版本号")) << t.output.join("|").toStdString();
     }},
};

} // namespace

TEST_P(ProgramEndEndToEnd, NothingIsDone)
{
    const auto& [c, ending] = GetParam();
    if (c.prepare)
        c.prepare(*this);
    ASSERT_FALSE(HasFatalFailure());
    const std::string before = Listing();
    // The real boxes, not the tests' answers.
    SetMessageBoxHook(nullptr);
    QuitOnTerminateSignals(*qApp);

    DialogEnder ender(c, ending);
    bool returned = false;
    // The user's steps run from the main loop, as the program runs a command.
    QTimer::singleShot(0, frame.get(), [&] {
        c.open(*this);
        returned = true;
        if (ending == Ending::WindowManagerClose)
            QCoreApplication::exit(0); // the test's main loop ends: the program goes on
    });
    // Only so that a dialog nothing ends cannot hang the test.
    bool loopEnded = true;
    QTimer::singleShot(kWaitMs, qApp, [&loopEnded] {
        loopEnded = false;
        for (QWidget* w = QApplication::activeModalWidget(); w; w = QApplication::activeModalWidget())
            w->close();
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    ASSERT_TRUE(loopEnded);
    EXPECT_TRUE(ender.reached) << "the dialog never came";
    EXPECT_TRUE(returned);
    if (ending == Ending::TerminateSignal) {
        EXPECT_TRUE(ProgramEndBegun());
        // The rest of the program's end, as main runs it.
        CQDApp::Shutdown(hooks, 0);
        EXPECT_EQ(FinishProgram(3, kWorkerJoinLimitMs), 3);
    } else {
        EXPECT_FALSE(ProgramEndBegun());
        // A build's worker ends once the dialog is closed.
        EXPECT_TRUE(WaitUntil([&] { return !frame->m_bBusy.load(); }, kWaitMs));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(Listing(), before);
    if (c.check)
        c.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ProgramEndEndToEnd, ::testing::Combine(::testing::ValuesIn(kCases),
                                                                        ::testing::Values(Ending::TerminateSignal, Ending::WindowManagerClose)),
                         [](const ::testing::TestParamInfo<std::tuple<DialogCase, Ending>>& info) {
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) == Ending::TerminateSignal ? "EndedByTheProgramsEnd"
                                                                                          : "ClosedByTheWindowManager");
                         });
