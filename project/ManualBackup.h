// The command 项目备份: the open project's folder copied into a new manual backup folder
// "<project>_bak_<stamp>" with the remark the user gives. The folder is made first, then the remark
// file, then the copy; a copy that fails removes both again and reports the failure, so a backup
// either exists whole or not at all, and a retry in the same second leaves the first one's remark.
#pragma once

#include <QString>
#include <functional>

class QWidget;

struct ManualBackupHooks {
    std::function<bool()> saveAllDocuments;                        // may be empty
    std::function<void(int position)> progress;                    // -1: remove the element; else show and set
    std::function<void(const QString& text, bool link)> output;    // a row of the output list
    std::function<QString()> timeStamp;                            // empty: the local time
};

// Runs the whole command on the interface thread; true when a backup was made.
bool RunProjectBackup(QWidget* parent, const ManualBackupHooks& hooks);
