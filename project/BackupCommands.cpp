#include "project/BackupCommands.h"

#include "core/CommandIds.h"
#include "core/MainFrame.h"
#include "project/BackupManager.h"
#include "project/ManualBackup.h"

#include <QPointer>

void InstallBackupCommands(CMainFrame* frame)
{
    QPointer<CMainFrame> f = frame;
    frame->SetCommandHandler(ID_QD_REAL_BAK, [f] {
        if (!f)
            return;
        ManualBackupHooks hooks;
        hooks.saveAllDocuments = [f] {
            if (f && f->Services().saveAllDocuments)
                f->Services().saveAllDocuments();
            return true;
        };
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
        CMyBakManagerPage dialog(f);
        dialog.exec();
    });
}
