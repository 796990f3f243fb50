#include "device/DeviceDialogsWiring.h"

#include "core/AppGlobals.h"
#include "core/MainFrame.h"
#include "core/MainFrameServices.h"
#include "core/ProjectState.h"
#include "core/QDApp.h"
#include "core/SetOnce.h"
#include "device/PackageSelectDlg.h"
#include "device/PluginDlg.h"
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
    SetOnce(s.runPluginDialog, "runPluginDialog", [services] {
        CMainFrame* frame = theMainFrame();
        CDlg_Plugin dlg(g_strAppDir, CurrentProject()->projectDir + QStringLiteral("/plugin"), frame);
        dlg.addOutput = [frame](const QString& text, bool mark) {
            if (frame)
                frame->AddOutput(text, mark);
        };
        dlg.reloadCatalogues = services->reloadCatalogues;
        dlg.exec();
    });
}
