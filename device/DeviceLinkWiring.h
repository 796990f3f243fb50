// Joins the device link to the program: the debug-bridge set-up at frame creation, the current
// device and the debug bridge's path, the runtime's ping, the device scan and port forwarding, and
// the end of our own debug-bridge server at shut-down.
#pragma once

struct AppHooks;
struct MainFrameServices;

void WireDeviceLink(MainFrameServices& services, AppHooks& hooks);
