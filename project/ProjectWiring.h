// Joins the project subsystem to the program: the output and project panes, the file commands
// (new, open, recent projects), and project opening with its title.
#pragma once

#include "core/MainFrameServices.h"

#include <functional>

struct AppHooks;
class CQDVarListCtrl;

struct ProjectWiring {
    // Makes the panes and the file commands on the frame.
    FrameStep frameCreated;
    // The output pane's variable list, for the debugger; null before the pane exists.
    std::function<CQDVarListCtrl*()> variableList;
};

ProjectWiring WireProjects(MainFrameServices& services, AppHooks& hooks);
