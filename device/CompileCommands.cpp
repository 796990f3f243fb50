#include "device/CompileCommands.h"

#include "core/CommandIds.h"
#include "core/MainFrame.h"
#include "core/PrivateMessages.h"
#include "core/UiThread.h"
#include "device/CompileWorker.h"
#include "device/SourceLineMap.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QPointer>

CompileWorker* InstallCompileCommands(CMainFrame& frame, std::function<BuildFolders()> currentProject)
{
    QPointer<CMainFrame> f(&frame);
    CompileWorker::Hooks hooks;
    hooks.folders = std::move(currentProject);
    hooks.reporter.addLine = [f](const QString& text, bool mark) {
        if (f)
            f->AddOutput(text, mark);
    };
    hooks.reporter.clearOutput = [f] {
        if (f && f->Services().clearOutput)
            f->Services().clearOutput();
    };
    // Posted, not sent: the worker never waits for the interface thread, so the frame can always
    // wait for the worker.
    hooks.reporter.progress = [f](int position) {
        if (f)
            PostPrivateMessage(f, WM_QD_PROGRESS, 1, position);
    };
    hooks.saveAll = [f] {
        if (f && f->Services().saveAllDocuments)
            f->Services().saveAllDocuments();
    };
    hooks.showOutputPane = [f] {
        if (QDockWidget* pane = f ? f->Pane(ID_VIEW_OUTPUTWND) : nullptr) {
            pane->show();
            pane->raise();
        }
    };
    hooks.setStatus = [f](const QString& text, const QString& tip) {
        RunOnUiThread([&] {
            if (f)
                f->SetStatusText(text, tip);
        });
    };
    auto* worker = new CompileWorker(frame.m_bBusy, CompileLineMap(), std::move(hooks), &frame);
    frame.SetCommandHandler(ID_QD_COMPILE, [worker] { worker->StartCompile(); });
    frame.SetCommandHandler(ID_QD_CLEAR, [worker] { worker->Clean(); });
    QObject::connect(worker, &CompileWorker::finished, &frame, [f] {
        if (f)
            f->UpdateCommandUi();
    });
    // A compile still running at shut-down ends before the frame goes away.
    if (QCoreApplication::instance())
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, worker, [worker] { worker->Wait(); });
    return worker;
}
