// Gives the main frame its compile (编译) and clean (清理) commands: the compile worker with the
// frame's busy flag, rows in the output pane, the status text and the status-bar progress element.
#pragma once

#include "project/BuildContext.h"

#include <functional>

class CMainFrame;
class CompileWorker;

// The frame's side of a build or debug run: rows and progress in the output pane, the status text,
// saving the open documents and showing the output pane on its first tab. Nothing here makes the
// worker wait for the interface thread.
struct FrameBuildHooks {
    BuildReporter reporter;
    std::function<void(const QString& text, const QString& tip)> status;
    std::function<bool()> saveAll; // false when a file was not saved: the command stops
    std::function<void()> showOutputPane;
    // The device picker on the interface thread (true on OK), and the connection kind after a
    // device was reached by network.
    std::function<bool()> chooseDevice;
    std::function<void(int kind)> setConnectKind;
};
FrameBuildHooks FrameBuildHooksOf(CMainFrame& frame);

// currentProject gives the open project's folders when a command starts. The worker belongs to
// the frame.
CompileWorker* InstallCompileCommands(CMainFrame& frame, std::function<BuildFolders()> currentProject);
