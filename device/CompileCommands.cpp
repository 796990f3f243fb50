#include "device/CompileCommands.h"

#include "core/CommandIds.h"
#include "core/DialogRun.h"
#include "core/MainFrame.h"
#include "core/PrivateMessages.h"
#include "core/StartupLoading.h"
#include "core/UiThread.h"
#include "device/CompileWorker.h"
#include "device/MyDevicesListDlg.h"
#include "device/PluginManager.h"
#include "device/SourceLineMap.h"
#include "online/VerMng.h"

#include <QDockWidget>
#include <QPointer>

FrameBuildHooks FrameBuildHooksOf(CMainFrame& frame)
{
    QPointer<CMainFrame> f(&frame);
    FrameBuildHooks h;
    h.reporter.addLine = [f](const QString& text, bool mark) {
        if (f)
            f->AddOutput(text, mark);
    };
    h.reporter.clearOutput = [f] {
        if (f && f->Services().clearOutput)
            f->Services().clearOutput();
    };
    h.reporter.progress = [f](int position) {
        if (f)
            PostPrivateMessage(f, WM_QD_PROGRESS, 1, position);
    };
    h.status = [f](const QString& text, const QString& tip) {
        const auto set = [f, text, tip] {
            if (f)
                f->SetStatusText(text, tip);
        };
        if (IsUiThread())
            set();
        else
            PostToUiThread(set);
    };
    h.saveAll = [f] { return !f || !f->Services().saveAllDocuments || f->Services().saveAllDocuments(); };
    h.showOutputPane = [f] {
        if (QDockWidget* pane = f ? f->Pane(ID_VIEW_OUTPUTWND) : nullptr) {
            pane->show();
            pane->raise();
        }
        if (f && f->Services().showOutputTab)
            f->Services().showOutputTab();
    };
    h.chooseDevice = [f] {
        return ShowOnUiThread([f] {
            if (f && f->Services().runDeviceListDialog)
                return f->Services().runDeviceListDialog();
            CMyDevicesListDlg dlg(f);
            return DialogAccepted(dlg);
        });
    };
    h.setConnectKind = [f](int kind) {
        if (f && f->Services().setConnectKind)
            f->Services().setConnectKind(kind);
    };
    return h;
}

CompileWorker* InstallCompileCommands(CMainFrame& frame, std::function<BuildFolders()> currentProject)
{
    QPointer<CMainFrame> f(&frame);
    FrameBuildHooks side = FrameBuildHooksOf(frame);
    CompileWorker::Hooks hooks;
    hooks.folders = std::move(currentProject);
    hooks.reporter = std::move(side.reporter);
    hooks.saveAll = std::move(side.saveAll);
    hooks.showOutputPane = std::move(side.showOutputPane);
    hooks.setStatus = std::move(side.status);
    hooks.pluginUpdateCheck = [] {
        return PluginUpdateAvailable(g_strPluginVersion, CVerMng::GetInstance()->GetVerInfo(kVerPlugins).strServerVer);
    };
    auto* worker = new CompileWorker(frame.m_bBusy, CompileLineMap(), std::move(hooks), &frame);
    frame.SetCommandHandler(ID_QD_COMPILE, [worker] { worker->StartCompile(); });
    frame.SetCommandHandler(ID_QD_CLEAR, [worker] { worker->Clean(); });
    // The compile writes to the frame: it ends before the frame does.
    QObject::connect(&frame, &CMainFrame::ending, worker, &CompileWorker::StopAndWait);
    QObject::connect(worker, &CompileWorker::finished, &frame, [f] {
        if (f)
            f->UpdateCommandUi();
    });
    return worker;
}
