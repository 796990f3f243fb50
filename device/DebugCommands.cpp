#include "device/DebugCommands.h"

#include "core/AppGlobals.h"
#include "core/CommandIds.h"
#include "core/DebugBlock.h"
#include "core/DialogRun.h"
#include "core/MainFrame.h"
#include "core/PrivateMessages.h"
#include "core/QDApp.h"
#include "core/ProjectFile.h"
#include "core/SetOnce.h"
#include "core/UiThread.h"
#include "device/AdbLogcat.h"
#include "device/ApkCommands.h"
#include "device/CompileCommands.h"
#include "device/DeviceBreakpointTable.h"
#include "device/DebugChannel.h"
#include "device/DebugRun.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceProtocol.h"
#include "device/MyDevicesListDlg.h"
#include "device/PackTemplate.h"
#include "device/RuntimeUpdate.h"
#include "device/SourceLineMap.h"
#include "project/ProjectOpening.h"
#include "project/QDVarListCtrl.h"
#include "device/VarDump.h"

#include <QPointer>

namespace {
DebugWiring g_wiring;
constexpr int kLogReaderStartMs = 5000;

// The threads of a device session: the debug channel's receiver and the log reader with its
// command.
void StopSessionThreads()
{
    TheDebugChannel().Close();
    CAdbLogcat* reader = GetAdbLogcat();
    reader->enabled = false;
    reader->StopAndWait();
    reader->Stop();
}
} // namespace

const DebugWiring& TheDebugWiring()
{
    return g_wiring;
}

QStringList SplitDebugText(const QString& text, const QString& runMarker)
{
    QString rest = text.trimmed();
    if (!runMarker.isEmpty() && rest.contains(runMarker))
        return {};
    QStringList lines;
    qsizetype lf;
    while ((lf = rest.indexOf(u'\n')) >= 0) {
        lines << rest.left(lf);
        rest = rest.mid(lf + 1).trimmed();
    }
    lines << rest;
    return lines;
}

DebugWiring InstallDebugCommands(CMainFrame& frame, std::function<BuildFolders()> currentProject,
                                 CQDVarListCtrl* variableList)
{
    QPointer<CMainFrame> f(&frame);
    DebugWiring w;

    // The variable list: the output pane's tab, else a hidden list of the frame's own.
    w.variables = variableList;
    if (!w.variables) {
        w.variables = new CQDVarListCtrl(&frame);
        w.variables->hide();
    }
    QPointer<CQDVarListCtrl> vars(w.variables);

    // Breakpoints live in the debugger block; while a device session is live, each change goes
    // to the device at once, queued so the interface thread never waits for an upload in progress.
    auto table = std::make_unique<CDeviceBreakpointTable>(frame.DebugBlock() ? frame.DebugBlock()->Block() : nullptr);
    w.breakpoints = table.get();
    // Records the editors entered before the debugger joined stay: in the shared block they are
    // there already, a table of the frame's own is copied.
    if (!frame.DebugBlock())
        for (const BreakpointRecord& r : frame.BreakpointRecords())
            table->Add(r.file, r.line);
    frame.SetBreakpointTable(std::move(table));
    // At the program's end the session is over (its channel closed) while the editors, destroyed
    // with the frame, still record their breakpoints: nothing is sent then.
    w.breakpoints->SetResend([f](const std::vector<BreakpointEntry>& entries) {
        if (!f || g_nPlatform != 1 || !f->m_bDebugging || g_bAppExiting)
            return true;
        return TheDebugChannel().PostBreakpoints(entries);
    });

    // The log reader runs beside every device session.
    CAdbLogcat* reader = GetAdbLogcat([f](const QString& text, bool link) {
        if (f)
            f->AddOutput(text, link);
    });
    reader->Start(&frame);

    // What the device sends while a session runs. A stop comes as a paused frame followed by the
    // variables of the same place; the stop is shown once, by whichever of the two arrives first
    // (a device that sends only the variables still stops). The receive thread never waits for
    // the interface thread. Both sinks run on the receive thread, so the last shown place needs
    // no lock.
    DebugChannelSink sink;
    auto shown = std::make_shared<std::optional<std::pair<int, QString>>>();
    sink.paused = [f, shown](int line, const QString& file) {
        if (!f)
            return;
        f->m_bPaused = true;
        *shown = std::pair{line, file};
        PostPrivateMessage(f, WM_QD_DEBUGPAUSED, line, 0, file);
    };
    sink.variables = [f, vars, shown](const QByteArray& dump) {
        auto parsed = std::make_shared<std::optional<DeviceVariableDump>>(ParseDeviceDump(dump));
        if (f)
            f->m_bPaused = true;
        bool showStop = false;
        if (*parsed) {
            const std::pair place{(*parsed)->line, (*parsed)->file};
            showStop = *shown != place;
        }
        shown->reset();
        PostToUiThread([f, vars, parsed, showStop] {
            if (!*parsed) {
                // Without its file and line the dump cannot be placed: the list is only emptied.
                if (vars)
                    vars->ClearVariables();
                return;
            }
            if (f && showStop)
                SendPrivateMessage(f, WM_QD_DEBUGPAUSED, (*parsed)->line, 0, (*parsed)->file);
            if (vars)
                vars->SetVariables((*parsed)->records);
        });
    };
    sink.text = [f, reader](const QString& text) {
        const QStringList lines = SplitDebugText(text, reader->GetRunMarker());
        PostToUiThread([f, lines] {
            for (const QString& line : lines)
                if (f)
                    f->AddOutput(line);
        });
    };
    SetDebugChannelHooks({[](const QString& serial, int port) { return TheDebugChannel().Open(serial, port); },
                          [] { TheDebugChannel().Close(); }});

    DebugRunHooks hooks;
    hooks.folders = std::move(currentProject);
    FrameBuildHooks side = FrameBuildHooksOf(frame);
    hooks.reporter = std::move(side.reporter);
    hooks.status = std::move(side.status);
    hooks.saveAll = std::move(side.saveAll);
    hooks.showOutputPane = std::move(side.showOutputPane);
    hooks.chooseDevice = std::move(side.chooseDevice);
    hooks.ensureRuntime = [f] {
        bool updated = false;
        const bool current = EnsureDebugRuntimeCurrent(GetCurrentDevice(), DebugRunUpdateTexts(), {}, &updated);
        if (updated && f)
            f->AddOutput(QStringLiteral(">版本更新成功..."));
        return current;
    };
    hooks.startLogReader = [reader](const QString& phone) { reader->EnableAndWaitStarted(kLogReaderStartMs, phone); };
    hooks.stopLogReader = [reader] { reader->enabled = false; };
    hooks.breakpoints = [table = w.breakpoints] { return table->Entries(); };
    hooks.setConnectKind = std::move(side.setConnectKind);
    hooks.clearDebugLines = [f] {
        if (f && f->Services().clearDebugLines)
            f->Services().clearDebugLines();
    };
    hooks.clearVariables = [vars] {
        if (vars)
            vars->ClearVariables();
    };
    w.runner = new DebugRunner({frame.m_bBusy, frame.m_bDebugging, frame.m_bPaused}, CompileLineMap(), std::move(hooks), &frame);
    DebugRunner* runner = w.runner;
    // A phone that dies or drops the channel ends the session where the user sees it.
    sink.closed = [runner = QPointer<DebugRunner>(runner)] {
        PostToUiThread([runner] {
            if (runner)
                runner->OnChannelLost();
        });
    };
    TheDebugChannel().SetSink(std::move(sink));
    frame.SetCommandHandler(ID_QD_DEBUGRUN, [runner] { runner->OnDebugRun(); });
    frame.SetCommandHandler(ID_QD_DEBUGPRO, [runner] { runner->OnDebugStepOver(); });
    frame.SetCommandHandler(ID_QD_DEBUGSTEP, [runner] { runner->OnDebugStepInto(); });
    // 停止 also ends a start under way, so it is offered from F5 on.
    frame.SetCommandHandler(ID_QD_DEBUGSTOP, [runner] { runner->OnDebugStop(); }, [runner] { return runner->CanStop(); });
    QObject::connect(runner, &DebugRunner::finished, &frame, [f] {
        if (f)
            f->UpdateCommandUi();
    });
    // The run, the channel's receiver and the log reader write to the frame: they end before the
    // frame does, the run first (it may still be opening the channel).
    QObject::connect(&frame, &CMainFrame::ending, runner, [runner] {
        runner->StopAndWait();
        StopSessionThreads();
    });
    // The hover tips of the editors ask the list while a session is live.
    SetOnce(frame.Services().variableValue, "variableValue",
            [vars](const QString& name) { return vars ? vars->GetVariableValue(name) : QString(); });
    g_wiring = w;
    return w;
}

FrameStep WireDebugger(MainFrameServices& s, AppHooks& hooks, std::function<CQDVarListCtrl*()> variableList)
{
    const MainFrameServices* services = &s;
    SetOnce(s.runDeviceListDialog, "runDeviceListDialog", [services] {
        CMyDevicesListDlg dlg(theMainFrame());
        dlg.updateTitle = services->updateMainTitle;
        return DialogAccepted(dlg);
    });
    SetOnce(s.updatePackTemplate, "updatePackTemplate", [] { UpdatePackTemplate(); });
    // The runner belongs to the frame: the program's end finds it while the frame lives.
    auto runner = std::make_shared<QPointer<DebugRunner>>();
    SetOnce(hooks.endDeviceSession, "endDeviceSession", [runner] {
        if (*runner)
            (*runner)->EndAtProgramEnd();
    });
    SetOnce(hooks.stopLogReader, "stopLogReader", StopSessionThreads);
    return [variableList = std::move(variableList), runner](CMainFrame* frame) {
        InstallCompileCommands(*frame, CurrentBuildFolders);
        InstallApkCommands(*frame, CurrentBuildFolders);
        *runner = InstallDebugCommands(*frame, CurrentBuildFolders, variableList ? variableList() : nullptr).runner;
    };
}
