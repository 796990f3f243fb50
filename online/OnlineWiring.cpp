#include "online/OnlineWiring.h"

#include "core/AppGlobals.h"
#include "core/AppProfile.h"
#include "core/BackgroundThreads.h"
#include "core/PrivateMessages.h"
#include "core/QDApp.h"
#include "online/DlgUserLogin.h"
#include "online/FrameThreads.h"
#include "online/LoginToken.h"
#include "online/VerMng.h"


namespace {

// USB (0) or Wi-Fi (1), as the frame's device commands last set it.
std::atomic<int> g_nConnectKind{0};

// The frame's services as the thread bodies see them. Read at call time: the other subsystems
// fill their entries before the frame starts its threads.
FrameThreadServices ThreadServices(CQDApp* app)
{
    FrameThreadServices s;
    const MainFrameServices& m = app->services;
    s.appAlive = [] { return theApp() != nullptr; };
    s.pingDeviceApp = m.pingDeviceApp;
    s.currentDevice = m.currentDevice;
    s.updateMainTitle = m.updateMainTitle;
    s.scanDevices = m.scanDevices;
    s.connectKind = [] { return g_nConnectKind.load(); };
    s.devicesScanned = m.devicesScanned;
    s.setDevicesScanned = m.setDevicesScanned;
    s.ownVersion = [] { return g_strAppVersion; };
    s.showNews = [app](int id, const QString& title, const QString& text, const QString& link) {
        CMainFrame* frame = app->MainFrame();
        if (!frame || g_bAppExiting.load())
            return;
        NewsRecord record;
        record.id = id;
        SetFieldText(record.title, title);
        SetFieldText(record.text, text);
        SetFieldText(record.link, link);
        // The frame handles the record while this thread waits, so it may live on this stack.
        SendPrivateMessage(frame, WM_QD_NEWSITEM, reinterpret_cast<qintptr>(&record), 0);
    };
    s.catalogueVersion = [] { return CVerMng::GetInstance()->GetVerInfo(kVerApiCatalogue); };
    s.validateCatalogue = IsReadableApiCatalogue;
    s.cataloguesLoaded = m.cataloguesLoaded;
    s.reloadCatalogues = m.reloadCatalogues;
    return s;
}

} // namespace

void WireOnlineServices(CQDApp& app)
{
    CQDApp* a = &app;
    app.services.loginToken = [] { return GetLoginToken(); };
    auto previousKind = app.services.setConnectKind;
    app.services.setConnectKind = [previousKind](int kind) {
        if (previousKind)
            previousKind(kind);
        g_nConnectKind = kind;
    };
    app.services.runLoginDialog = [a] {
        CDlgUserLogin dlg(a->MainFrame());
        return dlg.exec() == QDialog::Accepted;
    };
    if (!app.services.devicePollThreadProc)
        app.services.devicePollThreadProc = [a] { DevicePollThreadProc(ThreadServices(a)); };
    auto previous = app.services.startBackgroundWorkers;
    app.services.startBackgroundWorkers = [a, previous] {
        if (previous)
            previous();
        const FrameThreadServices s = ThreadServices(a);
        // These threads end on the exit flag or go with the process, as the frame expects.
        StartBackgroundThread([s] { NewsAndUpdateThreadProc(s); });
        CVerMng::GetInstance()->Start(a->MainFrame());
        StartBackgroundThread([s] { DeviceEnumThreadProc(s); });
        StartBackgroundThread([s] { ApiCatalogueRefreshThreadProc(s); });
    };
    auto previousStop = app.hooks.stopVersionManager;
    app.hooks.stopVersionManager = [previousStop] {
        if (previousStop)
            previousStop();
        CVerMng::GetInstance()->Terminate();
    };
}
