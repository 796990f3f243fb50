// The debug commands' decisions and failure paths: the runtime-update decision, how device texts
// become output rows, the run without a device, a failure after the channel opened, the step and
// stop commands' gates, the stop's removal of forwards aside, and the two dialogs driven by clicks.
#include "CompileFixture.h"
#include "ModalGuard.h"
#include "QuvTest.h"
#include "SimPhone.h"
#include "core/AppGlobals.h"
#include "core/ProjectFile.h"
#include "device/AdbLogcat.h"
#include "tests/core/FrameFixture.h"
#include "platform/Workers.h"
#include "core/MessageBox.h"
#include "core/UiThread.h"
#include "device/AdbRunner.h"
#include "device/DebugChannel.h"
#include "device/DebugCommands.h"
#include "device/DebugRun.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceProtocol.h"
#include "device/MyDevicesListDlg.h"
#include "device/MyUpdataApkDlg.h"
#include "device/RuntimeUpdate.h"
#include "device/SourceLineMap.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QEventLoop>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <gtest/gtest.h>

using quvtest::MessageBoxRecorder;

namespace {
QStringList BoxTexts()
{
    return MessageBoxRecorder::Instance().Texts();
}

// A runner over plain flags with recording hooks.
struct RunnerFixture {
    RunnerFixture()
    {
        MessageBoxRecorder::Instance().Clear();
        DebugRunHooks h;
        h.folders = [this] { return project.f; };
        h.reporter = rows.Reporter();
        h.status = [this](const QString& t, const QString&) { statuses << t; };
        h.ensureRuntime = [] { return true; };
        h.clearDebugLines = [this] { calls << QStringLiteral("clearLines"); };
        h.clearVariables = [this] { calls << QStringLiteral("clearVars"); };
        h.startLogReader = [this](const QString&) { calls << QStringLiteral("logOn"); };
        h.stopLogReader = [this] { calls << QStringLiteral("logOff"); };
        runner = std::make_unique<DebugRunner>(DebugRunFlags{busy, debugging, paused}, lineMap, std::move(h));
    }
    std::atomic<bool> busy{false}, debugging{false}, paused{false};
    LineMapStore lineMap;
    quvtest::ProjectFixture project;
    quvtest::RowRecorder rows;
    QStringList statuses, calls;
    std::unique_ptr<DebugRunner> runner;
};

// A runner of a project that compiles, on a machine where the bridge lists no device; the message
// boxes go back to the recorder and the bridge to the real one at its end.
struct RunWithoutDevice : RunnerFixture {
    RunWithoutDevice()
    {
        project.Source(QStringLiteral("main.t"), "x = 1\n");
        SetAdbExecutor([](const QStringList&, int, int, bool) { return QByteArray("List of devices attached\r\n\r\n"); });
        SetCurrentDevice(QString());
        g_bDeviceAppAlive = false;
    }
    ~RunWithoutDevice()
    {
        runner->Wait();
        SetMessageBoxHook([](const QString& text, const QString& caption, unsigned type) {
            return MessageBoxRecorder::Instance().Answer(text, caption, type);
        });
        SetAdbExecutor({});
    }
};

// A simulated phone whose runtime answers, connected through the private bridge and selected.
struct SelectedPhone {
    bool Connect()
    {
        if (!InitDeviceLink())
            return false;
        bridge.emplace();
        g_nAppCommandPort = devicetest::FreePort();
        g_nAppHeartbeatPort = devicetest::FreePort();
        if (!devicetest::UseOwnDebugPorts())
            return false;
        phone.emplace(QStringList{QStringLiteral("--package"), QStringLiteral("com.quv.app=1.0"), QStringLiteral("--runtime-running")});
        if (!phone->Ready() || !bridge->Run({QStringLiteral("connect"), phone->Serial()}).contains(QStringLiteral("connected to")))
            return false;
        SetCurrentDevice(phone->Serial());
        return ForwardAppPorts() && PingDeviceApp();
    }
    std::optional<devicetest::PrivateBridgeServer> bridge;
    std::optional<devicetest::SimPhone> phone;
};
} // namespace

TEST(RuntimeUpdate, DecisionTable)
{
    const struct {
        const char *device, *local, *server;
        RuntimeUpdate expected;
    } cases[] = {
        {"1.2.0", "1.2.0", "1.2.0", RuntimeUpdate::Current},
        {"1.3.0", "1.2.0", "1.2.9", RuntimeUpdate::Current},   // newer than both
        {"1.1.0", "1.2.0", "1.2.0", RuntimeUpdate::Reinstall}, // behind the disk, disk as new as the server
        {"1.1.0", "1.1.0", "1.2.0", RuntimeUpdate::Ask},       // the disk is behind the server
        {"未知", "1.2.0", "1.2.0", RuntimeUpdate::Reinstall},   // no runtime on the device
        {"未知", "", "", RuntimeUpdate::Ask},                   // nothing on disk, nothing known of the server
        {"1.2", "1.2.0", "1.2.0", RuntimeUpdate::Reinstall},   // piece counts differ: not current
        {"1.2.0", "1.2", "1.2.0", RuntimeUpdate::Ask},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecideRuntimeUpdate(QString::fromUtf8(c.device), QString::fromUtf8(c.local), QString::fromUtf8(c.server)), c.expected)
            << c.device << " " << c.local << " " << c.server;
}

TEST(DebugText, SplitIntoOutputRows)
{
    const struct {
        const char* text;
        QStringList rows;
    } cases[] = {
        {"one\r\ntwo\n", {"one\r", "two"}},
        {"", {""}},
        {"  padded  ", {"padded"}},
        {"a\n\n b", {"a", "b"}},
        {"x BeginHoldupLogcat+42 y", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitDebugText(QString::fromUtf8(c.text), QStringLiteral("BeginHoldupLogcat+42")), c.rows) << c.text;
}

TEST(DebugRun, WithoutAnyDeviceTheRunEndsWithItsRowsAndMessage)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    RunnerFixture r;
    r.project.Source(QStringLiteral("main.t"), "x = 1\n");
    SetAdbExecutor([](const QStringList&, int, int, bool) { return QByteArray("List of devices attached\r\n\r\n"); });
    SetCurrentDevice(QString());
    g_bDeviceAppAlive = false;
    r.busy = true;
    EXPECT_EQ(r.runner->DebugRunThreadProc(), 0);
    SetAdbExecutor({});
    const QStringList rows = r.rows.Texts();
    const QStringList tail = rows.mid(rows.indexOf(QStringLiteral("代码编译成功。")));
    EXPECT_EQ(tail, (QStringList{QStringLiteral("代码编译成功。"), QStringLiteral(">检测USB连接的设备..."),
                                 QStringLiteral(">未检测到USB连接的设备..."), QStringLiteral(">尝试连接上次WIFI连接设备..."),
                                 QStringLiteral(">WIFI连接失败..."), QStringLiteral(">未检测到手机设备，程序已退出...")}));
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("未检测到手机设备.")});
    EXPECT_FALSE(r.busy);
    EXPECT_FALSE(r.debugging);
}

TEST(DebugRun, CompileFailureClearsBusyAndEndsWithItsRow)
{
    RunnerFixture r;
    r.project.Source(QStringLiteral("main.t"), "x = = 1\n");
    r.busy = true;
    EXPECT_EQ(r.runner->DebugRunThreadProc(), -1);
    EXPECT_EQ(r.rows.Texts().mid(r.rows.Texts().size() - 2),
              (QStringList{QStringLiteral("错误:CompileProcess失败。"), QStringLiteral(">出现错误，已退出调试。")}));
    EXPECT_FALSE(r.busy);
}

TEST(DebugRun, StepAndStopGates)
{
    RunnerFixture r;
    // Not paused: a step does nothing at all.
    r.runner->OnDebugStepOver();
    r.runner->OnDebugStepInto();
    EXPECT_TRUE(r.statuses.isEmpty());
    EXPECT_TRUE(r.calls.isEmpty());
    // Paused without a channel: the channel's message, then the step's own, and its status.
    r.paused = true;
    r.runner->OnDebugStepInto();
    EXPECT_FALSE(r.paused);
    EXPECT_EQ(BoxTexts(), (QStringList{QStringLiteral("错误：无效套接字!"), QStringLiteral("错误:发送单步调试指令失败.")}));
    EXPECT_EQ(r.statuses, (QStringList{QStringLiteral("单步运行"), QStringLiteral("错误:发送单步调试指令失败")}));
    EXPECT_EQ(r.calls, QStringList{QStringLiteral("clearLines")});
    // Stop only while device debugging is live.
    r.calls.clear();
    r.runner->OnDebugStop();
    EXPECT_TRUE(r.calls.isEmpty());
    // F5 while busy: the message, nothing started, and the status bar still shows what it showed.
    MessageBoxRecorder::Instance().Clear();
    NoteBusyWork(BusyWork::Debug);
    r.busy = true;
    const QStringList statuses = r.statuses;
    EXPECT_FALSE(r.runner->OnDebugRun());
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("正在调试中,先等待调试结束")});
    EXPECT_EQ(r.statuses, statuses);
    EXPECT_FALSE(r.runner->CanStop());
}

// 停止 while F5's start has not reached the phone: during the compile (which finishes, and the run
// goes no further), or while the device search waits for a slow bridge (which the stop cuts
// short). The run ends with the stop's row, shows no message, and the status bar shows that
// nothing runs.
TEST(DebugRun, AStopDuringTheStartEndsIt)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    for (const bool atTheBridge : {false, true}) {
        SCOPED_TRACE(atTheBridge ? "while the bridge lists the devices" : "during the compile");
        RunWithoutDevice r;
        std::mutex mutex;
        std::condition_variable_any changed;
        bool held = false;
        if (atTheBridge)
            SetAdbExecutor([&](const QStringList& args, int, int, bool) -> BridgeAnswer {
                if (args != QStringList{QStringLiteral("devices")})
                    return QByteArray("List of devices attached\r\n\r\n");
                std::unique_lock lock(mutex);
                held = true;
                changed.notify_all();
                // Held until the run is stopped (or, were the stop lost, for a while).
                changed.wait_for(lock, CurrentStopToken(), std::chrono::milliseconds(quvtest::kEventLimitMs), [] { return false; });
                return {QByteArray(), false};
            });
        QSignalSpy finished(r.runner.get(), &DebugRunner::finished);
        ASSERT_TRUE(r.runner->OnDebugRun());
        EXPECT_TRUE(r.runner->CanStop());
        if (atTheBridge) {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(quvtest::kWorkLimitMs), [&] { return held; }));
        }
        r.runner->OnDebugStop();
        EXPECT_FALSE(r.runner->CanStop());
        ASSERT_TRUE(finished.wait(quvtest::kWorkLimitMs));
        const QStringList rows = r.rows.Texts();
        EXPECT_TRUE(rows.contains(QStringLiteral("代码编译成功。"))) << rows.join(u'|').toStdString();
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.back(), QStringLiteral(">停止调试")) << rows.join(u'|').toStdString();
        EXPECT_FALSE(rows.contains(QStringLiteral(">未检测到手机设备，程序已退出...")));
        EXPECT_FALSE(rows.contains(QStringLiteral(">出现错误，已退出调试。")));
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
        EXPECT_FALSE(r.busy);
        EXPECT_FALSE(r.debugging);
        EXPECT_EQ(r.statuses.back(), QStringLiteral("就绪")) << r.statuses.join(u'|').toStdString();
        EXPECT_FALSE(r.runner->CanStop());
    }
}

TEST(DebugRun, FailureAfterTheChannelOpenedTearsItDown)
{
    QUV_SKIP_WITHOUT_TOOL("adb");
    RunnerFixture r;
    SelectedPhone device;
    ASSERT_TRUE(device.Connect());
    SetDebugChannelHooks({[](const QString& serial, int port) { return TheDebugChannel().Open(serial, port); },
                          [] { TheDebugChannel().Close(); }});
    // The build folder holds no package: the transfer fails once the channel is open.
    r.busy = true;
    r.runner->InstallAndDebug(r.project.f);
    SetDebugChannelHooks({});
    EXPECT_TRUE(device.phone->WaitForJournal(QStringLiteral("debug channel open")));
    EXPECT_FALSE(TheDebugChannel().IsOpen());
    EXPECT_FALSE(TheDebugChannel().Receiving());
    EXPECT_EQ(g_nDebugSessionTag, -1);
    EXPECT_FALSE(r.busy);
    EXPECT_FALSE(r.debugging);
    EXPECT_EQ(r.rows.Texts().mid(r.rows.Texts().size() - 2),
              (QStringList{QStringLiteral("错误:发送调试文件失败。"), QStringLiteral(">出现错误，已退出调试。")}));
    EXPECT_FALSE(r.calls.contains(QStringLiteral("logOn")));
}

TEST(DebugRun, StopDuringTheHandshakeLeavesNoSessionBehind)
{
    QUV_SKIP_WITHOUT_TOOL("adb");
    // Shift+F5 arrives while the handshake runs: before the channel's Open, or while the Open
    // waits for the bridge's forward. Either way the run ends quietly, with no error rows.
    for (const bool atTheBridge : {false, true}) {
        RunnerFixture r;
        SelectedPhone device;
        ASSERT_TRUE(device.Connect());
        quvtest::WriteFileBytes(r.project.f.buildDir + QStringLiteral("/tap.rc"), "package");
        bool stopped = false;
        if (atTheBridge)
            SetAdbExecutor([&](const QStringList& args, int limit, int timeoutMs, bool capture) {
                // The debug channel's forward (the session's own goes to the runtime's command port).
                if (!stopped && args.contains(QStringLiteral("forward")) && !args.contains(QStringLiteral("--list"))
                    && !args.contains(QStringLiteral("tcp:10086"))) {
                    stopped = true;
                    r.runner->OnDebugStop();
                }
                return RunBridgeProcess(GetAdbPath(), args, limit, timeoutMs, capture);
            });
        SetDebugChannelHooks({[&](const QString& serial, int port) {
                                  if (!atTheBridge)
                                      r.runner->OnDebugStop();
                                  return TheDebugChannel().Open(serial, port);
                              },
                              [] { TheDebugChannel().Close(); }});
        r.busy = true;
        r.runner->InstallAndDebug(r.project.f);
        SetDebugChannelHooks({});
        SetAdbExecutor({});
        EXPECT_FALSE(r.busy) << atTheBridge;
        EXPECT_FALSE(r.debugging);
        EXPECT_FALSE(TheDebugChannel().IsOpen());
        EXPECT_FALSE(TheDebugChannel().Receiving());
        EXPECT_EQ(g_nDebugSessionTag, -1);
        EXPECT_FALSE(r.rows.Texts().contains(QStringLiteral(">正在调试中...")));
        EXPECT_FALSE(r.rows.Texts().contains(QStringLiteral(">出现错误，已退出调试。"))) << r.rows.Texts().join(u'|').toStdString();
        EXPECT_FALSE(r.calls.contains(QStringLiteral("logOn")));
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
    }
}

namespace {
// A bridge that keeps its forwards in a list ("SERIAL tcp:L tcp:D", as it lists them) and holds
// the first end's list (the second list of all, after the first forward's own check) until
// Release. The window never waits for the bridge: a call that 停止 makes on the interface thread
// is recorded and answered at once, as failed, and a hold that ends unreleased (停止 waited for
// the list on its worker) is recorded too.
struct SlowListBridge {
    explicit SlowListBridge(RunnerFixture& fixture) : r(fixture)
    {
        g_nAppCommandPort = devicetest::FreePort(); // no runtime answers the end command
        SetAdbExecutor([this](const QStringList& args, int, int, bool) -> BridgeAnswer {
            std::unique_lock lock(mutex);
            if (stopping && IsUiThread()) {
                onInterfaceThread << args.join(u' ');
                return {QByteArray(), false};
            }
            if (args == QStringList{QStringLiteral("forward"), QStringLiteral("--list")}) {
                if (++lists == 2) {
                    held = true;
                    changed.notify_all();
                    if (!changed.wait_for(lock, CurrentStopToken(), std::chrono::milliseconds(quvtest::kEventLimitMs), [this] { return released; })) {
                        expired = !CurrentStopToken().stop_requested();
                        return {QByteArray(), false};
                    }
                }
                return forwards.join(u'\n').toUtf8() + '\n';
            }
            if (args.size() == 5 && args[2] == u"forward" && args[3] == u"--remove")
                forwards.removeIf([&args](const QString& f) { return f.section(u' ', 1, 1) == args[4]; });
            else if (args.size() == 5 && args[2] == u"forward")
                forwards << QStringLiteral("%1 %2 %3").arg(args[1], args[3], args[4]);
            return QByteArray();
        });
    }
    ~SlowListBridge()
    {
        Release();
        r.runner->StopAndWait();
        RemoveSessionForwards(); // what a failing case left noted goes, from this bridge
        SetAdbExecutor({});
    }
    // F5: the session's forward of `port`, and the session live.
    void Start(int port)
    {
        QString why;
        EXPECT_TRUE(ForwardSessionPort(QStringLiteral("SER1"), port, 10086, &why)) << why.toStdString();
        r.debugging = true;
    }
    // 停止, which returns with the session ended, having run no bridge call itself.
    void Stop()
    {
        stopping = true;
        r.runner->OnDebugStop();
        stopping = false;
        EXPECT_FALSE(r.debugging);
        std::lock_guard lock(mutex);
        ASSERT_EQ(onInterfaceThread, QStringList{}) << "停止 waited for the bridge";
        ASSERT_FALSE(expired) << "停止 waited for the bridge's list";
    }
    // Two sessions (ports 20080, 20081) ended by 停止, the second while the first one's removal
    // waits for the bridge's list.
    void StopTwoDuringTheFirstRemoval()
    {
        Start(20080);
        ASSERT_NO_FATAL_FAILURE(Stop());
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(quvtest::kEventLimitMs), [this] { return held; }));
        }
        Start(20081);
        ASSERT_NO_FATAL_FAILURE(Stop());
    }
    void Release()
    {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
    // The bridge's forwards once the removal aside has returned.
    QStringList Settled()
    {
        EXPECT_TRUE(quvtest::WaitUntil([this] { return !r.runner->RemovingForwards(); }, quvtest::kEventLimitMs));
        std::lock_guard lock(mutex);
        return forwards;
    }

    RunnerFixture& r;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable_any changed;
    int lists = 0;
    bool held = false, released = false, expired = false;
    QStringList forwards, onInterfaceThread;
};
} // namespace

// 停止 while the removal of an earlier session's forwards still waits for the bridge's list: the
// window waits for neither, and that removal goes round once more, so the forwards of the session
// just stopped go too.
TEST(DebugRun, AStopDuringTheRemovalOfEarlierForwardsHasItsOwnRemovedToo)
{
    RunnerFixture r;
    SlowListBridge bridge(r);
    ASSERT_NO_FATAL_FAILURE(bridge.StopTwoDuringTheFirstRemoval());
    bridge.Release();
    EXPECT_EQ(bridge.Settled(), QStringList{});
    EXPECT_FALSE(HasSessionForwards());
}

// 停止, F5, 停止, F5 while the first removal still waits for the bridge's list: the round that the
// second stop asks for removes the second session's forward and leaves the live third session's
// on the bridge and noted, so that its own end removes it.
TEST(DebugRun, ARemovalAsideLeavesTheLiveSessionsForward)
{
    RunnerFixture r;
    SlowListBridge bridge(r);
    ASSERT_NO_FATAL_FAILURE(bridge.StopTwoDuringTheFirstRemoval());
    bridge.Start(20082);
    bridge.Release();
    EXPECT_EQ(bridge.Settled(), QStringList{QStringLiteral("SER1 tcp:20082 tcp:10086")});
    EXPECT_TRUE(HasSessionForwards());
    EXPECT_TRUE(r.debugging);
    ASSERT_NO_FATAL_FAILURE(bridge.Stop());
    EXPECT_EQ(bridge.Settled(), QStringList{});
    EXPECT_FALSE(HasSessionForwards());
}

// F5 after a run has ended with its rows while its worker still removes the session's forward from
// a bridge whose list is slow: the start is not refused (the run it would wait for has ended for
// the author), it follows once that worker has returned, and 停止 meanwhile drops it.
TEST(DebugRun, AStartAfterTheEndWaitsForTheLastWorkerAndThenRuns)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    for (const bool stopMeanwhile : {false, true}) {
        SCOPED_TRACE(stopMeanwhile ? "停止 while it waits" : "it waits and runs");
        RunnerFixture r;
        r.project.Source(QStringLiteral("main.t"), "x = 1\n");
        ASSERT_TRUE(devicetest::UseOwnDebugPorts());
        // A runtime that answered: no device search. Its command port takes no handshake, so each
        // run fails there, with its forward made, and its end removes that forward.
        g_bDeviceAppAlive = true;
        SetCurrentDevice(QStringLiteral("SER1"));
        // The first run's end (the second list of all, after its forward's own check) waits
        // until released.
        SlowListBridge bridge(r);
        const auto restore = qScopeGuard([] {
            g_bDeviceAppAlive = false;
            SetCurrentDevice(QString());
        });
        QSignalSpy finished(r.runner.get(), &DebugRunner::finished);
        ASSERT_TRUE(r.runner->OnDebugRun());
        {
            std::unique_lock lock(bridge.mutex);
            ASSERT_TRUE(bridge.changed.wait_for(lock, std::chrono::milliseconds(quvtest::kWorkLimitMs), [&] { return bridge.held; }));
        }
        ASSERT_EQ(r.rows.Texts().mid(r.rows.Texts().size() - 2),
                  (QStringList{QStringLiteral("错误:交互通信数据失败。"), QStringLiteral(">出现错误，已退出调试。")}));
        const int clearsOfARun = r.rows.Clears(); // the compile empties the output
        MessageBoxRecorder::Instance().Clear();
        EXPECT_TRUE(r.runner->OnDebugRun());
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
        EXPECT_EQ(r.statuses.back(), QStringLiteral("运行..."));
        EXPECT_TRUE(r.runner->CanStop());
        if (stopMeanwhile) {
            r.runner->OnDebugStop();
            EXPECT_EQ(r.statuses.back(), QStringLiteral("就绪"));
            EXPECT_FALSE(r.runner->CanStop());
        }
        bridge.Release();
        ASSERT_TRUE(finished.wait(quvtest::kWorkLimitMs));
        if (stopMeanwhile) {
            // Nothing more starts.
            EXPECT_FALSE(r.busy);
            EXPECT_EQ(r.rows.Clears(), clearsOfARun);
            continue;
        }
        // The start that waited runs: it compiles again and fails at the same handshake.
        ASSERT_TRUE(quvtest::WaitUntil([&] { return finished.size() == 2; }, quvtest::kWorkLimitMs));
        EXPECT_EQ(r.rows.Clears(), 2 * clearsOfARun);
        EXPECT_EQ(r.rows.Texts().back(), QStringLiteral(">出现错误，已退出调试。"));
        EXPECT_FALSE(BoxTexts().contains(QStringLiteral("正在调试中,先等待调试结束")));
        EXPECT_FALSE(r.busy);
        EXPECT_EQ(bridge.Settled(), QStringList{});
    }
}

TEST(DebugRun, AWorkerWaitingForTheInterfaceThreadHoldsBackTheProgramEnd)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    // At shut-down the interface thread no longer answers; the frame (and with it the runner,
    // which joins its worker) must not be destroyed while the worker waits for it.
    RunWithoutDevice r;
    std::mutex mutex;
    std::condition_variable asked;
    bool waiting = false;
    // The box goes to the interface thread, as the real one does.
    SetMessageBoxHook([&](const QString& text, const QString& caption, unsigned type) {
        {
            std::lock_guard lock(mutex);
            waiting = true;
        }
        asked.notify_all();
        return RunOnUiThread([&] { return MessageBoxRecorder::Instance().Answer(text, caption, type); });
    });
    ASSERT_TRUE(r.runner->OnDebugRun());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(asked.wait_for(lock, std::chrono::milliseconds(quvtest::kWorkLimitMs), [&] { return waiting; }));
    }
    EXPECT_FALSE(JoinAllWorkers(100));
    // Answered, the worker ends and lets the program end.
    EXPECT_TRUE(quvtest::WaitUntil([] { return RunningWorkers() == 0; }, quvtest::kEventLimitMs));
    r.runner->Wait();
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("未检测到手机设备.")});
}

// The program's end, as a lost display runs it, inside a window that the run's worker waits for
// through the plain interface call, which holds a stopped worker until the window closes: the
// end waits for the worker only up to the workers' join limit and returns, and the worker returns
// once the window has closed.
TEST(DebugRun, TheProgramsEndFromInsideAWindowOfTheRunReturns)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    RunWithoutDevice r;
    // A hang of the end holds this thread: only another thread can tell.
    std::optional<quvtest::HangWatchdog> watchdog(std::in_place, quvtest::kWorkLimitMs,
                                                  "the program's end did not return from inside the window of the run");
    bool endReturned = false;
    SetMessageBoxHook([&](const QString& text, const QString& caption, unsigned type) {
        return RunOnUiThread([&] {
            QEventLoop window;
            QTimer::singleShot(0, &window, [&] {
                r.runner->EndAtProgramEnd();
                endReturned = true;
                window.quit();
            });
            window.exec();
            return MessageBoxRecorder::Instance().Answer(text, caption, type);
        });
    });
    ASSERT_TRUE(r.runner->OnDebugRun());
    const bool returned = quvtest::WaitUntil([&] { return endReturned; }, quvtest::kWorkLimitMs);
    watchdog.reset();
    r.runner->Wait();
    EXPECT_TRUE(returned);
    EXPECT_EQ(RunningWorkers(), 0);
}

TEST(UpdateDialog, UpdateEndsWithTheInstallResultAndCancelRunsNothing)
{
    for (const bool succeeds : {true, false}) {
        CMyUpdataApkDlg dlg;
        dlg.SetLocalVersion(QStringLiteral("1.2.0"));
        dlg.SetDeviceVersion(QStringLiteral("0.0.1"));
        dlg.install = [succeeds](const CMyUpdataApkDlg::Asking&) { return succeeds; };
        dlg.show();
        QTest::mouseClick(dlg.UpdateButton(), Qt::LeftButton);
        EXPECT_EQ(dlg.UpdateButton()->text(), QStringLiteral("更新中..."));
        EXPECT_TRUE(dlg.Bar()->isVisible());
        ASSERT_TRUE(quvtest::WaitUntil([&] { return !dlg.isVisible(); }, quvtest::kEventLimitMs));
        EXPECT_EQ(dlg.result(), succeeds ? QDialog::Accepted : QDialog::Rejected);
    }
    CMyUpdataApkDlg dlg;
    bool ran = false;
    dlg.install = [&](const CMyUpdataApkDlg::Asking&) { return ran = true; };
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(ran);
}

// The limit, 240 s, runs on the install's own time: however long a question of the install is up,
// the time after its answer is what may not pass the limit. The dialog reads a clock that moves
// only when the test moves it, and the install goes on step by step at the test's word.
TEST(UpdateDialog, OnlyTheInstallsOwnTimeRunsAgainstItsLimit)
{
    constexpr qint64 limit = 240000; // written out: the limit itself is what is checked
    constexpr int kWaitMs = 60000;
    const struct {
        const char* name;
        qint64 asked, own; // the clock's move while the question is up, then after its answer
        bool closes;
    } cases[] = {
        {"its own time up to the limit", 0, limit, false},
        {"its own time past the limit", 0, limit + 1, true},
        {"a question read past the limit", 3 * limit, limit, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clock = std::make_shared<std::atomic<qint64>>(1000);
        // The steps in turn: 1 the install asks, 2 the test answers, 3 the install has its answer,
        // 4 the test lets it end.
        std::mutex mutex;
        std::condition_variable moved;
        int step = 0;
        const auto go = [&](int s) {
            {
                std::lock_guard lock(mutex);
                step = std::max(step, s);
            }
            moved.notify_all();
        };
        const auto at = [&](int s) {
            std::lock_guard lock(mutex);
            return step >= s;
        };
        const auto await = [&](int s) {
            std::unique_lock lock(mutex);
            moved.wait(lock, [&] { return step >= s; });
        };
        const auto release = qScopeGuard([&] {
            go(4);
            EXPECT_TRUE(JoinAllWorkers(kWaitMs));
        });
        CMyUpdataApkDlg dlg;
        dlg.clockMs = [clock] { return clock->load(); };
        dlg.install = [&](const CMyUpdataApkDlg::Asking& asking) {
            asking(true);
            go(1);
            await(2);
            asking(false);
            go(3);
            await(4);
            return true;
        };
        // Whether the dialog is still up once it has looked at its limit twice more.
        const auto upAfterTwoLooks = [&] {
            int last = g_nUpdateProgress, looks = 0;
            quvtest::WaitUntil([&] {
                const int now = g_nUpdateProgress;
                looks += now != last;
                last = now;
                return looks >= 2 || !dlg.isVisible();
            }, kWaitMs);
            return dlg.isVisible();
        };
        dlg.show();
        QTest::mouseClick(dlg.UpdateButton(), Qt::LeftButton);
        ASSERT_TRUE(quvtest::WaitUntil([&] { return at(1); }, kWaitMs));
        *clock += c.asked;
        EXPECT_TRUE(upAfterTwoLooks()) << "closed under the question";
        go(2);
        ASSERT_TRUE(quvtest::WaitUntil([&] { return at(3); }, kWaitMs));
        *clock += c.own;
        EXPECT_EQ(upAfterTwoLooks(), !c.closes);
        go(4);
        ASSERT_TRUE(quvtest::WaitUntil([&] { return !dlg.isVisible(); }, kWaitMs));
        EXPECT_EQ(dlg.result(), c.closes ? QDialog::Rejected : QDialog::Accepted);
    }
}

TEST(UpdateDialog, AnInstallOutlivingItsDialogHoldsBackTheProgramEnd)
{
    // 取消 while the install runs: the install goes on alone, and the program's end waits for it
    // (or ends the process) instead of tearing down what the install still uses.
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, release = false;
    {
        CMyUpdataApkDlg dlg;
        dlg.install = [&](const CMyUpdataApkDlg::Asking&) {
            std::unique_lock lock(mutex);
            started = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            return true;
        };
        dlg.show();
        QTest::mouseClick(dlg.UpdateButton(), Qt::LeftButton);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(quvtest::kEventLimitMs), [&] { return started; }));
        lock.unlock();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    EXPECT_FALSE(JoinAllWorkers(100));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    EXPECT_TRUE(JoinAllWorkers(10000));
}

TEST(DevicePicker, ListOrderConnectGatesAndRefresh)
{
    MessageBoxRecorder::Instance().Clear();
    SetAdbExecutor([](const QStringList&, int, int, bool) { return QByteArray("    versionName=1.0\r\n"); });
    SetDeviceList({{QStringLiteral("A1"), QStringLiteral("Brand - A"), QStringLiteral("8.1"), QStringLiteral("1.0")},
                   {QStringLiteral("B2"), QStringLiteral("Brand - B"), QStringLiteral("9"), QStringLiteral("0.9")}});
    {
        CMyDevicesListDlg dlg;
        dlg.ensureRuntime = [](const QString&) { return false; };
        dlg.show();
        // The last scanned device is on top; its runtime version is the fresher one.
        ASSERT_EQ(dlg.List()->topLevelItemCount(), 2);
        EXPECT_EQ(dlg.List()->topLevelItem(0)->text(1), QStringLiteral("B2"));
        EXPECT_EQ(dlg.List()->topLevelItem(0)->text(3), QStringLiteral("1.0"));
        EXPECT_EQ(dlg.List()->topLevelItem(1)->text(1), QStringLiteral("A1"));

        // Connect without a selection asks for one and stays open.
        QPushButton* connect = dlg.findChild<QPushButton*>(QStringLiteral("1072"));
        QTest::mouseClick(connect, Qt::LeftButton);
        EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("请先选择要连接的设备,再点击连接!")});
        EXPECT_TRUE(dlg.isVisible());

        // Refresh animates until the enumeration reports, then refills.
        g_bDevicesEnumerated = 1;
        QTest::mouseClick(dlg.RefreshButton(), Qt::LeftButton);
        EXPECT_EQ(dlg.RefreshButton()->text(), QStringLiteral("正在刷新"));
        EXPECT_EQ(g_bDevicesEnumerated, 0);
        QTest::mouseClick(dlg.RefreshButton(), Qt::LeftButton); // a second press starts nothing
        SetDeviceList({{QStringLiteral("C3"), QStringLiteral("Brand - C"), QStringLiteral("10"), QStringLiteral("1.0")}});
        ASSERT_TRUE(quvtest::WaitUntil([&] { return dlg.RefreshButton()->text().startsWith(QStringLiteral("正在刷新.")); }, quvtest::kEventLimitMs));
        g_bDevicesEnumerated = 1;
        ASSERT_TRUE(quvtest::WaitUntil([&] { return dlg.RefreshButton()->text() == QStringLiteral("刷新"); }, quvtest::kEventLimitMs));
        ASSERT_EQ(dlg.List()->topLevelItemCount(), 1);

        // A refused runtime update cancels the dialog.
        const QPoint row = dlg.List()->visualItemRect(dlg.List()->topLevelItem(0)).center();
        QTest::mouseClick(dlg.List()->viewport(), Qt::LeftButton, {}, row);
        QTest::mouseDClick(dlg.List()->viewport(), Qt::LeftButton, {}, row);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_FALSE(dlg.isVisible());
    }
    {
        // Connect on an empty list cancels.
        SetDeviceList({});
        CMyDevicesListDlg dlg;
        dlg.show();
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("1072")), Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    SetAdbExecutor({});
}

class DebugCommandsTest : public FrameTest {
protected:
    void TearDown() override
    {
        g_bAppExiting = false;
        CAdbLogcat* reader = GetAdbLogcat();
        reader->StopAndWait();
        reader->Stop();
        SetDebugChannelHooks({});
        FrameTest::TearDown();
    }
};

// The editors record their breakpoints again when the frame destroys them at the program's end,
// after the channel of a live session was closed: no send is tried, and no error box shows.
TEST_F(DebugCommandsTest, BreakpointChangesAtTheProgramsEndAreNotSent)
{
    InstallDebugCommands(*frame, [] { return BuildFolders{}; });
    UpdateCurrentProject([](ProjectSnapshot& p) { p.platform = 1; });
    frame->m_bDebugging = true;
    TheDebugChannel().Close();
    // While the program runs, a change that cannot reach the device is reported.
    EXPECT_FALSE(frame->AddBreakpoint(QStringLiteral("/p/a.t"), 3));
    EXPECT_EQ(BoxTexts(), (QStringList{QStringLiteral("QUV|错误：无效套接字!"), QStringLiteral("QUV|错误:发送断点内容失败。")}));
    quvtest::MessageBoxRecorder::Instance().Clear();
    g_bAppExiting = true;
    EXPECT_TRUE(frame->RemoveBreakpoint(QStringLiteral("/p/a.t"), 3));
    EXPECT_TRUE(frame->AddBreakpoint(QStringLiteral("/p/a.t"), 4));
    EXPECT_TRUE(BoxTexts().isEmpty());
    EXPECT_EQ(frame->BreakpointRecords(), (QList<BreakpointRecord>{{QStringLiteral("/p/a.t"), 4}}));
}
