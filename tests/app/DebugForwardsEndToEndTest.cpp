// The debug bridge's forwards of F5's sessions, in the program's own wiring against a simulated
// phone through the real bridge on a private server: each session forwards a PC port of the debug
// range to its phone's runtime command port and one to its debug channel, and however the session
// ends (停止, a start refused at the handshake, a channel that cannot be opened, the phone's end of
// the script, the program's end) both are gone from the bridge's list, while a forward of that
// range that another program made stays. A bridge that hangs, fails or answers late never holds
// the window longer than the device's end command may take, and what it kept goes at the next end.
#include "PhoneDebugFixture.h"
#include "core/QDApp.h"
#include "device/AdbRunner.h"
#include "device/DebugCommands.h"
#include "device/DebugRun.h"
#include "platform/Workers.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>

using namespace quvtest;

namespace {

constexpr int kWaitMs = kWorkLimitMs;
const QString kRunning = QStringLiteral(">正在调试中...");
const QString kStopped = QStringLiteral(">停止调试");
const QString kFailed = QStringLiteral(">出现错误，已退出调试。");
const QString kBusy = QStringLiteral("正在调试中,先等待调试结束");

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
    // Whether the removal of the ended sessions' forwards, which runs aside, has returned.
    bool ForwardsSettled() const
    {
        return WaitUntil([] { return !TheDebugWiring().runner->RemovingForwards(); }, kWaitMs);
    }
    // 停止, and the wait for its row and for the removal of the session's forwards.
    void Stop()
    {
        const qsizetype stops = output_.count(kStopped);
        KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
        ASSERT_EQ(output_.count(kStopped), stops + 1) << Rows();
        ASSERT_TRUE(ForwardsSettled());
    }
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
        ASSERT_TRUE(Run(from, QStringLiteral("debug command"))) << Rows();
        ASSERT_TRUE(output_.contains(kRunning)) << Rows();
        ASSERT_NO_FATAL_FAILURE(Stop());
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

// 停止, F5, 停止, F5 while the first stop's removal still waits for the bridge's list: the removal
// that the second stop adds takes the second session's forwards, never the live third session's,
// which stay on the bridge and noted: its own 停止 reaches the phone through them and removes them.
TEST_F(DebugForwardsEndToEnd, RemovalsAsideLeaveTheLiveSessionsForwards)
{
    ASSERT_NO_FATAL_FAILURE(Begin());
    ASSERT_TRUE(Run(0, QStringLiteral("debug command"))) << Rows();
    HeldBridgeCall firstRemoval({QStringLiteral("forward"), QStringLiteral("--list")}, false, true);
    KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
    ASSERT_TRUE(firstRemoval.WaitHeld(kWaitMs)) << Rows();

    ASSERT_TRUE(Run(phone_->Journal().size(), QStringLiteral("debug command"))) << Rows();
    const qsizetype stops = output_.count(kStopped);
    KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
    ASSERT_EQ(output_.count(kStopped), stops + 1) << Rows();
    const QStringList ended = DebugRangeForwards();
    ASSERT_EQ(ended.size(), 4) << ended.join(u'|').toStdString();

    ASSERT_TRUE(Run(phone_->Journal().size(), QStringLiteral("debug command"))) << Rows();
    ASSERT_TRUE(frame->m_bDebugging) << Rows();
    QStringList live = DebugRangeForwards();
    live.removeIf([&ended](const QString& f) { return ended.contains(f); });
    ASSERT_EQ(live.size(), 2) << live.join(u'|').toStdString();

    firstRemoval.Release();
    ASSERT_TRUE(ForwardsSettled());
    EXPECT_EQ(DebugRangeForwards(), live);
    EXPECT_TRUE(frame->m_bDebugging) << Rows();

    const qsizetype from = phone_->Journal().size();
    ASSERT_NO_FATAL_FAILURE(Stop());
    EXPECT_FALSE(Heard(from).filter(QStringLiteral("runtime command qddebugend")).isEmpty()) << Heard(from).join('\n').toStdString();
    EXPECT_EQ(DebugRangeForwards(), QStringList{});
}

// 停止, F5, 停止, F5 with a bridge whose forward list is slow (held until the test lets it go):
// the first 停止's removal waits for the list; the next start waits for the list in its
// handshake, and F5 then is refused with its message while the status bar keeps showing what it
// showed; 停止 ends that start at once; the last F5, given once that stop's row is out, waits for
// the start's worker to finish with the bridge and then starts a session on the phone. The status
// bar never stays at "运行..." for a run that does not go ahead.
TEST_F(DebugForwardsEndToEnd, StopAndF5TwiceWithASlowBridgeEndInALiveSession)
{
    ASSERT_NO_FATAL_FAILURE(Begin());
    ASSERT_TRUE(Run(0, QStringLiteral("debug command"))) << Rows();
    QLabel* status = frame->StatusPane(ID_STATUSBAR_PANE1);
    ASSERT_TRUE(status);
    const qsizetype running = output_.count(kRunning);
    const int finished = runsFinished_;
    const qsizetype from = phone_->Journal().size();
    {
        HeldBridgeCall slowList({QStringLiteral("forward"), QStringLiteral("--list")}, false);
        const qsizetype stops = output_.count(kStopped);
        KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
        ASSERT_EQ(output_.count(kStopped), stops + 1) << Rows();
        ASSERT_TRUE(slowList.WaitHeld(kWaitMs));

        KeyToFocus(Qt::Key_F5);
        // The start has compiled and begun the handshake, whose forward waits for the list.
        ASSERT_TRUE(WaitUntil([&] { return frame->m_bDebugging.load(); }, kWaitMs)) << Rows();
        const QString shown = status->text();
        KeyToFocus(Qt::Key_F5);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{kBusy});
        EXPECT_EQ(status->text(), shown);

        KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
        ASSERT_EQ(output_.count(kStopped), stops + 2) << Rows();
        EXPECT_FALSE(frame->m_bDebugging);
        EXPECT_EQ(status->text(), QStringLiteral("就绪"));

        KeyToFocus(Qt::Key_F5);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{kBusy});
        EXPECT_EQ(status->text(), QStringLiteral("运行..."));
        EXPECT_TRUE(frame->IsCommandEnabled(ID_QD_DEBUGSTOP));
        slowList.Release();
    }
    ASSERT_TRUE(WaitUntil([&] { return output_.count(kRunning) == running + 1 && runsFinished_ == finished + 2; }, kWaitMs)) << Rows();
    EXPECT_TRUE(frame->m_bDebugging);
    EXPECT_FALSE(Heard(from).filter(QStringLiteral("debug command")).isEmpty()) << Heard(from).join('\n').toStdString();
    EXPECT_EQ(status->text(), QStringLiteral("就绪"));
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{kBusy});
    ASSERT_NO_FATAL_FAILURE(Stop());
    EXPECT_EQ(DebugRangeForwards(), QStringList{});
}

// 停止 right after F5, while the start compiles: the command is offered, the compile finishes, and
// the run goes no further (nothing reaches the phone) and ends with the stop's row and no error;
// the next F5 starts a session.
TEST_F(DebugForwardsEndToEnd, AStopWhileTheStartCompilesEndsTheStart)
{
    ASSERT_NO_FATAL_FAILURE(Begin());
    const int finished = runsFinished_;
    const qsizetype from = phone_->Journal().size();
    EXPECT_FALSE(frame->IsCommandEnabled(ID_QD_DEBUGSTOP));
    KeyToFocus(Qt::Key_F5);
    EXPECT_TRUE(frame->IsCommandEnabled(ID_QD_DEBUGSTOP));
    KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_FALSE(frame->IsCommandEnabled(ID_QD_DEBUGSTOP));
    ASSERT_TRUE(WaitUntil([&] { return runsFinished_ > finished; }, kWaitMs)) << Rows();
    ASSERT_FALSE(output_.isEmpty());
    EXPECT_EQ(output_.back(), kStopped) << Rows();
    EXPECT_TRUE(output_.contains(QStringLiteral("代码编译成功。"))) << Rows();
    EXPECT_FALSE(output_.contains(kRunning)) << Rows();
    EXPECT_FALSE(output_.contains(kFailed)) << Rows();
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    EXPECT_TRUE(Heard(from).filter(QStringLiteral("runtime command qddebugdata")).isEmpty()) << Heard(from).join('\n').toStdString();
    EXPECT_FALSE(frame->m_bBusy);
    EXPECT_EQ(frame->StatusPane(ID_STATUSBAR_PANE1)->text(), QStringLiteral("就绪"));

    ASSERT_TRUE(Run(phone_->Journal().size(), QStringLiteral("debug command"))) << Rows();
    EXPECT_TRUE(frame->m_bDebugging);
    ASSERT_NO_FATAL_FAILURE(Stop());
}

// The script ends on the phone, which closes the debug channel then: the session ends as a lost
// connection ends it, and its forwards go.
TEST_F(DebugForwardsEndToEnd, ThePhonesEndOfTheScriptLeavesNoForward)
{
    ASSERT_NO_FATAL_FAILURE(Begin("traceprint(1)\r\n", {QStringLiteral("--fault"), QStringLiteral("channel-closes-at-end")}));
    ASSERT_TRUE(Run(0, QStringLiteral("debug script ended"))) << Rows();
    ASSERT_TRUE(WaitUntil([&] { return output_.contains(QStringLiteral(">与设备的连接已断开，已退出调试。")); }, kWaitMs)) << Rows();
    EXPECT_FALSE(frame->m_bDebugging);
    ASSERT_TRUE(ForwardsSettled());
    EXPECT_EQ(DebugRangeForwards(), QStringList{});
}

// The phone's runtime refuses the session's start once the session has forwarded a port to it:
// the start fails with its rows, and that forward goes.
TEST_F(DebugForwardsEndToEnd, AStartRefusedAtTheHandshakeLeavesNoForward)
{
    ASSERT_NO_FATAL_FAILURE(Begin("while true do\r\n  sleep(20)\r\nend\r\n", {QStringLiteral("--fault"), QStringLiteral("debug-start-refused")}));
    ASSERT_TRUE(Run(0, QStringLiteral("runtime command qddebugdata"))) << Rows();
    EXPECT_TRUE(output_.contains(QStringLiteral("错误:交互通信数据失败。"))) << Rows();
    EXPECT_TRUE(output_.contains(kFailed)) << Rows();
    EXPECT_FALSE(frame->m_bDebugging);
    EXPECT_EQ(DebugRangeForwards(), QStringList{});
}

// The program's end while the bridge's server hangs (stopped where it is): the phone is given the
// end's limit to take the session's end and the bridge no more on top to remove its forwards.
TEST_F(DebugForwardsEndToEnd, TheProgramsEndWithAHangingBridgeKeepsToItsOneLimit)
{
    ASSERT_NO_FATAL_FAILURE(Begin());
    ASSERT_TRUE(Run(0, QStringLiteral("debug command"))) << Rows();
    QTimer::singleShot(0, frame.get(), [this] { frame->close(); });
    qApp->exec();
    ASSERT_TRUE(bridge_->Suspend());
    QElapsedTimer clock;
    clock.start();
    CQDApp::Shutdown(hooks, 0);
    const qint64 took = clock.elapsed();
    EXPECT_TRUE(bridge_->Resume());
    EXPECT_EQ(FinishProgram(3, kWorkerJoinLimitMs), 3);
    // Generous: the end command and the removal each given the whole limit take twice as long.
    EXPECT_LT(took, DebugRunner::kEndLimitMs + 1500) << "the program's end took " << took << " ms";
}

// How the bridge is busy while 停止 ends a session.
enum class BusyBridge {
    ServerStopped, // its server is stopped where it is (SIGSTOP) until the stop's work is done
    ListFails,     // its forward list fails
    ListLate,      // its forward list answers after its time (the server stops while it is asked)
};

void PrintTo(BusyBridge b, std::ostream* os)
{
    *os << (b == BusyBridge::ServerStopped ? "ServerStopped" : b == BusyBridge::ListFails ? "ListFails" : "ListLate");
}

class DebugForwardsBusyBridge : public DebugForwardsEndToEnd, public ::testing::WithParamInterface<BusyBridge> {
protected:
    // Makes the bridge busy as the case says, until Calm.
    void Busy()
    {
        const auto list = [this](bool fails) {
            SetAdbExecutor([this, fails](const QStringList& args, int limit, int timeoutMs, bool capture) -> BridgeAnswer {
                if (args != QStringList{QStringLiteral("forward"), QStringLiteral("--list")})
                    return RunBridgeProcess(GetAdbPath(), args, limit, timeoutMs, capture);
                if (fails)
                    return {"adb: error: protocol fault (couldn't read status): Connection reset by peer\n", false};
                bridge_->Suspend();
                BridgeAnswer late = RunBridgeProcess(GetAdbPath(), args, limit, timeoutMs, capture);
                bridge_->Resume();
                return late;
            });
        };
        switch (GetParam()) {
        case BusyBridge::ServerStopped:
            ASSERT_TRUE(bridge_->Suspend());
            break;
        case BusyBridge::ListFails:
        case BusyBridge::ListLate:
            list(GetParam() == BusyBridge::ListFails);
            break;
        }
    }
    void Calm()
    {
        SetAdbExecutor({});
        bridge_->Resume();
    }
};

// The longest time the interface thread went without handling its events while this lived.
class StallMeter {
public:
    StallMeter()
    {
        clock_.start();
        QObject::connect(&tick_, &QTimer::timeout, [this] { longest_ = std::max(longest_, clock_.restart()); });
        tick_.start(10);
    }
    qint64 LongestMs() const { return std::max(longest_, clock_.elapsed()); }

private:
    QElapsedTimer clock_;
    QTimer tick_;
    qint64 longest_ = 0;
};

// 停止 while the bridge is busy: the window waits for the device's end command at most (which has
// a limit of its own, 3 s), never for the bridge's list and removals as well; the forwards that
// the bridge kept stay noted, and the next session's end removes them with its own.
TEST_P(DebugForwardsBusyBridge, TheStopWaitsForTheEndCommandAloneAndTheNextEndRemovesWhatTheBridgeKept)
{
    constexpr int kEndCommandLimitMs = 3000;
    ASSERT_NO_FATAL_FAILURE(Begin());
    ASSERT_TRUE(Run(0, QStringLiteral("debug command"))) << Rows();
    ASSERT_TRUE(output_.contains(kRunning)) << Rows();
    const QStringList first = DebugRangeForwards();
    ASSERT_EQ(first.size(), 2) << first.join(u'|').toStdString();

    qint64 stall = 0;
    {
        StallMeter meter;
        ASSERT_NO_FATAL_FAILURE(Busy());
        const qsizetype stops = output_.count(kStopped);
        KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
        EXPECT_EQ(output_.count(kStopped), stops + 1) << Rows();
        EXPECT_FALSE(frame->m_bDebugging);
        EXPECT_TRUE(ForwardsSettled());
        Calm();
        stall = meter.LongestMs();
    }
    // Generous: with the bridge's work on this thread too it is twice as long at the least.
    EXPECT_LT(stall, kEndCommandLimitMs + 2500) << "the window stood still for " << stall << " ms";
    EXPECT_EQ(DebugRangeForwards(), first) << "the bridge kept them, as its list did not show them";

    const qsizetype from = phone_->Journal().size();
    ASSERT_TRUE(Run(from, QStringLiteral("debug command"))) << Rows();
    ASSERT_TRUE(frame->m_bDebugging) << Rows();
    ASSERT_NO_FATAL_FAILURE(Stop());
    EXPECT_EQ(DebugRangeForwards(), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Cases, DebugForwardsBusyBridge,
                         ::testing::Values(BusyBridge::ServerStopped, BusyBridge::ListFails, BusyBridge::ListLate),
                         [](const ::testing::TestParamInfo<BusyBridge>& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

} // namespace
