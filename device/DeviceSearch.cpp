#include "device/DeviceSearch.h"

#include "core/MessageBox.h"
#include "core/Settings.h"
#include "device/AdbRunner.h"
#include "device/DeviceDiscovery.h"
#include "device/DeviceGlobals.h"

DeviceSearchResult SearchDevice(const DeviceSearchHooks& hooks)
{
    const BuildReporter& r = hooks.reporter;
    QString forwardFailure;
    // A forward the bridge did not make stops the search: nothing may reach whatever else listens
    // on that port. The failure is one output row, or a message where the search writes none.
    const auto forwardFailed = [&r, &forwardFailure] {
        if (forwardFailure.isEmpty())
            return false;
        if (r.addLine)
            r.Line(forwardFailure);
        else
            QuvMessageBox(forwardFailure);
        return true;
    };
    r.Line(QStringLiteral(">检测USB连接的设备..."));
    int n = ScanDevices(&forwardFailure);
    if (forwardFailed())
        return DeviceSearchResult::ForwardFailed;
    if (n == 0) {
        if (hooks.retryProgress > 0)
            r.Progress(hooks.retryProgress);
        r.Line(QStringLiteral(">未检测到USB连接的设备..."));
        r.Line(QStringLiteral(">尝试连接上次WIFI连接设备..."));
        const QString last = ReadSetting(QStringLiteral("LASTCONNECT"), QStringLiteral("IP"));
        if (!last.isEmpty() && ConnectDeviceByIp(last)) {
            if (hooks.setConnectKind)
                hooks.setConnectKind(1);
            n = ScanDevices(&forwardFailure);
            if (forwardFailed())
                return DeviceSearchResult::ForwardFailed;
        }
    }
    if (n == 0) {
        r.Line(QStringLiteral(">WIFI连接失败..."));
        return DeviceSearchResult::NoDevice;
    }
    if (n > 1 && GetCurrentDevice().isEmpty())
        return hooks.chooseDevice && hooks.chooseDevice() ? DeviceSearchResult::Found : DeviceSearchResult::PickerCancelled;
    if (n > 1 && !ForwardAppPorts(&forwardFailure) && forwardFailed())
        return DeviceSearchResult::ForwardFailed;
    return DeviceSearchResult::Found;
}
