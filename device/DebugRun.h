// Device debugging from the frame's commands: start (F5) compiles, packs, finds the device, keeps
// its debug runtime current, starts it, opens the debug channel and sends the package, the
// breakpoints and the run command on a worker thread; step over (F7), step into (F8) and stop
// (Shift+F5) act at once on the interface thread. Every step writes its row; every failure
// writes its error row and ">出现错误，已退出调试。", clears the run flags and, once the
// channel is open, tears it down completely.
#pragma once

#include "project/BuildContext.h"
#include "device/DebugFrames.h"
#include "platform/Workers.h"

#include <QObject>
#include <atomic>
#include <functional>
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
    std::function<void()> saveAll;
    std::function<void()> showOutputPane;
    // The device picker (interface thread); true on OK.
    std::function<bool()> chooseDevice;
    // Makes the selected device's debug runtime current; true when it is.
    std::function<bool()> ensureRuntime;
    // Sets the device log reader going before the script runs; clears it.
    std::function<void()> startLogReader;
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

    // The commands (interface thread).
    bool OnDebugRun();
    void OnDebugStepOver();
    void OnDebugStepInto();
    void OnDebugStop();
    void Wait();

    // The worker's body and its two parts; public for tests.
    int DebugRunThreadProc();
    void InstallAndDebug(const BuildFolders& folders);

    // Time the runtime is given to answer its first heartbeat after its start.
    static constexpr int kStartPolls = 10;
    static constexpr int kStartPollMs = 500;

signals:
    void finished(int result);

private:
    void Fail(const QString& row);
    void Status(const QString& text, const QString& tip = QString()) const;
    void Step(int32_t type, const QString& failure);

    DebugRunFlags flags_;
    LineMapStore& lineMap_;
    DebugRunHooks hooks_;
    WorkerPtr thread_;
    std::atomic<bool> running_{false}; // the worker has not returned yet
};
