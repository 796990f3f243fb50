// Joins the project subsystem to the program: the output and project panes, the file commands
// (new, open, recent projects), project opening with its title, and the compile and clean
// commands on the open project's folders.
#pragma once

struct AppHooks;
struct MainFrameServices;

void WireProjects(MainFrameServices& services, AppHooks& hooks);
