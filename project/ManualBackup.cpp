#include "project/ManualBackup.h"

#include "core/BackupStore.h"
#include "core/DialogRun.h"
#include "core/FolderHelper.h"
#include "core/ProjectState.h"
#include "project/AddBakInfoDlg.h"
#include "project/BuildContext.h"

#include <QFile>

bool RunProjectBackup(QWidget* parent, const ManualBackupHooks& hooks)
{
    const auto progress = [&hooks](int position) {
        if (hooks.progress)
            hooks.progress(position);
    };
    const auto output = [&hooks](const QString& text, bool link) {
        if (hooks.output)
            hooks.output(text, link);
    };
    // A file left unsaved would go into the backup older than its editor shows: no backup.
    if (hooks.saveAllDocuments && !hooks.saveAllDocuments()) {
        output(BuildReporter::UnsavedStopText(QStringLiteral("项目备份")), false);
        return false;
    }
    const std::shared_ptr<const ProjectSnapshot> project = CurrentProject();
    if (!project->loaded || project->projectFolder.isEmpty())
        return false;
    const QString stamp = hooks.timeStamp ? hooks.timeStamp() : GetTimeStampText();
    const QString name = BackupFolderName(BackupKind::Manual, project->projectName, stamp);
    const QString root = BackupRoot(BackupKind::Manual, PlatformLabel(project->platform));
    const QString path = root + u'/' + name;

    CQDAddBakInfo dialog(root, name, QString(), project->projectName, false, parent);
    // Only the dialog's own 确 定 or Enter start the backup: the program's end confirms nothing.
    if (RunDialog(dialog, CQDAddBakInfo::kCancelled) == CQDAddBakInfo::kCancelled)
        return false;

    progress(10);
    const QString failed = QStringLiteral("备份失败！请检查目录%1").arg(path);
    // The folder is made whole (copy included) before its remark is written: a folder that exists
    // already (a second backup in the same second) fails here and keeps its own remark.
    progress(30);
    if (root.isEmpty() || MakeBackupFolder(project->projectFolder, path) != 0) {
        output(failed, true);
        progress(-1);
        return false;
    }
    if (WriteRemarkFile(root, name, dialog.m_strRemark) != 0) {
        DeleteFolderTree(path, true);
        QFile::remove(RemarkFilePath(root, name));
        output(failed, true);
        progress(-1);
        return false;
    }
    progress(90);
    output(QStringLiteral("项目 %1 备份成功！").arg(project->projectName), false);
    progress(-1);
    return true;
}
