#include "device/DeviceLinkWiring.h"

#include "core/AppGlobals.h"
#include "core/QDApp.h"
#include "core/SetOnce.h"
#include "device/AdbRunner.h"
#include "device/DeviceDiscovery.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceProtocol.h"

void WireDeviceLink(MainFrameServices& s, AppHooks& hooks)
{
    SetOnce(s.initDeviceLink, "initDeviceLink", [] { InitDeviceLink(); });
    SetOnce(hooks.endOwnAdbServer, "endOwnAdbServer", [] { return EndPrivateAdbProcesses(g_strAppDir); });
    SetOnce(s.deviceAppAlive, "deviceAppAlive", [] { return g_bDeviceAppAlive.load(); });
    SetOnce(s.currentDevice, "currentDevice", [] { return GetCurrentDevice(); });
    SetOnce(s.adbPath, "adbPath", [] { return GetAdbPath(); });
    SetOnce(s.runAdb, "runAdb", [](const QStringList& args) { RunAdb(args); });
    SetOnce(s.pingDeviceApp, "pingDeviceApp", [] { return PingDeviceApp(); });
    SetOnce(s.scanDevices, "scanDevices", [] { return ScanDevices(); });
    SetOnce(s.devicesScanned, "devicesScanned", [] { return g_bDevicesEnumerated.load() != 0; });
    SetOnce(s.setDevicesScanned, "setDevicesScanned", [] { g_bDevicesEnumerated = 1; });
    SetOnce(s.forwardDebugAppPorts, "forwardDebugAppPorts", [](const QString& device) { ForwardDebugAppPorts(device); });
    SetOnce(s.forgetDetachedDevice, "forgetDetachedDevice", [] { ForgetDetachedDevice(); });
}
