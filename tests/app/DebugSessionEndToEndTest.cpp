// A debug session in the program's own wiring against a simulated phone reached through the real
// debug bridge: F9 sets a breakpoint, F5 runs to it, and a phone that dies while the script is
// paused ends the session as Shift+F5 does, with one row saying the connection was lost. While
// the session holds the project, 还原 of a backup is refused. A script renamed in the project pane
// keeps its breakpoints.
#include "PhoneDebugFixture.h"
#include "core/BreakpointTable.h"
#include "core/CommandIds.h"
#include "core/MessageBox.h"
#include "core/QDApp.h"
#include "core/StartupLoading.h"
#include "editor/DocManager.h"
#include "editor/QDView.h"
#include "editor/ScintillaWnd.h"
#include "platform/Workers.h"
#include "project/ProjectTree.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

using namespace quvtest;

namespace {

using Sci = QsciScintillaBase;

constexpr int kDebugLineMarkerBit = 1 << 2;
constexpr int kWaitMs = kWorkLimitMs;
const QString kLostRow = QStringLiteral(">与设备的连接已断开，已退出调试。");

class DebugSessionEndToEnd : public PhoneDebugTest {
protected:
    void SetUp() override
    {
        PhoneDebugTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        QObject::connect(frame.get(), &CMainFrame::outputLine, frame.get(),
                         [this](const QString& text, bool) { output << text; });
        const QString project = WriteDemoProject("local count = 7\r\ncount = count + 1\r\ntraceprint(count)\r\n");
        ASSERT_TRUE(frame->Services().openProject(project)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
        script_ = g_strProjectDir.get() + QStringLiteral("/demo.t");
        // As the local trial starts it: the phone finds the project's scripts from the breakpoints.
        StartPhone();
    }

    bool ArrowShown(const QString& script)
    {
        CEditorView* view = CDocManager::Instance()->FindView(script, DocumentKind::Script);
        if (!view)
            return false;
        const int count = static_cast<int>(view->Editor()->Call(Sci::SCI_GETLINECOUNT));
        for (int i = 0; i < count; ++i)
            if (view->Editor()->Call(Sci::SCI_MARKERGET, static_cast<unsigned long>(i)) & kDebugLineMarkerBit)
                return true;
        return false;
    }
    // F5 and the wait for the stop at the breakpoint on a line of the start script, or of `script`.
    bool RunToPause(int line, QString script = {})
    {
        if (script.isEmpty())
            script = script_;
        KeyToFocus(Qt::Key_F5);
        const QString row = QStringLiteral("程序暂停在 %1 行 \t文件:%2").arg(line).arg(script);
        return WaitUntil([&] { return output.contains(row) && frame->m_bPaused && ArrowShown(script); }, kWaitMs);
    }
    std::string Rows() const { return output.join('\n').toStdString(); }
    // The breakpoint table as "file key:line" rows.
    QStringList Breakpoints() const
    {
        QStringList rows;
        for (const BreakpointRecord& r : frame->BreakpointRecords())
            rows << QStringLiteral("%1:%2").arg(r.file).arg(r.line);
        return rows;
    }

    QStringList output;
    QString script_;
};

TEST_F(DebugSessionEndToEnd, APhoneThatDiesWhilePausedEndsTheSessionWithOneRow)
{
    ToggleBreakpoint(script_, 2);
    if (HasFatalFailure())
        return;

    // Shift+F5 closes the channel from this side: that is no lost connection.
    ASSERT_TRUE(RunToPause(2)) << Rows();
    KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
    ASSERT_TRUE(WaitUntil([&] { return output.contains(">停止调试"); }, kWaitMs)) << Rows();
    ASSERT_TRUE(phone_->WaitForJournal("debug script ended"));
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();

    // Paused again, the phone dies.
    output.clear();
    ASSERT_TRUE(RunToPause(2)) << Rows();
    EXPECT_TRUE(RibbonEnabled(ID_QD_DEBUGPRO));
    EXPECT_FALSE(RibbonEnabled(ID_QD_DEBUGRUN));
    phone_.reset();

    // The session ends as a stop does, said once, without a message box.
    ASSERT_TRUE(WaitUntil([&] { return output.contains(kLostRow); }, kWaitMs)) << Rows();
    EXPECT_FALSE(frame->m_bDebugging);
    EXPECT_FALSE(frame->m_bBusy);
    EXPECT_FALSE(frame->m_bPaused);
    EXPECT_FALSE(ArrowShown(script_));
    EXPECT_FALSE(TheDebugChannel().IsOpen());
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    // Stepping and stopping are greyed; compiling and running are offered again.
    EXPECT_FALSE(RibbonEnabled(ID_QD_DEBUGPRO));
    EXPECT_FALSE(RibbonEnabled(ID_QD_DEBUGSTEP));
    EXPECT_FALSE(RibbonEnabled(ID_QD_DEBUGSTOP));
    EXPECT_TRUE(RibbonEnabled(ID_QD_DEBUGRUN));
    EXPECT_TRUE(RibbonEnabled(ID_QD_COMPILE));

    // The keys of the ended session do nothing: no second row, no box about the dead phone.
    KeyToFocus(Qt::Key_F7);
    KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(output.count(kLostRow), 1) << Rows();
    EXPECT_FALSE(output.contains(">停止调试")) << Rows();
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
}

// A restore puts the project folder aside and back: while a debug run works on it (paused at a
// breakpoint), 还原 is refused with the busy message before any folder is asked for.
TEST_F(DebugSessionEndToEnd, ARestoreIsRefusedWhileTheDebugRunIsUnderWay)
{
    ToggleBreakpoint(script_, 2);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(InitBackupFolders());
    const auto answer = OnNextModal([](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>("ok"), Qt::LeftButton); });
    ClickRibbon(ID_QD_REAL_BAK);
    ASSERT_TRUE(output.contains("项目 demo 备份成功！")) << Rows();
    ASSERT_TRUE(RunToPause(2)) << Rows();

    MessageBoxRecorder::Instance().Clear();
    EXPECT_EQ(RestoreFirstBackupCancellingThePicker(), 0) << "the restore asked for a folder";
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{"正在调试中,先等待调试结束"});
    EXPECT_TRUE(frame->m_bPaused);

    KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_TRUE(WaitUntil([&] { return output.contains(">停止调试"); }, kWaitMs)) << Rows();
}

// A script renamed in the project pane takes its breakpoints along: F5 stops at them under the new
// name, and the table the phone gets holds that one entry, none for the name that is gone. Deleted
// in the pane, the script takes its breakpoints with it.
TEST_F(DebugSessionEndToEnd, AScriptsBreakpointsFollowItsRenameAndGoWithIt)
{
    const QString util = g_strProjectDir.get() + QStringLiteral("/util.t");
    const QString helper = g_strProjectDir.get() + QStringLiteral("/helper.t");
    // In shape: its opening writes nothing back that could cross the rename.
    WriteFileBytes(util, "\xEF\xBB\xBF" "local n = 1\r\nn = n + 1\r\ntraceprint(n)\r\n");
    ASSERT_TRUE(frame->Services().openProject(g_strProjectFile.get()));
    ASSERT_NO_FATAL_FAILURE(ToggleBreakpoint(util, 2));
    ASSERT_EQ(Breakpoints(), QStringList{BreakpointFileKey(util) + ":2"});

    // 重命名 in the script's menu in the project pane, the new name typed and Enter.
    ASSERT_NO_FATAL_FAILURE(ChooseInTreeMenu(util, QStringLiteral("重命名(&R)")));
    auto* pane = qobject_cast<CMyProjectsManagerView*>(frame->Pane(ID_VIEW_PROJFILE)->widget());
    ASSERT_TRUE(TypeIntoItemEditor(pane->Tree(), QStringLiteral("helper.t")));
    ASSERT_TRUE(QFileInfo::exists(helper));
    EXPECT_EQ(Breakpoints(), QStringList{BreakpointFileKey(helper) + ":2"});

    ASSERT_TRUE(RunToPause(2, helper)) << Rows();
    EXPECT_TRUE(phone_->Journal().contains(QStringLiteral("debug breakpoints 1"))) << phone_->Journal().join('\n').toStdString();
    EXPECT_TRUE(phone_->Journal().filter(QStringLiteral("debug breakpoints 2")).isEmpty());
    KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
    ASSERT_TRUE(WaitUntil([&] { return output.contains(">停止调试"); }, kWaitMs)) << Rows();

    // 删除 in the script's menu, answered 是.
    MessageBoxRecorder::Instance().QueueAnswer(IDYES);
    ASSERT_NO_FATAL_FAILURE(ChooseInTreeMenu(helper, QStringLiteral("删除(&D)")));
    EXPECT_FALSE(QFileInfo::exists(helper));
    EXPECT_EQ(Breakpoints(), QStringList{});
}

// How the session on the first phone ends after the second phone was chosen.
struct OtherPhoneCase {
    const char* name;
    bool closeQuv; // QUV closed while the session runs; else 停止 (Shift+F5)
    friend void PrintTo(const OtherPhoneCase& c, std::ostream* os) { *os << c.name; }
};

class OtherPhoneChosenEndToEnd : public DebugSessionEndToEnd, public ::testing::WithParamInterface<OtherPhoneCase> {};

// Two phones: the session runs on the first (paused at a breakpoint) when the second is chosen in
// USB设备管理. The session stays with its phone: its end, by 停止 or by the program's end, reaches
// the first phone, whose script ends, and nothing of the session reaches the second.
TEST_P(OtherPhoneChosenEndToEnd, TheSessionsEndReachesThePhoneItRunsOn)
{
    ASSERT_NO_FATAL_FAILURE(ToggleBreakpoint(script_, 2));
    devicetest::SimPhone other({"--package", "com.quv.app=1.2.0", "--runtime-running"});
    ASSERT_TRUE(other.Ready());
    ASSERT_TRUE(bridge_->Run({"connect", other.Serial()}).contains("connected to"));
    ASSERT_EQ(frame->Services().scanDevices(), 2);
    ASSERT_NO_FATAL_FAILURE(Pick(phone_->Serial(), false));
    ASSERT_EQ(GetCurrentDevice(), phone_->Serial());
    ASSERT_TRUE(RunToPause(2)) << Rows();

    const qsizetype before = other.Journal().size();
    ASSERT_NO_FATAL_FAILURE(Pick(other.Serial(), false));
    ASSERT_EQ(GetCurrentDevice(), other.Serial());
    if (GetParam().closeQuv) {
        // Closed as a user closes it: the loop ends, then the program's end as main runs it.
        QTimer::singleShot(0, frame.get(), [this] { frame->close(); });
        qApp->exec();
        CQDApp::Shutdown(hooks, 0);
        EXPECT_EQ(FinishProgram(3, kWorkerJoinLimitMs), 3);
    } else {
        KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
    }
    EXPECT_TRUE(WaitUntil([&] { return output.contains(">停止调试"); }, kWaitMs)) << Rows();
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("runtime command qddebugend"))) << "the session's phone was not told its end";
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("debug script ended"))) << "the script runs on on the session's phone";
    // What reached the other phone once it was chosen: its runtime's ports and heartbeat.
    const QStringList reached = other.Journal().mid(before);
    for (const char* session : {"qddebug", "debug ", "logcat"})
        EXPECT_TRUE(reached.filter(QLatin1String(session)).isEmpty()) << reached.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, OtherPhoneChosenEndToEnd,
                         ::testing::Values(OtherPhoneCase{"Stop", false}, OtherPhoneCase{"QuvClosed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
