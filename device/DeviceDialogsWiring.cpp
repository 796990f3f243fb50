#include "device/DeviceDialogsWiring.h"

#include "core/MainFrameServices.h"
#include "core/QDApp.h"
#include "core/SetOnce.h"
#include "device/PackageSelectDlg.h"
#include "device/WirelessConnectDlg.h"

void WireDeviceDialogs(MainFrameServices& s)
{
    const MainFrameServices* services = &s;
    SetOnce(s.runWifiDialog, "runWifiDialog", [services] {
        CQDWirelessConnectDlg dlg(theMainFrame());
        dlg.updateTitle = services->updateMainTitle;
        dlg.exec();
    });
    SetOnce(s.runAppInfoDialog, "runAppInfoDialog", [] {
        CPackageSelectDlg dlg(theMainFrame());
        dlg.exec();
    });
}
