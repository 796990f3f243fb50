// Gives the main frame its compile (编译) and clean (清理) commands: the compile worker with the
// frame's busy flag, rows in the output pane, the status text and the status-bar progress element.
#pragma once

#include "device/BuildContext.h"

#include <functional>

class CMainFrame;
class CompileWorker;

// currentProject gives the open project's folders when a command starts. The worker belongs to
// the frame.
CompileWorker* InstallCompileCommands(CMainFrame& frame, std::function<BuildFolders()> currentProject);
