// Device debugging from the frame's commands: start (F5) compiles, packs, finds the device, keeps
// its debug runtime current, starts it, opens the debug channel and sends the package, the
// breakpoints and the run command on a worker thread; step over (F7), step into (F8) and stop
// (Shift+F5) act at once on the interface thread. Every step writes its row; every failure
// writes its error row and ">出现错误，已退出调试。", clears the run flags and, once the
// channel is open, tears it down completely; a phone that took the session's handshake is told the
// session ended. However a session ends (stop, failure, a lost channel, the program's end), the
// bridge forwards it made go with it: after a stop or a lost channel on a worker aside, so that the
// window never waits for the bridge. A forward stays noted until the bridge's list shows it gone or
// the bridge confirms its removal; the next session's end or the program's end removes what is
// still noted. A channel that the device closes ends the session as
// the stop command does, with one row saying so and no command sent to the device. A start that the
// stop command or the program's end stops goes no further, without an error row: each step that
// acts on the phone looks first, and the session's end tells a phone that took the handshake. A
// session stays with the phone it began on (see StartDeviceDebug).
#pragma once

#include "project/BuildContext.h"
#include "device/DebugFrames.h"
#include "platform/Workers.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class LineMapStore;

struct DebugRunFlags {
    std::atomic<bool>& busy;
    std::atomic<bool>& deviceDebugging;
    std::atomic<bool>& paused;
};

struct DebugRunHooks {
    std::function<BuildFolders()> folders;      // the open project, read when the run starts
    BuildReporter reporter;                     // rows and the status-bar progress element
    std::function<void(const QString& text, const QString& tip)> status;
    std::function<bool()> saveAll;              // false: a file was not saved, nothing starts
    std::function<void()> showOutputPane;
    // The device picker (interface thread); true on OK.
    std::function<bool()> chooseDevice;
    // Makes the selected device's debug runtime current; true when it is.
    std::function<bool()> ensureRuntime;
    // Sets the reader of the session phone's log going before the script runs, and waits until it
    // reads (or the calling worker is stopped); clears it.
    std::function<void(const QString& phone)> startLogReader;
    std::function<void()> stopLogReader;
    std::function<std::vector<BreakpointEntry>()> breakpoints;
    std::function<void(int kind)> setConnectKind; // 1 after the last network device was reached
    // Removes the current-line marker from every script editor; empties the variable list.
    std::function<void()> clearDebugLines;
    std::function<void()> clearVariables;
};

class DebugRunner : public QObject {
    Q_OBJECT
public:
    DebugRunner(DebugRunFlags flags, LineMapStore& lineMap, DebugRunHooks hooks, QObject* parent = nullptr);
    ~DebugRunner() override;

    // The commands (interface thread). F5 while the last run's worker still finishes after its end
    // (the bridge removing its forwards) starts once that worker has returned. The stop command
    // ends a live session, drops such a waiting start, or ends a start that has not reached the
    // phone yet (after its compile), with the row ">停止调试" once its worker has returned.
    bool OnDebugRun();
    void OnDebugStepOver();
    void OnDebugStepInto();
    void OnDebugStop();
    // Whether the stop command has something to end: a live session, a start under way that no
    // stop has reached yet, or a start waiting for the last run's end.
    bool CanStop() const;
    // The program's end (interface thread), before any worker is stopped: a run still starting is
    // stopped, and a session on the device ends as the stop command ends it, so the device never
    // goes on running what this program started, and the session's bridge forwards go. The run's
    // worker is waited for up to the workers' join limit; the device and the bridge are given
    // kEndLimitMs for both; nothing is asked or shown.
    void EndAtProgramEnd();
    // The device closed the debug channel (interface thread). Ends a live session; a run still
    // starting reports it once its worker has returned, unless the run has failed on it already.
    void OnChannelLost();
    void Wait();
    // Asks a running worker to stop (its tools, waits and message boxes end at once) and waits for
    // it; a removal of forwards running aside is cut short too.
    void StopAndWait();
    // Whether the removal of the forwards of sessions that 停止 or a lost channel ended still runs
    // aside (the window never waits for the bridge).
    bool RemovingForwards() const;

    // The worker's body and its two parts; public for tests.
    int DebugRunThreadProc();
    void InstallAndDebug(const BuildFolders& folders);

    // Time the runtime is given to answer its first heartbeat after its start.
    static constexpr int kStartPolls = 10;
    static constexpr int kStartPollMs = 500;
    // The longest the program's end waits for the device to take the end of its session.
    static constexpr int kEndLimitMs = 2000;

signals:
    void finished(int result);

private:
    // Whether the run was stopped before the session began on the phone; the run then ends.
    bool StartStopped();
    // Whether the session that began on the phone was stopped: by the program's end (which ends it
    // on the phone once the worker has returned), or by the stop command (which has ended it).
    bool SessionStopped();
    // The run's end, on the interface thread once its worker has returned: a stop asked during its
    // start is answered, a lost channel is reported, and a start that waited follows.
    void RunReturned(int result);
    void EndStoppedStart();
    void Fail(const QString& row);
    void Status(const QString& text, const QString& tip = QString()) const;
    void Step(int32_t type, const QString& failure);
    // The stop command's work, the device told by `tellDevice` (true when it took the end).
    void StopSession(const std::function<bool()>& tellDevice);
    // The local end of a session, after the device was told or could not be: the row, the flags,
    // the status and the variable list.
    void EndSession(const QString& row);
    // Removes the noted forwards of the session that just ended and of earlier ones on a worker of
    // their own (one at a time: a removal under way goes round once more), never those of a
    // session started since; what the bridge does not settle stays noted for the next session's
    // end or the program's end.
    void RemoveForwardsAside();
    void StopForwardsRemoval();

    DebugRunFlags flags_;
    LineMapStore& lineMap_;
    DebugRunHooks hooks_;
    std::atomic<bool> running_{false};     // the run's end has not been taken on the interface thread yet
    bool channelLost_ = false;             // the channel closed while the worker ran (interface thread)
    bool startPending_ = false;            // F5 waits for the last run's end (interface thread)
    std::atomic<bool> stopAsked_{false};   // the stop command reached the start under way
    std::atomic<bool> compiling_{false};   // the run compiles: a stop lets the compile finish
    std::atomic<bool> endedByStop_{false}; // the run went no further because it was stopped
    OwnedWorker run_;
    OwnedWorker forwards_;                 // the removal of forwards aside
    mutable std::mutex forwardsMutex_;
    bool forwardsRunning_ = false;     // guarded by forwardsMutex_
    bool forwardsAgain_ = false;       // guarded by forwardsMutex_
};
