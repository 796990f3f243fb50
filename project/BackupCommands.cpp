#include "project/BackupCommands.h"

#include "core/CommandIds.h"
#include "core/FolderHelper.h"
#include "core/MainFrame.h"
#include "core/MessageBox.h"
#include "core/ProjectFile.h"
#include "core/ProjectState.h"
#include "editor/ChildFrame.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/ScintillaWnd.h"
#include "project/BackupManager.h"
#include "project/ManualBackup.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

// A path with its links resolved where it exists, else as given (cleaned).
QString RealPath(const QString& path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(path) : real;
}

// The open editors whose files a restore of `backupFolder` into `destination` replaces: those below
// the destination whose file the backup holds.
QList<CChildFrame*> ReplacedEditors(const QString& backupFolder, const QString& destination)
{
    QList<CChildFrame*> replaced;
    CDocManager* docs = CDocManager::Instance();
    if (!docs)
        return replaced;
    const QString folder = RealPath(destination);
    for (DocumentKind kind : {DocumentKind::Script, DocumentKind::Layout}) {
        for (CChildFrame* child : docs->Documents(kind)) {
            const QString path = RealPath(child->GetEditorView()->Editor()->GetFilePath());
            if (IsPathBelow(path, folder) && QFileInfo(backupFolder + u'/' + QDir(folder).relativeFilePath(path)).isFile())
                replaced << child;
        }
    }
    return replaced;
}

// Before a restore: the user's edits not saved in the editors it replaces are given up only when
// the user agrees (an editor whose only difference from its file is the opening's own formatting
// holds none, as for closing); a write of such an editor still under way ends first, so it cannot
// land after the restore.
bool BeforeRestore(const QString& backupFolder, const QString& destination)
{
    QStringList unsaved;
    for (CChildFrame* child : ReplacedEditors(backupFolder, destination)) {
        CScintillaWnd* editor = child->GetEditorView()->Editor();
        editor->WaitForWriteBack();
        if (editor->HasUnsavedEdits())
            unsaved << editor->GetFilePath();
    }
    return unsaved.isEmpty() ||
           QuvMessageBox(QStringLiteral("以下文件有未保存的修改，还原后将改为备份中的内容:\n%1\n是否继续还原？").arg(unsaved.join(u'\n')),
                         MB_OKCANCEL) == IDOK;
}

// After a restore: the editors it replaced show the restored files, and a restore over the open
// project reads its values and its tree again, so that nothing older goes back over the files.
void AfterRestore(CMainFrame* frame, const QString& backupFolder, const QString& destination)
{
    for (CChildFrame* child : ReplacedEditors(backupFolder, destination))
        CDocManager::Instance()->ReloadDocument(child);
    const std::shared_ptr<const ProjectSnapshot> project = CurrentProject();
    if (!project->loaded || project->projectFolder.isEmpty() || RealPath(project->projectFolder) != RealPath(destination))
        return;
    LoadProjectInfo();
    if (frame->Services().fillProjectTree)
        frame->Services().fillProjectTree();
}

} // namespace

void InstallBackupCommands(CMainFrame* frame)
{
    QPointer<CMainFrame> f = frame;
    frame->SetCommandHandler(ID_QD_REAL_BAK, [f] {
        if (!f)
            return;
        ManualBackupHooks hooks;
        hooks.saveAllDocuments = [f] { return !f || !f->Services().saveAllDocuments || f->Services().saveAllDocuments(); };
        hooks.progress = [f](int position) {
            if (!f)
                return;
            if (position < 0) {
                f->ShowProgressBar(false);
                return;
            }
            f->ShowProgressBar(true);
            f->SetProgressPos(position);
        };
        hooks.output = [f](const QString& text, bool link) {
            if (f)
                f->AddOutput(text, link);
        };
        RunProjectBackup(f, hooks);
    });
    frame->SetCommandHandler(ID_QD_BAKMANAGER, [f] {
        RestoreHooks restore;
        restore.busy = [f] { return f && f->m_bBusy.load(); };
        restore.beforeRestore = BeforeRestore;
        restore.afterRestore = [f](const QString& backupFolder, const QString& destination) {
            if (f)
                AfterRestore(f, backupFolder, destination);
        };
        CMyBakManagerPage dialog(f, {}, restore);
        dialog.exec();
    });
}
