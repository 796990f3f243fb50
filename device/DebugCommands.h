// Joins device debugging to the main frame: the debug commands (F5, F7, F8, Shift+F5), the
// breakpoint table in the frame's debugger block, the debug channel's deliveries, the device log
// reader and the variable list.
//
// The channel's receive thread never waits for the interface thread: a pause reaches the frame as
// a queued private message carrying a copy of its file; a variable dump is parsed on the receive
// thread and handed over whole (file, line, records) in one queued call.
#pragma once

#include "core/MainFrameServices.h"
#include "project/BuildContext.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class CDeviceBreakpointTable;
class CMainFrame;
class CQDVarListCtrl;
class DebugRunner;

// The lines a device text becomes in the output pane: trimmed, split at line feeds (a carriage
// return before a line feed stays in its line); nothing when it holds the run marker.
QStringList SplitDebugText(const QString& text, const QString& runMarker);

struct DebugWiring {
    CDeviceBreakpointTable* breakpoints = nullptr; // owned by the frame
    CQDVarListCtrl* variables = nullptr;
    DebugRunner* runner = nullptr;
};

// Installs everything on the frame; the objects belong to the frame. `variableList` is the output
// pane's list; without one a hidden list of the frame's own is used.
DebugWiring InstallDebugCommands(CMainFrame& frame, std::function<BuildFolders()> currentProject,
                                 CQDVarListCtrl* variableList = nullptr);

// The program's wiring, once InstallDebugCommands has run (else all null).
const DebugWiring& TheDebugWiring();

struct AppHooks;
// Joins the compile and debug commands, the device picker and the log reader to the program. The debug
// commands show variables in the list `variableList` gives when the frame exists (the output
// pane's); without one the frame gets a hidden list of its own.
FrameStep WireDebugger(MainFrameServices& services, AppHooks& hooks, std::function<CQDVarListCtrl*()> variableList);
