#include "device/CompileWorker.h"

#include "core/FolderHelper.h"
#include "core/MessageBox.h"
#include "device/ProjectCompiler.h"
#include "device/ResourcePackage.h"
#include "device/SourceLineMap.h"

#include <QMetaObject>
#include <memory>

int RunCompileJob(const BuildFolders& folders, const BuildReporter& reporter, std::atomic<bool>& busy,
                  LineMapStore& lineMap, const std::function<bool()>& pluginUpdateCheck)
{
    busy = true;
    const auto fail = [&](const QString& row) {
        reporter.Line(row);
        busy = false;
        reporter.Line(QStringLiteral(">出现错误，已退出调试。"));
        return -1;
    };
    // A clean that could not delete has said what and why; the compile does not go on over it.
    if (CleanOutputs(folders, reporter) == CleanResult::Failed)
        return fail(QStringLiteral("错误:CompileProcess失败。"));
    ProjectCompiler compiler(folders, reporter, lineMap);
    compiler.SetPluginUpdateCheck(pluginUpdateCheck);
    if (!compiler.CompileProject())
        return fail(QStringLiteral("错误:CompileProcess失败。"));
    if (!BuildResourcePackage(folders, reporter))
        return fail(QStringLiteral("错误:QDBuildAndroidTapRC失败。"));
    reporter.Line(QStringLiteral("代码编译成功。"));
    busy = false;
    DeleteFolderTree(folders.compileDir, false);
    return 0;
}

CompileWorker::CompileWorker(std::atomic<bool>& busy, LineMapStore& lineMap, Hooks hooks, QObject* parent)
    : QObject(parent), busy_(busy), lineMap_(lineMap), hooks_(std::move(hooks))
{
}

CompileWorker::~CompileWorker()
{
    run_.Wait();
}

void CompileWorker::Status(const QString& text, const QString& tip) const
{
    if (hooks_.setStatus)
        hooks_.setStatus(text, tip);
}

bool CompileWorker::StartCompile()
{
    Status(QStringLiteral("编译---"), QStringLiteral("编译当前项目"));
    if (busy_) {
        ShowBusyMessage();
        return false;
    }
    // What the compile reads is what the editors show: a file left unsaved stops it.
    if (hooks_.saveAll && !hooks_.saveAll()) {
        Status(QStringLiteral("就绪"), QString());
        hooks_.reporter.SaveStopped(QStringLiteral("编译"));
        if (hooks_.showOutputPane)
            hooks_.showOutputPane();
        return false;
    }
    NoteBusyWork(BusyWork::Compile);
    busy_ = true;
    if (hooks_.showOutputPane)
        hooks_.showOutputPane();
    const BuildFolders folders = hooks_.folders ? hooks_.folders() : BuildFolders{};
    // The compile may wait for the interface thread (its message boxes); those waits and its tools
    // end at once when its token is set, so the program's end joins it.
    if (!run_.Start("compile", [this, folders](std::stop_token) {
            const int rc = RunCompileJob(folders, hooks_.reporter, busy_, lineMap_, hooks_.pluginUpdateCheck);
            QMetaObject::invokeMethod(this, [this, rc] { emit finished(rc); }, Qt::QueuedConnection);
        })) {
        busy_ = false;
        return false;
    }
    Status(QStringLiteral("就绪"), QString());
    return true;
}

void CompileWorker::Clean()
{
    Status(QStringLiteral("清理"), QStringLiteral("清理当前项目"));
    CleanOutputs(hooks_.folders ? hooks_.folders() : BuildFolders{}, hooks_.reporter);
    Status(QStringLiteral("就绪"), QString());
}

void CompileWorker::Wait()
{
    run_.Wait();
}

void CompileWorker::StopAndWait()
{
    run_.StopAndWait();
}
