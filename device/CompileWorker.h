// The compile command and its worker thread.
//
// StartCompile is the frame's compile command: it refuses while the busy flag is set (message
// "正在调试中,先等待调试结束"), otherwise saves the editors, sets the flag, shows the output pane
// and runs clean, compile and resource package on a worker thread, which writes the output rows
// and clears the flag when it ends; finished() then reports 0 (success) or -1 on the interface
// thread. Clean is the clean command; it runs at once and ignores the busy flag.
#pragma once

#include "platform/Workers.h"
#include "project/BuildContext.h"

#include <QObject>
#include <atomic>
#include <functional>

class LineMapStore;

// The worker's body: clean, compile, package, with the closing rows. 0 on success, -1 on failure.
int RunCompileJob(const BuildFolders& folders, const BuildReporter& reporter, std::atomic<bool>& busy,
                  LineMapStore& lineMap, const std::function<bool()>& pluginUpdateCheck = {});

class CompileWorker : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<BuildFolders()> folders; // the open project, read when the command starts
        BuildReporter reporter;
        std::function<bool()> saveAll; // false: a file was not saved, nothing starts
        std::function<void()> showOutputPane;
        std::function<void(const QString& text, const QString& tip)> setStatus;
        std::function<bool()> pluginUpdateCheck;
    };

    CompileWorker(std::atomic<bool>& busy, LineMapStore& lineMap, Hooks hooks, QObject* parent = nullptr);
    ~CompileWorker() override;

    // True when the worker was started.
    bool StartCompile();
    void Clean();
    // Waits for a running worker to end.
    void Wait();
    // Asks a running worker to stop (its tools, waits and message boxes end at once) and waits for it.
    void StopAndWait();

signals:
    void finished(int result);

private:
    void Status(const QString& text, const QString& tip) const;

    std::atomic<bool>& busy_;
    LineMapStore& lineMap_;
    Hooks hooks_;
    OwnedWorker run_;
};
