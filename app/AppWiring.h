// The composition root: joins every subsystem to the application object, in one order.
#pragma once

struct AppHooks;
class CQDApp;
struct MainFrameServices;

// Fills the services and hooks from every subsystem, each entry once. Called once, before the
// frame is made.
void WireApplication(MainFrameServices& services, AppHooks& hooks);
void WireApplication(CQDApp& app);
