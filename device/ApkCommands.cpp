#include "device/ApkCommands.h"

#include "core/MainFrame.h"
#include "core/CommandIds.h"
#include "core/MessageBox.h"
#include "core/PackWorkRoot.h"
#include "core/UiThread.h"
#include "device/AdbRunner.h"
#include "device/ApkPacker.h"
#include "device/CompileCommands.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceSearch.h"
#include "device/MyDevicesListDlg.h"
#include "device/ProjectCompiler.h"
#include "device/SourceLineMap.h"

#include <QMetaObject>
#include <QPointer>

ApkWorker::ApkWorker(std::atomic<bool>& busy, LineMapStore& lineMap, Hooks hooks, QObject* parent)
    : QObject(parent), busy_(busy), lineMap_(lineMap), hooks_(std::move(hooks))
{
}

ApkWorker::~ApkWorker()
{
    run_.Wait();
}

void ApkWorker::Wait()
{
    run_.Wait();
}

void ApkWorker::StopAndWait()
{
    run_.StopAndWait();
}

void ApkWorker::Status(const QString& text, const QString& tip) const
{
    if (hooks_.setStatus)
        hooks_.setStatus(text, tip);
}

bool ApkWorker::Start(const char* name, int (ApkWorker::*body)(const BuildFolders&))
{
    if (busy_) {
        ShowBusyMessage();
        return false;
    }
    const bool install = body == &ApkWorker::InstallThreadProc;
    if (hooks_.saveAll && !hooks_.saveAll()) {
        hooks_.build.reporter.SaveStopped(install ? QStringLiteral("安装") : QStringLiteral("生成"));
        if (hooks_.showOutputPane)
            hooks_.showOutputPane();
        return false;
    }
    if (install)
        Status(QStringLiteral("安装"), QStringLiteral("安装脚本到APP上"));
    NoteBusyWork(install ? BusyWork::Install : BusyWork::Build);
    busy_ = true;
    if (hooks_.showOutputPane)
        hooks_.showOutputPane();
    const BuildFolders folders = hooks_.folders ? hooks_.folders() : BuildFolders{};
    if (!run_.Start(name, [this, folders, body](std::stop_token) {
            const int rc = (this->*body)(folders);
            QMetaObject::invokeMethod(this, [this, rc] { emit finished(rc); }, Qt::QueuedConnection);
        })) {
        busy_ = false;
        return false;
    }
    Status(QStringLiteral("就绪"));
    return true;
}

bool ApkWorker::StartBuild()
{
    Status(QStringLiteral("生成"), QStringLiteral("生成当前项目"));
    return Start("apk-build", &ApkWorker::BuildThreadProc);
}

bool ApkWorker::StartInstall()
{
    return Start("apk-install", &ApkWorker::InstallThreadProc);
}

bool ApkWorker::Compile(const BuildFolders& folders)
{
    ProjectCompiler compiler(folders, hooks_.build.reporter, lineMap_);
    return compiler.CompileProject();
}

int ApkWorker::BuildThreadProc(const BuildFolders& folders)
{
    busy_ = true;
    if (Compile(folders))
        BuildApk(folders, hooks_.build);
    busy_ = false;
    return 0;
}

// Installs and starts the package the build left in the work root. With rowFirst the summary row
// comes before the message box (a runtime already answered), else the caller writes it after.
bool ApkWorker::Install(const BuildFolders& folders, bool rowFirst)
{
    const BuildReporter& r = hooks_.build.reporter;
    const QString& projectName = folders.projectName;
    const QString package = PackWorkRoot() + QStringLiteral("/QuvScriptSignapk.apk");
    const bool installed = InstallApp(folders.packageName, QLatin1String(kTemplateActivity), package);
    if (rowFirst)
        r.Line(installed ? QStringLiteral(">安装APK成功...") : QStringLiteral(">安装APK失败..."));
    if (installed) {
        r.Progress(100);
        QuvMessageBox(QStringLiteral("脚本 %1 安装成功").arg(projectName), MB_OK, QStringLiteral("脚本安装"));
    } else {
        r.Line(QStringLiteral("脚本安装失败:%1").arg(package), true);
    }
    return installed;
}

int ApkWorker::InstallThreadProc(const BuildFolders& folders)
{
    const BuildReporter& r = hooks_.build.reporter;
    const auto end = [this] {
        busy_ = false;
        return 0;
    };
    busy_ = true;
    if (folders.platform != 1 || !Compile(folders))
        return end();
    r.Progress(0);
    if (!BuildApk(folders, hooks_.build))
        return end();
    if (g_bDeviceAppAlive) {
        // A runtime that answers: the device is known, no search.
        r.Line(QStringLiteral(">开始安装APK..."));
        r.Progress(-1);
        r.Progress(50);
        Install(folders, true);
        r.Progress(0);
        return end();
    }
    r.Progress(-1);
    r.Progress(10);
    const DeviceSearchResult found = SearchDevice({r, hooks_.chooseDevice, hooks_.setConnectKind, 0});
    if (found == DeviceSearchResult::NoDevice) {
        r.Progress(0);
        busy_ = false;
        r.Line(QStringLiteral(">未检测到手机设备，程序已退出..."));
        QuvMessageBox(QStringLiteral("未检测到手机设备."));
        return 0;
    }
    r.Line(QStringLiteral(">开始安装APK..."));
    r.Progress(50);
    const bool installed = found == DeviceSearchResult::Found && Install(folders, false);
    r.Line(installed ? QStringLiteral(">安装APK成功...") : QStringLiteral(">安装APK失败..."));
    r.Progress(0);
    return end();
}

ApkWorker* InstallApkCommands(CMainFrame& frame, std::function<BuildFolders()> currentProject)
{
    QPointer<CMainFrame> f(&frame);
    FrameBuildHooks side = FrameBuildHooksOf(frame);
    ApkWorker::Hooks hooks;
    hooks.folders = std::move(currentProject);
    hooks.build.reporter = std::move(side.reporter);
    hooks.saveAll = std::move(side.saveAll);
    hooks.showOutputPane = std::move(side.showOutputPane);
    hooks.setStatus = std::move(side.status);
    hooks.chooseDevice = std::move(side.chooseDevice);
    hooks.setConnectKind = std::move(side.setConnectKind);
    auto* worker = new ApkWorker(frame.m_bBusy, CompileLineMap(), std::move(hooks), &frame);
    frame.SetCommandHandler(ID_QD_BUILD, [f, worker] {
        if (f && f->EnsureLoggedIn())
            worker->StartBuild();
    });
    frame.SetCommandHandler(ID_QD_APP_SETUP, [worker] { worker->StartInstall(); });
    // The build and the install write to the frame: they end before the frame does.
    QObject::connect(&frame, &CMainFrame::ending, worker, &ApkWorker::StopAndWait);
    QObject::connect(worker, &ApkWorker::finished, &frame, [f] {
        if (f)
            f->UpdateCommandUi();
    });
    return worker;
}
