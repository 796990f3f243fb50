// Joins the project subsystem to the program: the output and project panes, the file commands
// (new, open, recent projects), and project opening with its title.
#pragma once

struct AppHooks;
struct MainFrameServices;

void WireProjects(MainFrameServices& services, AppHooks& hooks);
