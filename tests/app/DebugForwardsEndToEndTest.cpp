// The debug bridge's forwards of F5's sessions, in the program's own wiring against a simulated
// phone through the real bridge on a private server: each session forwards a PC port of the debug
// range to its phone's runtime command port and one to its debug channel, and however the session
// ends (停止, a channel that cannot be opened, the phone's end of the script, the program's end)
// both are gone from the bridge's list, while a forward of that range that another program made
// stays.
#include "PhoneDebugFixture.h"
#include "core/QDApp.h"
#include "device/AdbRunner.h"
#include "device/DebugCommands.h"
#include "device/DebugRun.h"
#include "platform/Workers.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <string>

using namespace quvtest;

namespace {

constexpr int kWaitMs = 30000;
const QString kRunning = QStringLiteral(">正在调试中...");
const QString kStopped = QStringLiteral(">停止调试");
const QString kFailed = QStringLiteral(">出现错误，已退出调试。");

class DebugForwardsEndToEnd : public PhoneDebugTest {
protected:
    void SetUp() override
    {
        PhoneDebugTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        QObject::connect(frame.get(), &CMainFrame::outputLine, frame.get(), [this](const QString& text, bool) { output_ << text; });
        ASSERT_TRUE(TheDebugWiring().runner);
        QObject::connect(TheDebugWiring().runner, &DebugRunner::finished, frame.get(), [this] { ++runsFinished_; });
    }
    // The project with its start script, and the phone with more options.
    void Begin(const std::string& script = "while true do\r\n  sleep(20)\r\nend\r\n", const QStringList& phoneOptions = {})
    {
        const QString project = WriteDemoProject(script);
        ASSERT_TRUE(frame->Services().openProject(project)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
        ASSERT_NO_FATAL_FAILURE(StartPhone(phoneOptions));
    }
    void TearDown() override
    {
        SetAdbExecutor({});
        PhoneDebugTest::TearDown();
    }

    // F5, and the wait until its worker has returned and the phone has what the run sent since
    // `from` (its journal's length before).
    bool Run(qsizetype from, const QString& phoneHeard)
    {
        const int finished = runsFinished_;
        KeyToFocus(Qt::Key_F5);
        return WaitUntil([&] { return runsFinished_ > finished && !Heard(from).filter(phoneHeard).isEmpty(); }, kWaitMs);
    }
    QStringList Heard(qsizetype from) const { return phone_->Journal().mid(from); }
    std::string Rows() const { return output_.join('\n').toStdString(); }

    QStringList output_;
    int runsFinished_ = 0;
};

// Three sessions ended by 停止, one whose channel the bridge refuses after the phone took the
// handshake, and one ended by the program's end: after each, the bridge lists no forward of the
// debug range but the one another program made there before the first run. The phone that took
// the failed start is told its end.
TEST_F(DebugForwardsEndToEnd, EverySessionRemovesTheForwardsItMadeAndOnlyThose)
{
    ASSERT_NO_FATAL_FAILURE(Begin());
    const QString stranger = QStringLiteral("%1 tcp:%2 tcp:10086").arg(phone_->Serial()).arg(g_nDebugPortFirst + 1);
    bridge_->Run({QStringLiteral("-s"), phone_->Serial(), QStringLiteral("forward"), QStringLiteral("tcp:%1").arg(g_nDebugPortFirst + 1),
                  QStringLiteral("tcp:10086")});
    ASSERT_EQ(DebugRangeForwards(), QStringList{stranger});

    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + ", ended by 停止");
        const qsizetype from = phone_->Journal().size();
        const qsizetype stops = output_.count(kStopped);
        ASSERT_TRUE(Run(from, QStringLiteral("debug command"))) << Rows();
        ASSERT_TRUE(output_.contains(kRunning)) << Rows();
        KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
        ASSERT_TRUE(WaitUntil([&] { return output_.count(kStopped) > stops; }, kWaitMs)) << Rows();
        ASSERT_TRUE(phone_->WaitForJournal(QStringLiteral("debug script ended")));
        EXPECT_EQ(DebugRangeForwards(), QStringList{stranger});
    }

    {
        SCOPED_TRACE("the bridge refuses the debug channel's forward");
        // The channel's forward goes to the debug port that the phone named in the handshake, none
        // of its runtime's two ports.
        SetAdbExecutor([](const QStringList& args, int limit, int timeoutMs, bool capture) -> BridgeAnswer {
            if (args.contains(QStringLiteral("forward")) && args.endsWith(QStringLiteral("tcp:10090")))
                return QByteArray("adb: error: cannot bind listener: Address already in use\n");
            return RunBridgeProcess(GetAdbPath(), args, limit, timeoutMs, capture);
        });
        const qsizetype from = phone_->Journal().size();
        const qsizetype failures = output_.count(kFailed);
        ASSERT_TRUE(Run(from, QStringLiteral("runtime command qddebugdata"))) << Rows();
        SetAdbExecutor({});
        ASSERT_EQ(output_.count(kFailed), failures + 1) << Rows();
        EXPECT_FALSE(frame->m_bDebugging);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts().filter(QStringLiteral("转发失败")).size(), 1)
            << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
        EXPECT_FALSE(Heard(from).filter(QStringLiteral("runtime command qddebugend")).isEmpty())
            << "the phone that took the start was not told its end:\n" << Heard(from).join('\n').toStdString();
        EXPECT_EQ(DebugRangeForwards(), QStringList{stranger});
    }

    {
        SCOPED_TRACE("QUV closed while the session runs");
        const qsizetype from = phone_->Journal().size();
        ASSERT_TRUE(Run(from, QStringLiteral("debug command"))) << Rows();
        QTimer::singleShot(0, frame.get(), [this] { frame->close(); });
        qApp->exec();
        CQDApp::Shutdown(hooks, 0);
        EXPECT_EQ(FinishProgram(3, kWorkerJoinLimitMs), 3);
        EXPECT_FALSE(Heard(from).filter(QStringLiteral("runtime command qddebugend")).isEmpty()) << Heard(from).join('\n').toStdString();
        EXPECT_EQ(DebugRangeForwards(), QStringList{stranger});
    }
}

// 停止 while the bridge is making the debug channel's forward (the phone has taken the handshake):
// the stop ends the session before the forward shows in the bridge's list, and the start, which
// gives up once the bridge has made it, leaves neither it nor the command port's forward behind.
TEST_F(DebugForwardsEndToEnd, AStopWhileTheChannelIsForwardedLeavesNoForward)
{
    ASSERT_NO_FATAL_FAILURE(Begin());
    // The channel's forward, to the debug port the phone named.
    HeldBridgeCall held({QStringLiteral("forward"), QStringLiteral("tcp:10090")}, false);
    const int finished = runsFinished_;
    KeyToFocus(Qt::Key_F5);
    ASSERT_TRUE(held.WaitHeld(kWaitMs)) << Rows();
    ASSERT_TRUE(phone_->WaitForJournal(QStringLiteral("runtime command qddebugdata"), 0));

    KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
    ASSERT_TRUE(output_.contains(kStopped)) << Rows();
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("runtime command qddebugend"))) << phone_->Journal().join('\n').toStdString();
    held.Release();
    ASSERT_TRUE(WaitUntil([&] { return runsFinished_ > finished; }, kWaitMs)) << Rows();
    EXPECT_EQ(DebugRangeForwards(), QStringList{});
    EXPECT_FALSE(output_.contains(kFailed)) << Rows();
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
}

// The script ends on the phone, which closes the debug channel then: the session ends as a lost
// connection ends it, and its forwards go.
TEST_F(DebugForwardsEndToEnd, ThePhonesEndOfTheScriptLeavesNoForward)
{
    ASSERT_NO_FATAL_FAILURE(Begin("traceprint(1)\r\n", {QStringLiteral("--fault"), QStringLiteral("channel-closes-at-end")}));
    ASSERT_TRUE(Run(0, QStringLiteral("debug script ended"))) << Rows();
    ASSERT_TRUE(WaitUntil([&] { return output_.contains(QStringLiteral(">与设备的连接已断开，已退出调试。")); }, kWaitMs)) << Rows();
    EXPECT_FALSE(frame->m_bDebugging);
    EXPECT_EQ(DebugRangeForwards(), QStringList{});
}

} // namespace
