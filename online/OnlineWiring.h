// Joins the online services to the program: the login dialog and token for the frame's
// commands, and the frame's background threads (device poll, news and update notice, device
// enumeration, version manager, catalogue refresh).
#pragma once

struct AppHooks;
struct MainFrameServices;

void WireOnlineServices(MainFrameServices& services, AppHooks& hooks);
