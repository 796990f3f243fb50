#include "device/DebugRun.h"

#include "core/AppProfile.h"
#include "core/MessageBox.h"
#include "device/AdbRunner.h"
#include "device/CompileWorker.h"
#include "device/DebugChannel.h"
#include "device/DeviceDiscovery.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceProtocol.h"
#include "device/DeviceSearch.h"
#include "device/ProjectCompiler.h"
#include "device/ResourcePackage.h"
#include "device/SourceLineMap.h"
#include "core/Settings.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <algorithm>
#include <memory>
#include <utility>

namespace {
const QString kFailedTail = QStringLiteral(">出现错误，已退出调试。");
const QString kConnectionLost = QStringLiteral(">与设备的连接已断开，已退出调试。");

// `body` on a worker of its own within limitMs: then the worker's token cuts it short (its tools
// and sockets end at once). Without a worker it runs here, bounded by its own time-outs.
bool RunWithin(const char* name, int limitMs, const std::function<bool()>& body)
{
    std::atomic<bool> result{false}; // the worker is always waited for
    OwnedWorker worker;
    if (!worker.Start(name, [&result, &body](std::stop_token) { result = body(); }))
        return body();
    if (!worker.Wait(limitMs))
        worker.StopAndWait();
    return result;
}

// The end of the device's session told within limitMs. No message box: a failure only returns false.
bool StopDeviceDebugWithin(int limitMs)
{
    return RunWithin("debug end", limitMs, [] { return StopDeviceDebug(false); });
}
} // namespace

DebugRunner::DebugRunner(DebugRunFlags flags, LineMapStore& lineMap, DebugRunHooks hooks, QObject* parent)
    : QObject(parent), flags_(flags), lineMap_(lineMap), hooks_(std::move(hooks))
{
}

DebugRunner::~DebugRunner()
{
    Wait();
    StopForwardsRemoval();
}

void DebugRunner::Wait()
{
    run_.Wait();
}

void DebugRunner::StopAndWait()
{
    // The run's end that may still be queued answers nothing more: the frame is going.
    startPending_ = false;
    stopAsked_ = false;
    run_.StopAndWait();
    StopForwardsRemoval();
}

void DebugRunner::RemoveForwardsAside()
{
    // What is noted now is of the session that just ended or of earlier ones; a session started
    // later keeps what it forwards, whenever this removal comes round.
    EndSessionForwards();
    {
        std::lock_guard lock(forwardsMutex_);
        if (forwardsRunning_) {
            // The removal under way may have read the bridge's list before this session ended.
            forwardsAgain_ = true;
            return;
        }
        forwardsRunning_ = true;
    }
    // A removal before has said it is done: its body is returning, and Start joins it.
    const bool started = forwards_.Start("debug forwards", [this](std::stop_token stop) {
        for (;;) {
            RemoveEndedSessionForwards();
            std::lock_guard lock(forwardsMutex_);
            if (!std::exchange(forwardsAgain_, false) || stop.stop_requested()) {
                forwardsRunning_ = false;
                return;
            }
        }
    });
    if (!started) {
        // Without a thread the forwards stay noted for the next session's end or the program's end.
        std::lock_guard lock(forwardsMutex_);
        forwardsRunning_ = false;
    }
}

bool DebugRunner::RemovingForwards() const
{
    std::lock_guard lock(forwardsMutex_);
    return forwardsRunning_;
}

void DebugRunner::StopForwardsRemoval()
{
    forwards_.StopAndWait();
}

void DebugRunner::Status(const QString& text, const QString& tip) const
{
    if (hooks_.status)
        hooks_.status(text, tip);
}

bool DebugRunner::OnDebugRun()
{
    // A run under way refuses the start, and the status bar keeps showing what runs: only a start
    // that goes ahead shows "运行...".
    if (flags_.busy && !stopAsked_) {
        ShowBusyMessage();
        return false;
    }
    Status(QStringLiteral("运行..."), QStringLiteral("开始运行项目"));
    if (running_) {
        // The last run has ended for the author (its end row is out, or 停止 has ended its start)
        // while its worker still finishes (the bridge removing its forwards, a message box of its
        // own): this start follows once that worker has returned. The interface thread never
        // waits for it here.
        startPending_ = true;
        return true;
    }
    if (hooks_.saveAll && !hooks_.saveAll()) {
        Status(QStringLiteral("就绪"), QString());
        hooks_.reporter.SaveStopped(QStringLiteral("运行"));
        if (hooks_.showOutputPane)
            hooks_.showOutputPane();
        return false;
    }
    if (hooks_.showOutputPane)
        hooks_.showOutputPane();
    NoteBusyWork(BusyWork::Debug);
    flags_.busy = true;
    running_ = true;
    channelLost_ = false;
    stopAsked_ = false;
    endedByStop_ = false;
    compiling_ = true;
    // The worker waits for the interface thread (dialogs, message boxes); those waits, like its
    // tools and its socket, end at once when its token is set, so the frame can always join it.
    // Its end is taken here, on the interface thread: until then the run counts as running, so
    // that a start or a stop meanwhile is this run's and never the next one's.
    if (!run_.Start("debug run", [this](std::stop_token) {
            const int rc = DebugRunThreadProc();
            QMetaObject::invokeMethod(this, [this, rc] { RunReturned(rc); }, Qt::QueuedConnection);
        })) {
        running_ = false;
        flags_.busy = false;
        return false;
    }
    Status(QStringLiteral("就绪"));
    return true;
}

void DebugRunner::RunReturned(int result)
{
    running_ = false;
    if (stopAsked_.exchange(false))
        EndStoppedStart();
    if (std::exchange(channelLost_, false))
        OnChannelLost();
    emit finished(result);
    if (std::exchange(startPending_, false))
        OnDebugRun();
}

void DebugRunner::EndStoppedStart()
{
    // The phone took the session's handshake before the stop reached the run: it is told the
    // session ended, as 停止 tells it.
    if (flags_.deviceDebugging) {
        StopSession([] { return StopDeviceDebug(); });
        RemoveForwardsAside();
        return;
    }
    // A run that ended on its own (a failure, with its rows) has said so already.
    if (!endedByStop_)
        return;
    if (HasSessionForwards())
        RemoveForwardsAside();
    EndSession(QStringLiteral(">停止调试"));
}

bool DebugRunner::CanStop() const
{
    return flags_.deviceDebugging || startPending_ || (running_ && flags_.busy && !stopAsked_);
}

void DebugRunner::Fail(const QString& row)
{
    const BuildReporter& r = hooks_.reporter;
    r.Line(row);
    r.Line(kFailedTail);
    // Whatever the run opened goes: the channel with its receive thread, the session tag and the
    // session's forwards; a phone that took the start is told the session ended.
    TheDebugChannel().Close();
    if (flags_.deviceDebugging)
        StopDeviceDebug(false);
    g_nDebugSessionTag = -1;
    // The run has ended for the author: a start from now on waits for this worker (the bridge may
    // take its time over the forwards) instead of being refused.
    flags_.busy = false;
    flags_.deviceDebugging = false;
    RemoveSessionForwards();
    r.Progress(0);
}

int DebugRunner::DebugRunThreadProc()
{
    const BuildReporter& r = hooks_.reporter;
    flags_.busy = true;
    compiling_ = true;
    const BuildFolders folders = hooks_.folders ? hooks_.folders() : BuildFolders{};
    // Clean, compile and package, exactly as the compile command does; its rows on failure. A
    // stop command meanwhile lets the compile finish (it reads no phone and no bridge) and ends
    // the run after it.
    std::atomic<bool> compileBusy{true};
    const int compiled = RunCompileJob(folders, r, compileBusy, lineMap_);
    compiling_ = false;
    if (compiled != 0) {
        flags_.busy = false;
        return -1;
    }
    if (StartStopped())
        return 0;
    if (g_bDeviceAppAlive) {
        InstallAndDebug(folders);
        return 0;
    }
    r.Progress(-1);
    r.Progress(10);
    Status(QStringLiteral("连接设备..."));
    DeviceSearchHooks search{r, hooks_.chooseDevice, hooks_.setConnectKind, 50};
    const DeviceSearchResult found = SearchDevice(search);
    r.Progress(0);
    if (StartStopped())
        return 0;
    if (found == DeviceSearchResult::NoDevice) {
        r.Line(QStringLiteral(">未检测到手机设备，程序已退出..."));
        Status(QStringLiteral("就绪"));
        flags_.busy = false;
        flags_.deviceDebugging = false;
        QuvMessageBox(QStringLiteral("未检测到手机设备."));
        return 0;
    }
    if (found == DeviceSearchResult::ForwardFailed) {
        // The search wrote which port the bridge did not forward and why.
        r.Line(kFailedTail);
        Status(QStringLiteral("就绪"));
        flags_.busy = false;
        flags_.deviceDebugging = false;
        return -1;
    }
    if (found == DeviceSearchResult::PickerCancelled) {
        flags_.busy = false;
        flags_.deviceDebugging = false;
        return -1;
    }
    Status(QStringLiteral("连接成功"));
    InstallAndDebug(folders);
    r.Progress(0);
    return 0;
}

bool DebugRunner::StartStopped()
{
    if (!CurrentStopToken().stop_requested() && !stopAsked_)
        return false;
    // Nothing has reached the phone yet: the run ends here, without a row (the stop command's
    // row follows once the worker has returned).
    endedByStop_ = true;
    hooks_.reporter.Progress(0);
    flags_.busy = false;
    flags_.deviceDebugging = false;
    return true;
}

bool DebugRunner::SessionStopped()
{
    if (CurrentStopToken().stop_requested()) {
        // The program's end, or the stop command during the start, tells the session's phone
        // once this worker has returned.
        endedByStop_ = true;
        return true;
    }
    if (flags_.deviceDebugging)
        return false;
    // The stop command has ended the session and told its phone; the start may have forwarded a
    // port since.
    TheDebugChannel().Close();
    g_nDebugSessionTag = -1;
    RemoveSessionForwards();
    hooks_.reporter.Progress(0);
    return true;
}

void DebugRunner::InstallAndDebug(const BuildFolders& folders)
{
    const BuildReporter& r = hooks_.reporter;
    // Each step that acts on the phone first looks whether the run was stopped (the program's end
    // sets this worker's token), so a stopped start never gets the script going.
    if (StartStopped())
        return;
    if (hooks_.ensureRuntime && !hooks_.ensureRuntime()) {
        flags_.busy = false;
        flags_.deviceDebugging = false;
        r.Line(QStringLiteral(">安装调试版本APK失败!请再次重试或移步至官网下载手动安装==>  ") + MakerSiteUrl());
        return;
    }
    r.Line(QStringLiteral(">开始发送调试数据..."));
    r.Progress(-1);
    r.Progress(30);
    if (!g_bDeviceAppAlive) {
        if (StartStopped())
            return;
        if (!StartActivity(QLatin1String(kRuntimePackage), QLatin1String(kRuntimeActivity))) {
            r.Progress(0);
            flags_.busy = false;
            flags_.deviceDebugging = false;
            r.Line(QStringLiteral("错误:启动调试APP失败。"));
            r.Line(kFailedTail);
            return;
        }
        for (int i = 0; i < kStartPolls && !PingDeviceApp(); ++i)
            if (!SleepUnlessStopped(kStartPollMs))
                break;
        if (!g_bDeviceAppAlive) {
            Fail(QStringLiteral("错误:启动调试APP失败。"));
            return;
        }
    }
    if (StartStopped())
        return;
    // The session stays with the phone in use now: its handshake, channel, log and end go to that
    // phone, whichever phone is chosen while it runs.
    const QString phone = GetCurrentDevice();
    // From here on a stopped run leaves the session to its end: the stop command's, or the
    // program's, which tells the phone once it has heard of the session.
    flags_.deviceDebugging = true;
    const bool started = StartDeviceDebug(phone);
    // The stop command during the handshake ended the session: before the channel opened (the
    // session must not start now), or while it opened (the Open gave way to it).
    if (SessionStopped())
        return;
    if (!started) {
        Fail(QStringLiteral("错误:交互通信数据失败。"));
        return;
    }
    // The package sent is the one this run compiled, whichever project is current by now.
    if (!TheDebugChannel().SendFile(folders.buildDir + QStringLiteral("/tap.rc"))) {
        if (SessionStopped())
            return;
        Fail(QStringLiteral("错误:发送调试文件失败。"));
        return;
    }
    r.Progress(70);
    if (SessionStopped())
        return;
    if (!TheDebugChannel().SendBreakpoints(hooks_.breakpoints ? hooks_.breakpoints() : std::vector<BreakpointEntry>{})) {
        if (SessionStopped())
            return;
        Fail(QStringLiteral("错误:发送断点内容失败。"));
        return;
    }
    r.Progress(90);
    if (SessionStopped())
        return;
    // The log reader clears the session phone's log and starts reading before the script can
    // print its run marker, so the marker is never cleared away.
    if (hooks_.startLogReader)
        hooks_.startLogReader(phone);
    if (SessionStopped())
        return;
    if (!TheDebugChannel().SendCommand(kDebugMsgRun)) {
        if (hooks_.stopLogReader)
            hooks_.stopLogReader();
        Fail(QStringLiteral("错误:启动APP调试功能失败。"));
        return;
    }
    r.Line(QStringLiteral(">调试数据发送成功..."));
    r.Line(QStringLiteral(">正在调试中..."));
    r.Progress(0);
}

void DebugRunner::Step(int32_t type, const QString& failure)
{
    if (!flags_.paused)
        return;
    // The command leaves first, so the device runs while the interface catches up; the next
    // stop is handled on this thread after this returns, so it never meets a cleared arrow.
    flags_.paused = false;
    const bool sent = TheDebugChannel().SendCommand(type);
    if (hooks_.clearDebugLines)
        hooks_.clearDebugLines();
    if (type == kDebugMsgStepInto)
        Status(QStringLiteral("单步运行"), QStringLiteral("单步运行项目"));
    if (!sent) {
        QuvMessageBox(QStringLiteral("错误:") + failure + u'.');
        Status(QStringLiteral("错误:") + failure);
        return;
    }
    if (hooks_.clearVariables)
        hooks_.clearVariables();
    Status(QStringLiteral("就绪"));
}

void DebugRunner::OnDebugStepOver()
{
    Step(kDebugMsgStepOver, QStringLiteral("发送过程调试指令失败"));
}

void DebugRunner::OnDebugStepInto()
{
    Step(kDebugMsgStepInto, QStringLiteral("发送单步调试指令失败"));
}

void DebugRunner::OnDebugStop()
{
    if (std::exchange(startPending_, false)) {
        // A start that waited for the last run's end is dropped; nothing of it ran.
        Status(QStringLiteral("就绪"));
        return;
    }
    if (flags_.deviceDebugging) {
        // The window waits for the device's end command alone, within that command's own time;
        // the bridge's list and removals run aside.
        StopSession([] { return StopDeviceDebug(); });
        RemoveForwardsAside();
        return;
    }
    if (!running_ || !flags_.busy || stopAsked_)
        return;
    // The start has not reached the phone: it goes no further. A compile under way finishes
    // first (it reads no phone and no bridge, and a cut compile would report errors of its own);
    // from then on the run's token cuts its bridge calls, waits and windows short. Its end is
    // written once the worker has returned.
    stopAsked_ = true;
    if (!compiling_)
        run_.RequestStop();
    Status(QStringLiteral("停止运行"), QStringLiteral("停止运行项目"));
}

void DebugRunner::EndAtProgramEnd()
{
    // The run's worker returns at once (its tools, waits and windows end); a session it got going
    // on the device is live once it has. The end may run inside a window of the worker's on this
    // thread: a worker still held there after the workers' join limit is left to the program's
    // end, which names it, instead of holding the end for good.
    startPending_ = false;
    stopAsked_ = false; // the session the phone may have taken ends below
    run_.RequestStop();
    run_.Wait(kWorkerJoinLimitMs);
    // A removal of forwards still running aside is cut short; what it left stays noted.
    StopForwardsRemoval();
    QElapsedTimer clock;
    clock.start();
    StopSession([] { return StopDeviceDebugWithin(kEndLimitMs); });
    // The session's forwards, and those that an earlier end or a start cut short left, go within
    // the same limit.
    if (HasSessionForwards())
        RunWithin("debug forwards", static_cast<int>(std::max<qint64>(0, kEndLimitMs - clock.elapsed())), [] {
            RemoveSessionForwards();
            return true;
        });
}

void DebugRunner::StopSession(const std::function<bool()>& tellDevice)
{
    if (!flags_.deviceDebugging)
        return;
    if (hooks_.stopLogReader)
        hooks_.stopLogReader();
    if (hooks_.clearDebugLines)
        hooks_.clearDebugLines();
    if (!tellDevice())
        Status(QStringLiteral("错误:发送停止调试指令失败"));
    EndSession(QStringLiteral(">停止调试"));
}

void DebugRunner::OnChannelLost()
{
    // A session already ended (stopped, or failed on the closed channel), or a channel opened
    // again since: nothing of this connection is left to end.
    if (!flags_.deviceDebugging || TheDebugChannel().Receiving())
        return;
    if (running_) {
        // The run's own sends may still fail on the closed channel and report it themselves.
        channelLost_ = true;
        return;
    }
    if (hooks_.stopLogReader)
        hooks_.stopLogReader();
    if (hooks_.clearDebugLines)
        hooks_.clearDebugLines();
    // The device is gone: no end command is sent to it, only the local side closes, and the
    // session's forwards go, aside.
    TheDebugChannel().Close();
    g_nDebugSessionTag = -1;
    RemoveForwardsAside();
    EndSession(kConnectionLost);
}

void DebugRunner::EndSession(const QString& row)
{
    Status(QStringLiteral("停止运行"), QStringLiteral("停止运行项目"));
    hooks_.reporter.Line(row);
    flags_.busy = false;
    flags_.deviceDebugging = false;
    flags_.paused = false;
    Status(QStringLiteral("就绪"));
    if (hooks_.clearVariables)
        hooks_.clearVariables();
}
