// The main window closed while a compile (编译) or a debug run (F5 on the simulated phone) is under
// way, in the program's own wiring and under the sanitizers: the window closed as a user closes it
// and then destroyed by its owner, or closed while the event loop runs, which ends the loop, and
// then the program's end as main runs it. Nothing the window's work started may reach the window
// once its end has begun, and nothing of it outlives the window.
#include "EndInsideWindow.h"
#include "PhoneDebugFixture.h"
#include "core/CommandIds.h"
#include "device/AdbRunner.h"
#include "device/MyDevicesListDlg.h"
#include "core/MessageBox.h"
#include "core/ProjectState.h"
#include "core/QDApp.h"
#include "platform/Workers.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

using namespace quvtest;

namespace {

constexpr int kWaitMs = kWorkLimitMs;

// Holds the first message box whose text begins with `prefix` on the thread that shows it (the
// compile's or the debug run's worker) until Release, or until that thread is asked to stop; the
// recorder answers it then. Every other box is answered at once.
class BoxHold {
public:
    explicit BoxHold(QString prefix) : prefix_(std::move(prefix))
    {
        SetMessageBoxHook([this](const QString& text, const QString& caption, unsigned type) {
            if (text.startsWith(prefix_)) {
                const std::stop_token stop = CurrentStopToken();
                std::unique_lock lock(mutex_);
                if (!held_) {
                    held_ = true;
                    changed_.wait(lock, stop, [this] { return released_; });
                }
            }
            return MessageBoxRecorder::Instance().Answer(text, caption, type);
        });
    }
    ~BoxHold()
    {
        Release();
        SetMessageBoxHook([](const QString& text, const QString& caption, unsigned type) {
            return MessageBoxRecorder::Instance().Answer(text, caption, type);
        });
    }
    bool Held()
    {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void Release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    const QString prefix_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool held_ = false;
    bool released_ = false;
};

// A script b.t in the project's script folder that cannot be read (tests run as root: a missing
// read right would not do).
void MakeUnreadableScript(const QString& project)
{
    const QString unreadable = QFileInfo(project).absolutePath() + "/demo/b.t";
    QFile::remove(unreadable);
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), unreadable));
}

// The two ways the window goes at the end of a case.
enum class Ending {
    // The window's close (as its close box or Alt+F4 asks), then its owner destroys it. The held
    // work goes on once the window's destruction is under way (its ribbon goes).
    CloseThenDestroy,
    // The window closed while the event loop runs: the last window closed ends the loop, then the
    // program's end as main runs it (shut-down, every worker stopped and joined, then the window).
    LoopEndsThenProgramEnd,
    // The event loop told to exit with the window still up, as a terminate signal (logout, Ctrl+C
    // in a terminal) tells it, then the program's end as main runs it.
    LoopExitsThenProgramEnd,
};

// Ends the window while its work runs (held at `hold` when given).
template <class Fixture>
void CloseMidWork(Fixture& t, BoxHold* hold, Ending ending)
{
    ASSERT_TRUE(t.frame->isVisible());
    if (ending == Ending::CloseThenDestroy) {
        if (hold)
            QObject::connect(t.frame->Ribbon(), &QObject::destroyed, [hold] { hold->Release(); });
        ASSERT_TRUE(t.frame->close());
        EXPECT_FALSE(t.frame->isVisible());
        t.frame.reset();
        // Nothing of the window's work runs on without it (the automatic backup is the program's:
        // it never reports to the window, and the program's end stops it).
        std::vector<std::string> running;
        JoinAllWorkers(0, &running);
        std::erase(running, "auto backup");
        EXPECT_EQ(running, std::vector<std::string>{});
        return;
    }
    if (ending == Ending::LoopExitsThenProgramEnd)
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    else
        QTimer::singleShot(0, t.frame.get(), [&t] { t.frame->close(); });
    // Only so that a loop the closed window does not end cannot hang the test.
    bool loopEnded = true;
    QTimer::singleShot(kWaitMs, qApp, [&loopEnded] {
        loopEnded = false;
        qApp->quit();
    });
    qApp->exec();
    EXPECT_TRUE(loopEnded);
    EXPECT_EQ(t.frame->isVisible(), ending == Ending::LoopExitsThenProgramEnd);
    CQDApp::Shutdown(t.hooks, 0);
    EXPECT_EQ(FinishProgram(3, kWorkerJoinLimitMs), 3);
    t.frame.reset();
    EXPECT_EQ(RunningWorkers(), 0);
}

class CloseMidCompileEndToEnd : public WiredFrameTest {
protected:
    void SetUp() override
    {
        QUV_SKIP_WITHOUT_TOOL("luac5.4");
        WiredFrameTest::SetUp();
    }
    // Opens a project of which one script cannot be read: the compile stops at its message box.
    void OpenProjectWithAnUnreadableScript()
    {
        const QString project = WriteDemoProject("print('hi')\r\n");
        ASSERT_NO_FATAL_FAILURE(MakeUnreadableScript(project));
        ASSERT_TRUE(frame->Services().openProject(project)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    }
    template <class F> friend void CloseMidWork(F&, BoxHold*, Ending);
};

// 编译, and 安装 (which compiles first), each held at the box about the unreadable script.
TEST_F(CloseMidCompileEndToEnd, TheWindowClosedMidCompileGoesOnlyOnceTheCompileHasStopped)
{
    struct Case {
        const char* what;
        int command;
        Ending ending;
    };
    // The program's end comes last: no worker starts after it.
    const Case cases[] = {
        {"编译; closed, then destroyed", ID_QD_COMPILE, Ending::CloseThenDestroy},
        {"安装; closed, then destroyed", ID_QD_APP_SETUP, Ending::CloseThenDestroy},
        {"编译; the loop ends, then the program", ID_QD_COMPILE, Ending::LoopEndsThenProgramEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!frame)
            CreateFrame();
        ASSERT_NO_FATAL_FAILURE(OpenProjectWithAnUnreadableScript());
        BoxHold hold(QStringLiteral("不能打开文件"));
        ClickRibbon(c.command);
        ASSERT_TRUE(WaitUntil([&] { return hold.Held(); }, kWaitMs));
        ASSERT_TRUE(frame->m_bBusy);
        ASSERT_NO_FATAL_FAILURE(CloseMidWork(*this, &hold, c.ending));
    }
}

class CloseMidDebugEndToEnd : public PhoneDebugTest {
protected:
    void OpenProject(const std::string& startScript = "local count = 7\r\ncount = count + 1\r\ntraceprint(count)\r\n")
    {
        const QString project = WriteDemoProject(startScript);
        ASSERT_TRUE(frame->Services().openProject(project)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
        script_ = g_strProjectDir.get() + QStringLiteral("/demo.t");
    }
    template <class F> friend void CloseMidWork(F&, BoxHold*, Ending);

    // F5 on the open project, which stops at its breakpoint (`paused`) or runs on; true once the
    // phone has the script in that state.
    bool StartDebugRun(bool paused)
    {
        QObject::connect(frame.get(), &CMainFrame::outputLine, frame.get(), [this](const QString& text, bool) { output_ << text; });
        KeyToFocus(Qt::Key_F5);
        if (paused) {
            const QString row = QStringLiteral("程序暂停在 %1 行 \t文件:%2").arg(2).arg(script_);
            return WaitUntil([&] { return output_.contains(row) && frame->m_bPaused; }, kWaitMs);
        }
        return WaitUntil([&] { return output_.contains(QStringLiteral(">正在调试中...")); }, kWaitMs)
               && phone_->WaitForJournal(QStringLiteral("debug command"));
    }
    std::string Rows() const { return output_.join('\n').toStdString(); }

    QString script_;
    QStringList output_;
};

// The window F5's worker has asked the interface thread to show when the program's end comes.
enum class RunWindow {
    NoPhone,          // 未检测到手机设备.
    Picker,           // two phones and none in use: the phone picker
    RuntimeQuestion,  // the phone's debug runtime is behind the server's: update it?
    CompileBox,       // a script of the project cannot be read
    AfterTheHandshake // the phone took the handshake; the bridge refused the debug channel's forward
};

struct EndInsideRunWindowCase {
    const char* name;
    RunWindow window;
    friend void PrintTo(const EndInsideRunWindowCase& c, std::ostream* os) { *os << c.name; }
};

class EndInsideRunWindowEndToEnd : public CloseMidDebugEndToEnd, public ::testing::WithParamInterface<EndInsideRunWindowCase> {
protected:
    void TearDown() override
    {
        SetAdbExecutor({});
        SetMessageBoxHook([](const QString& text, const QString& caption, unsigned type) {
            return MessageBoxRecorder::Instance().Answer(text, caption, type);
        });
        CloseMidDebugEndToEnd::TearDown();
    }
    // Whether `w` is the window of the case.
    static bool IsTheWindow(RunWindow window, QWidget* w)
    {
        auto* box = qobject_cast<QMessageBox*>(w);
        switch (window) {
        case RunWindow::NoPhone: return box && box->text() == QStringLiteral("未检测到手机设备.");
        case RunWindow::Picker: return qobject_cast<CMyDevicesListDlg*>(w) != nullptr;
        case RunWindow::RuntimeQuestion: return box && box->text() == QStringLiteral("更新至最新版调试版本");
        case RunWindow::CompileBox: return box && box->text().startsWith(QStringLiteral("不能打开文件"));
        case RunWindow::AfterTheHandshake: return box && box->text().startsWith(QStringLiteral("错误:端口"));
        }
        return false;
    }
    std::unique_ptr<devicetest::SimPhone> other_;
};

// F5's worker waits for a window it asked the interface thread to show when the display goes: the
// toolkit's last words run the program's end inside that window's own loop (the interface thread
// never returns to the worker's call), and the end waits for the worker. The end returns, every
// worker is joined, and a phone that took the session's handshake is told the session ended. The
// window closed afterwards gives its answer to no one.
TEST_P(EndInsideRunWindowEndToEnd, TheProgramsEndFromInsideTheWindowReturns)
{
    const RunWindow window = GetParam().window;
    const bool phone = window != RunWindow::NoPhone && window != RunWindow::CompileBox;
    if (phone)
        ASSERT_NO_FATAL_FAILURE(StartPhone());
    if (window == RunWindow::Picker) {
        other_ = std::make_unique<devicetest::SimPhone>(QStringList{"--package", "com.quv.app=1.2.0", "--runtime-running"});
        ASSERT_TRUE(other_->Ready());
        ASSERT_TRUE(bridge_->Run({"connect", other_->Serial()}).contains("connected to"));
        ASSERT_TRUE(GetCurrentDevice().isEmpty());
    }
    if (window == RunWindow::RuntimeQuestion)
        web_->SetVersion("5", {"9.9.9", "", "dQuvApp.apk", ""});
    if (window == RunWindow::AfterTheHandshake)
        SetAdbExecutor([](const QStringList& args, int limit, int timeoutMs, bool capture) -> BridgeAnswer {
            // The debug channel's forward: to a device port that is not one of the runtime's.
            const bool channel = args.contains(QStringLiteral("forward")) && !args.contains(QStringLiteral("--list"))
                                 && !args.contains(QStringLiteral("--remove")) && !args.endsWith(QStringLiteral("tcp:10086"))
                                 && !args.endsWith(QStringLiteral("tcp:10087"));
            if (channel)
                return QByteArray("adb: error: cannot bind listener: Address already in use\n");
            return RunBridgeProcess(GetAdbPath(), args, limit, timeoutMs, capture);
        });
    if (window == RunWindow::CompileBox) {
        const QString project = WriteDemoProject("print('hi')\r\n");
        ASSERT_NO_FATAL_FAILURE(MakeUnreadableScript(project));
        ASSERT_TRUE(frame->Services().openProject(project));
    } else {
        ASSERT_NO_FATAL_FAILURE(OpenProject());
    }
    SetMessageBoxHook({}); // the real boxes

    const EndInsideWindowOutcome outcome = EndInsideWindow(
        hooks, [window](QWidget* w) { return IsTheWindow(window, w); }, [this] { KeyToFocus(Qt::Key_F5); }, kWaitMs);
    ASSERT_TRUE(outcome.shown) << "the window did not come: " << Rows();
    EXPECT_EQ(outcome.finished, 3) << "a worker was still running";
    EXPECT_EQ(RunningWorkers(), 0);
    if (window == RunWindow::AfterTheHandshake) {
        ASSERT_TRUE(phone_->WaitForJournal(QStringLiteral("runtime command qddebugdata"), 0)) << phone_->Journal().join('\n').toStdString();
        EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("runtime command qddebugend"), 0)) << "the phone was not told the session ended";
    }
}

// Where F5's start is held, on the bridge, when QUV is closed.
struct EndDuringStartCase {
    const char* name;
    // The held bridge call: with these arguments (all of them, in any place); the phone's runtime
    // names its debug port 10090.
    QStringList held;
    friend void PrintTo(const EndDuringStartCase& c, std::ostream* os) { *os << c.name; }
};

class EndDuringStartEndToEnd : public CloseMidDebugEndToEnd, public ::testing::WithParamInterface<EndDuringStartCase> {
protected:
    void TearDown() override
    {
        SetAdbExecutor({});
        CloseMidDebugEndToEnd::TearDown();
    }
};

// QUV closed while F5 is still starting, the phone having taken the session's handshake: the
// bridge is slow to answer that it cleared the device log (the package and breakpoints are on the
// phone by then), or that it forwarded the debug channel's port (closed about 0.1 s after F5). The
// start goes no further: the phone is never told to run the script, it is told the session ended,
// and no forward of the session is left on the bridge (the one whose answer was cut short too).
TEST_P(EndDuringStartEndToEnd, AnEndDuringTheStartNeverStartsTheScript)
{
    // The bridge has made the held call; its answer is cut short by the program's end.
    HeldBridgeCall held(GetParam().held, true);
    ASSERT_NO_FATAL_FAILURE(StartPhone());
    ASSERT_NO_FATAL_FAILURE(OpenProject("while true do\r\n  sleep(20)\r\nend\r\n"));
    QObject::connect(frame.get(), &CMainFrame::outputLine, frame.get(), [this](const QString& text, bool) { output_ << text; });
    KeyToFocus(Qt::Key_F5);
    ASSERT_TRUE(held.WaitHeld(kWaitMs)) << Rows();
    ASSERT_TRUE(phone_->WaitForJournal(QStringLiteral("runtime command qddebugdata"), 0));

    ASSERT_NO_FATAL_FAILURE(CloseMidWork(*this, nullptr, Ending::LoopEndsThenProgramEnd));
    const QStringList journal = phone_->Journal();
    EXPECT_TRUE(journal.filter(QStringLiteral("debug command")).isEmpty()) << "the phone was told to run the script:\n"
                                                                          << journal.join('\n').toStdString();
    EXPECT_FALSE(journal.filter(QStringLiteral("runtime command qddebugend")).isEmpty()) << "the phone was not told the session ended:\n"
                                                                                      << journal.join('\n').toStdString();
    EXPECT_TRUE(output_.contains(QStringLiteral(">停止调试"))) << Rows();
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    EXPECT_EQ(DebugRangeForwards(), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndDuringStartEndToEnd,
    ::testing::Values(EndDuringStartCase{"LogBeingCleared", {QStringLiteral("logcat"), QStringLiteral("-c")}},
                      EndDuringStartCase{"ChannelBeingForwarded", {QStringLiteral("forward"), QStringLiteral("tcp:10090")}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Cases, EndInsideRunWindowEndToEnd,
                         ::testing::Values(EndInsideRunWindowCase{"NoPhone", RunWindow::NoPhone},
                                           EndInsideRunWindowCase{"Picker", RunWindow::Picker},
                                           EndInsideRunWindowCase{"RuntimeQuestion", RunWindow::RuntimeQuestion},
                                           EndInsideRunWindowCase{"CompileBox", RunWindow::CompileBox},
                                           EndInsideRunWindowCase{"AfterTheHandshake", RunWindow::AfterTheHandshake}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloseMidDebugEndToEnd, TheWindowClosedMidDebugRunGoesOnlyOnceTheRunHasStopped)
{
    ASSERT_NO_FATAL_FAILURE(StartPhone());

    // Running: F5 waits at the question whether to update the phone's debug runtime.
    {
        web_->SetVersion("5", {"9.9.9", "", "dQuvApp.apk", ""});
        ASSERT_NO_FATAL_FAILURE(OpenProject());
        BoxHold hold(QStringLiteral("更新至最新版调试版本"));
        KeyToFocus(Qt::Key_F5);
        ASSERT_TRUE(WaitUntil([&] { return hold.Held(); }, kWaitMs));
        ASSERT_TRUE(frame->m_bBusy);
        ASSERT_NO_FATAL_FAILURE(CloseMidWork(*this, &hold, Ending::CloseThenDestroy));
    }

    // Paused at a breakpoint: the session's threads (the debug channel, the log reader) run.
    web_->SetVersion("5", {"1.0.0", "", "dQuvApp.apk", ""});
    for (const Ending ending : {Ending::CloseThenDestroy, Ending::LoopEndsThenProgramEnd}) {
        SCOPED_TRACE(ending == Ending::CloseThenDestroy ? "paused; closed, then destroyed" : "paused; the loop ends, then the program");
        CreateFrame();
        ASSERT_NO_FATAL_FAILURE(OpenProject());
        ASSERT_NO_FATAL_FAILURE(ToggleBreakpoint(script_, 2));
        QStringList output;
        QObject::connect(frame.get(), &CMainFrame::outputLine, frame.get(), [&output](const QString& text, bool) { output << text; });
        KeyToFocus(Qt::Key_F5);
        const QString row = QStringLiteral("程序暂停在 %1 行 \t文件:%2").arg(2).arg(script_);
        ASSERT_TRUE(WaitUntil([&] { return output.contains(row) && frame->m_bPaused; }, kWaitMs)) << output.join('\n').toStdString();
        ASSERT_NO_FATAL_FAILURE(CloseMidWork(*this, nullptr, ending));
    }
}

// What a debug run is doing on the phone when the program ends, and how its end comes.
struct EndMidDebugCase {
    const char* name;
    bool paused; // stopped at a breakpoint; else the script runs on
    Ending ending;
    friend void PrintTo(const EndMidDebugCase& c, std::ostream* os) { *os << c.name; }
};

class EndMidDebugEndToEnd : public CloseMidDebugEndToEnd, public ::testing::WithParamInterface<EndMidDebugCase> {};

// The program ends while its debug run has a script on the phone: before it goes, the phone is told
// to end the script, as 停止 (Shift+F5) tells it, and the script ends; the session ends in the
// window as the stop ends it.
TEST_P(EndMidDebugEndToEnd, TheProgramsEndEndsThePhonesScript)
{
    const EndMidDebugCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartPhone());
    ASSERT_NO_FATAL_FAILURE(OpenProject(c.paused ? "local count = 7\r\ncount = count + 1\r\ntraceprint(count)\r\n"
                                                 : "while true do\r\n  sleep(20)\r\nend\r\n"));
    if (c.paused)
        ASSERT_NO_FATAL_FAILURE(ToggleBreakpoint(script_, 2));
    ASSERT_TRUE(StartDebugRun(c.paused)) << Rows();
    ASSERT_FALSE(phone_->WaitForJournal(QStringLiteral("debug script ended"), 0));

    ASSERT_NO_FATAL_FAILURE(CloseMidWork(*this, nullptr, c.ending));
    // Told before the program's end was over: the phone notes the word before it answers.
    const QStringList journal = phone_->Journal();
    const auto told = std::find_if(journal.cbegin(), journal.cend(), [](const QString& l) { return l.contains(QStringLiteral("runtime command qddebugend")); });
    ASSERT_NE(told, journal.cend()) << "the phone was not told to end the script";
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("debug script ended"))) << "the script runs on on the phone";
    EXPECT_TRUE(output_.contains(QStringLiteral(">停止调试"))) << Rows();
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndMidDebugEndToEnd,
    ::testing::Values(EndMidDebugCase{"PausedWindowClosed", true, Ending::LoopEndsThenProgramEnd},
                      EndMidDebugCase{"RunningWindowClosed", false, Ending::LoopEndsThenProgramEnd},
                      EndMidDebugCase{"RunningLoopToldToExit", false, Ending::LoopExitsThenProgramEnd}),
    [](const auto& info) { return std::string(info.param.name); });

// How a phone fails to take the end of its session.
struct SilentPhoneCase {
    const char* name;
    bool hangs; // the phone stops where it is; else its runtime's command port can no longer be reached
    friend void PrintTo(const SilentPhoneCase& c, std::ostream* os) { *os << c.name; }
};

class SilentPhoneEndToEnd : public CloseMidDebugEndToEnd, public ::testing::WithParamInterface<SilentPhoneCase> {};

// The script is paused when the phone stops answering: it hangs (it takes the end's bytes and
// answers nothing), or the forward to its runtime's command port is gone. The program's end gives
// the phone its short limit at most and goes on, without a message box, and the session ends in
// the window as the stop ends it.
TEST_P(SilentPhoneEndToEnd, APhoneThatDoesNotTakeTheEndDoesNotHoldTheProgramsEnd)
{
    ASSERT_NO_FATAL_FAILURE(StartPhone());
    ASSERT_NO_FATAL_FAILURE(OpenProject());
    ASSERT_NO_FATAL_FAILURE(ToggleBreakpoint(script_, 2));
    ASSERT_TRUE(StartDebugRun(true)) << Rows();
    if (GetParam().hangs) {
        ASSERT_TRUE(phone_->Suspend());
    } else {
        bridge_->Run({QStringLiteral("forward"), QStringLiteral("--remove"), QStringLiteral("tcp:%1").arg(g_nAppCommandPort.load())});
        ASSERT_FALSE(bridge_->Run({QStringLiteral("forward"), QStringLiteral("--list")}).contains(QStringLiteral("tcp:%1 ").arg(g_nAppCommandPort.load())));
    }

    CloseMidWork(*this, nullptr, Ending::LoopEndsThenProgramEnd);
    EXPECT_TRUE(output_.contains(QStringLiteral(">停止调试"))) << Rows();
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    if (GetParam().hangs)
        EXPECT_TRUE(phone_->Resume());
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentPhoneEndToEnd,
                         ::testing::Values(SilentPhoneCase{"PhoneHangs", true}, SilentPhoneCase{"RuntimePortGone", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
