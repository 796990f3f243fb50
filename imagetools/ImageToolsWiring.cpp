#include "imagetools/ImageToolsWiring.h"

#include "core/MainFrameServices.h"
#include "core/MessageBox.h"
#include "core/ProjectState.h"
#include "core/SetOnce.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceProtocol.h"
#include "device/DeviceSearch.h"
#include "imagetools/ButtonCollection.h"
#include "imagetools/ImageAssistantDlg.h"

#include <QPointer>

namespace {

QPointer<CMyImageAssistantDlg> g_assistant;

} // namespace

CMyImageAssistantDlg* ImageAssistant()
{
    return g_assistant;
}

ImageToolWindows WireImageTools(MainFrameServices& s)
{
    const MainFrameServices* services = &s;
    ImageToolWindows windows;
    windows.create = [services] {
        ImageAssistantHooks h;
        h.fetchPhoneSnapshot = [](const QString& path, int mode, int orientation) {
            QString why;
            if (GetDeviceScreenshot(path, mode, orientation, &why))
                return true;
            QuvMessageBox(PhoneSnapshotFailureText(why));
            return false;
        };
        h.runtimeAlive = [] { return g_bDeviceAppAlive.load(); };
        h.platform = [] { return g_nPlatform.load(); };
        h.searchDevice = [services] {
            DeviceSearchHooks search;
            search.chooseDevice = services->runDeviceListDialog;
            search.setConnectKind = services->setConnectKind;
            return SearchDevice(search);
        };
        h.cloud = WebCloudServices();
        delete g_assistant.data();
        g_assistant = new CMyImageAssistantDlg(std::move(h));
        g_assistant->hide();
    };
    windows.destroy = [] { delete g_assistant.data(); };
    SetOnce(s.resetSnapshotOptions, "resetSnapshotOptions", [] {
        if (g_assistant)
            g_assistant->Panel()->ResetSnapshotOptions();
    });
    SetOnce(s.showImageAssistant, "showImageAssistant", [] {
        if (!g_assistant)
            return;
        g_assistant->setParent(nullptr, g_assistant->windowFlags() | Qt::WindowStaysOnTopHint);
        g_assistant->RestoreWindow();
    });
    SetOnce(s.setAssistantTitle, "setAssistantTitle", [](const QString& title) {
        if (g_assistant)
            g_assistant->setWindowTitle(title);
    });
    return windows;
}
