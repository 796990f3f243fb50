#include "online/OnlineWiring.h"

#include "online/DesktopAlert.h"

#include "core/AppGlobals.h"
#include "core/AppProfile.h"
#include "core/DialogRun.h"
#include "core/PrivateMessages.h"
#include "core/ProjectState.h"
#include "core/QDApp.h"
#include "core/SetOnce.h"
#include "core/UiThread.h"
#include "online/DlgUserLogin.h"
#include "online/FrameThreads.h"
#include "online/LoginToken.h"
#include "platform/Workers.h"
#include "online/VerMng.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// USB (0) or Wi-Fi (1), as the frame's device commands last set it.
std::atomic<int> g_nConnectKind{0};

// The frame's services as the thread bodies see them. Read at call time: the other subsystems
// fill their entries before the frame starts its threads. News items go to `frame`, which stops
// the threads before it goes.
FrameThreadServices ThreadServices(const MainFrameServices& m, CMainFrame* frame)
{
    FrameThreadServices s;
    s.appAlive = [] { return QCoreApplication::instance() != nullptr; };
    // The poll asks the device runtime only while the open project is an Android one.
    s.platform = [] { return g_nPlatform.load(); };
    s.pingDeviceApp = m.pingDeviceApp;
    s.currentDevice = m.currentDevice;
    s.updateMainTitle = m.updateMainTitle;
    s.scanDevices = m.scanDevices;
    s.connectKind = [] { return g_nConnectKind.load(); };
    s.devicesScanned = m.devicesScanned;
    s.setDevicesScanned = m.setDevicesScanned;
    s.ownVersion = [] { return g_strAppVersion; };
    s.showNews = [frame](int id, const QString& title, const QString& text, const QString& link) {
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
    s.report = [frame = QPointer<CMainFrame>(frame)](const QString& line) {
        PostToUiThread([frame, line] {
            if (frame)
                frame->AddOutput(line);
        });
    };
    // A reloaded catalogue rebuilds the API library pane's trees.
    if (m.reloadCatalogues)
        s.reloadCatalogues = [&m] {
            m.reloadCatalogues();
            if (m.rebuildApiTree)
                m.rebuildApiTree();
        };
    return s;
}

} // namespace

void WireOnlineServices(MainFrameServices& services, AppHooks& hooks)
{
    // The services live as long as the application, which outlives its threads.
    const MainFrameServices* m = &services;
    SetOnce(services.loginToken, "loginToken", [] { return GetLoginToken(); });
    SetOnce(services.setConnectKind, "setConnectKind", [](int kind) { g_nConnectKind = kind; });
    SetOnce(services.runLoginDialog, "runLoginDialog", [] {
        CDlgUserLogin dlg(theMainFrame());
        return DialogAccepted(dlg);
    });
    SetOnce(services.devicePollThreadProc, "devicePollThreadProc", [m] { DevicePollThreadProc(ThreadServices(*m, nullptr)); });
    SetOnce(services.startBackgroundWorkers, "startBackgroundWorkers", [m](CMainFrame* frame) {
        const FrameThreadServices s = ThreadServices(*m, frame);
        // These threads end on their stop token, which shut-down or the frame's end sets.
        std::vector<WorkerPtr> workers;
        const auto start = [&workers](std::string name, std::function<void(std::stop_token)> body) {
            if (WorkerPtr w = StartWorker(std::move(name), std::move(body)))
                workers.push_back(std::move(w));
        };
        start("news", [s](std::stop_token) { NewsAndUpdateThreadProc(s); });
        CVerMng::GetInstance()->Start(frame);
        start("device enumeration", [s](std::stop_token) { DeviceEnumThreadProc(s); });
        start("catalogue refresh", [s](std::stop_token) { ApiCatalogueRefreshThreadProc(s); });
        return workers;
    });
    SetOnce(services.showNewsAlert, "showNewsAlert", [](const QString& title, const QString& text, const QString& link) {
        ShowNewsAlert(title, text, link);
    });
    SetOnce(hooks.stopVersionManager, "stopVersionManager", [] { CVerMng::GetInstance()->Terminate(); });
}
