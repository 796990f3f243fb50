// The build (生成) and install (安装) commands: each refuses while a run is under way, saves the
// editors, sets the frame's busy flag, shows the output pane and runs on a worker that clears the
// flag when it ends. The build compiles and builds the application package; the install does the
// same, then finds a device as the debug run does and installs and starts the package there.
#pragma once

#include "device/ApkBuild.h"
#include "project/BuildContext.h"
#include "platform/Workers.h"

#include <QObject>
#include <atomic>
#include <functional>

class CMainFrame;
class LineMapStore;

class ApkWorker : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<BuildFolders()> folders; // the open project, read when the command starts
        ApkBuildHooks build;                   // its reporter serves every row of both commands
        std::function<bool()> saveAll;         // false: a file was not saved, nothing starts
        std::function<void()> showOutputPane;
        std::function<void(const QString& text, const QString& tip)> setStatus;
        std::function<bool()> chooseDevice;           // the device picker (interface thread); true on OK
        std::function<void(int kind)> setConnectKind;
    };

    ApkWorker(std::atomic<bool>& busy, LineMapStore& lineMap, Hooks hooks, QObject* parent = nullptr);
    ~ApkWorker() override;

    bool StartBuild();
    bool StartInstall();
    void Wait();
    // Asks a running worker to stop (its tools, waits and message boxes end at once) and waits for it.
    void StopAndWait();

    // The workers' bodies; public for tests.
    int BuildThreadProc(const BuildFolders& folders);
    int InstallThreadProc(const BuildFolders& folders);

signals:
    void finished(int result);

private:
    bool Start(const char* name, int (ApkWorker::*body)(const BuildFolders&));
    bool Compile(const BuildFolders& folders);
    bool Install(const BuildFolders& folders, bool rowFirst);
    void Status(const QString& text, const QString& tip = QString()) const;

    std::atomic<bool>& busy_;
    LineMapStore& lineMap_;
    Hooks hooks_;
    OwnedWorker run_;
};

// Gives the frame its build and install commands; the build asks for a login first.
ApkWorker* InstallApkCommands(CMainFrame& frame, std::function<BuildFolders()> currentProject);
