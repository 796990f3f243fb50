#include "device/DeviceSearch.h"

#include "core/Settings.h"
#include "device/AdbRunner.h"
#include "device/DeviceDiscovery.h"
#include "device/DeviceGlobals.h"

DeviceSearchResult SearchDevice(const DeviceSearchHooks& hooks)
{
    const BuildReporter& r = hooks.reporter;
    r.Line(QStringLiteral(">检测USB连接的设备..."));
    int n = ScanDevices();
    if (n == 0) {
        if (hooks.retryProgress > 0)
            r.Progress(hooks.retryProgress);
        r.Line(QStringLiteral(">未检测到USB连接的设备..."));
        r.Line(QStringLiteral(">尝试连接上次WIFI连接设备..."));
        const QString last = ReadSetting(QStringLiteral("LASTCONNECT"), QStringLiteral("IP"));
        if (!last.isEmpty() && ConnectDeviceByIp(last)) {
            if (hooks.setConnectKind)
                hooks.setConnectKind(1);
            n = ScanDevices();
        }
    }
    if (n == 0) {
        r.Line(QStringLiteral(">WIFI连接失败..."));
        return DeviceSearchResult::NoDevice;
    }
    if (n > 1 && GetCurrentDevice().isEmpty())
        return hooks.chooseDevice && hooks.chooseDevice() ? DeviceSearchResult::Found : DeviceSearchResult::PickerCancelled;
    if (n > 1)
        ForwardAppPorts();
    return DeviceSearchResult::Found;
}
