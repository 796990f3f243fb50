// Joins the device dialogs to the frame's commands: the Wi-Fi connect, the installed-apps query
// and the plug-in manager.
#pragma once

struct MainFrameServices;

void WireDeviceDialogs(MainFrameServices& services);
