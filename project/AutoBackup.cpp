#include "project/AutoBackup.h"

#include "core/AppGlobals.h"
#include "core/BackupStore.h"
#include "core/FolderHelper.h"
#include "core/MessageBox.h"
#include "core/ProjectState.h"
#include "core/Settings.h"
#include "platform/Workers.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <sys/stat.h>

namespace {

constexpr uint64_t kMinuteMs = 60000;

bool ProjectOpen()
{
    const std::shared_ptr<const ProjectSnapshot> p = CurrentProject();
    return p->loaded && !p->projectName.isEmpty() && !p->projectFolder.isEmpty();
}

// The interval; a value of 0 or less (a hand-edited settings file) counts as one minute.
uint64_t IntervalMs()
{
    const int minutes = g_nAutoBackupMinutes.load();
    return uint64_t(minutes > 0 ? minutes : 1) * kMinuteMs;
}

void Fill(AutoBackupHooks& hooks)
{
    const AutoBackupHooks d = DefaultAutoBackupHooks();
    if (!hooks.now)
        hooks.now = d.now;
    if (!hooks.wait)
        hooks.wait = d.wait;
    if (!hooks.timeStamp)
        hooks.timeStamp = d.timeStamp;
    if (!hooks.message)
        hooks.message = d.message;
}

} // namespace

AutoBackupHooks DefaultAutoBackupHooks()
{
    AutoBackupHooks h;
    h.now = [] {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    };
    h.wait = [](int ms) { return SleepUnlessStopped(ms) && !g_bAppExiting.load(); };
    h.timeStamp = GetTimeStampText;
    h.message = [](const QString& text) { QuvMessageBox(text, MB_OK); };
    return h;
}

AutoBackupResult BackupOpenProjectNow(const AutoBackupHooks& hooks)
{
    const std::shared_ptr<const ProjectSnapshot> project = CurrentProject();
    if (!project->loaded || project->projectName.isEmpty() || project->projectFolder.isEmpty())
        return AutoBackupResult::NoProject;
    bool stopped = false;
    const bool sound = CheckProjectFiles(project->projectFolder, [&] {
        stopped = !hooks.wait(10);
        return !stopped;
    });
    if (stopped)
        return AutoBackupResult::Stopped;
    if (!sound)
        return AutoBackupResult::Damaged;

    const QString root = BackupRoot(BackupKind::Automatic, PlatformLabel(project->platform));
    const QString name = BackupFolderName(BackupKind::Automatic, project->projectName, hooks.timeStamp());
    const QString target = root + u'/' + name;
    const auto fail = [&](const QString& text) {
        g_bAutoBackupRun = false;
        hooks.message(text);
        return AutoBackupResult::FolderFailed;
    };
    // A backup root inside the project would take in every earlier backup at each cycle.
    if (!root.isEmpty() && BackupInsideProject(project->projectFolder, target))
        return fail(QStringLiteral("自动备份异常！请检查目录%1").arg(target));

    const QStringList existing = BackupFoldersNewestFirst(root, project->projectName);
    const QString folder = existing.isEmpty() ? target : root + u'/' + existing.first();
    bool made = false;
    if (existing.isEmpty()) {
        const int error = root.isEmpty() ? ENOENT
                        : ::mkdir(QFile::encodeName(target).constData(), 0777) == 0 ? 0
                                                                                   : errno;
        made = error == 0;
        if (error != 0 && error != EEXIST)
            return fail(error == ENOENT ? QStringLiteral("自动备份异常！请检查目录:%1").arg(target)
                                        : QStringLiteral("自动备份异常！请检查目录%1").arg(target));
    }
    // The project's files go over the backup's as a whole (files only the backup has stay): a copy
    // that fails leaves the last backup as it was, under its own time, and the next cycle tries
    // again. Only a whole copy takes the new time.
    if (!RestoreBackupInto(project->projectFolder, folder)) {
        if (made)
            DeleteFolderTree(folder, true);
        return AutoBackupResult::CopyFailed;
    }
    if (folder != target)
        QFile::rename(folder, target);
    return AutoBackupResult::Copied;
}

int AutoBackupThreadProc(AutoBackupHooks hooks)
{
    Fill(hooks);
    if (g_bAppExiting.load())
        return 0;
    for (;;) {
        if (!hooks.wait(100))
            return 0;
        const uint64_t start = hooks.now();
        if (g_bAutoBackupRun.load()) {
            bool due = false;
            while (ProjectOpen()) {
                if (!hooks.wait(100))
                    return 0;
                if (hooks.now() - start >= IntervalMs()) {
                    due = true;
                    break;
                }
                if (!hooks.wait(1000))
                    return 0;
                if (!g_bAutoBackupRun.load())
                    break;
            }
            if (due && BackupOpenProjectNow(hooks) == AutoBackupResult::Stopped)
                return 0;
        }
        if (!hooks.wait(1000))
            return 0;
    }
}
