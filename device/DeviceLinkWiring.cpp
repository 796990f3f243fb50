#include "device/DeviceLinkWiring.h"

#include "core/AppGlobals.h"
#include "core/QDApp.h"
#include "device/AdbRunner.h"
#include "device/DeviceDiscovery.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceProtocol.h"

void WireDeviceLink(CQDApp& app)
{
    MainFrameServices& s = app.services;
    s.initDeviceLink = [] { InitDeviceLink(); };
    app.hooks.endOwnAdbServer = [] { return EndPrivateAdbProcesses(g_strAppDir); };
    s.deviceAppAlive = [] { return g_bDeviceAppAlive.load(); };
    s.currentDevice = [] { return GetCurrentDevice(); };
    s.adbPath = [] { return GetAdbPath(); };
    s.runAdb = [](const QStringList& args) { RunAdb(args); };
    s.pingDeviceApp = [] { return PingDeviceApp(); };
    s.scanDevices = [] { return ScanDevices(); };
    s.devicesScanned = [] { return g_bDevicesEnumerated.load() != 0; };
    s.setDevicesScanned = [] { g_bDevicesEnumerated = 1; };
    s.forwardDebugAppPorts = [](const QString& device) { ForwardDebugAppPorts(device); };
}
