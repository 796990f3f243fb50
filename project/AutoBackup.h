// The automatic backup: while a project is open and automatic backup is on (g_bAutoBackupRun), a
// worker copies the project folder every g_nAutoBackupMinutes minutes into the project's one
// automatic backup folder "<project>_autobak_<stamp>", which each cycle renames to the current time
// and refills. A project whose scripts, layouts or project file do not begin as they must is not
// copied, so damaged files never overwrite the last good backup; nor is a project with a folder
// that cannot be listed. A copy that fails leaves the last backup whole under its own time. When the
// backup folder cannot be made (the root was deleted), or would lie inside the project folder, the
// user is told once and automatic backup is switched off.
//
// Each cycle reads the project from one snapshot (name, folder and platform together). Time comes
// from a monotonic 64-bit millisecond clock; clock, waits, time stamps and the message are hooks so
// that cycles can be run without waiting.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

struct AutoBackupHooks {
    std::function<uint64_t()> now;                  // monotonic milliseconds
    std::function<bool(int ms)> wait;               // false when the program is ending
    std::function<QString()> timeStamp;             // "yyyyMMddHHmmss"
    std::function<void(const QString& text)> message;
};

// The hooks of the running program: the steady clock, waits that end with the worker's stop token
// or the exit flag, the local time and the program's message box.
AutoBackupHooks DefaultAutoBackupHooks();

enum class AutoBackupResult { Copied, Damaged, NoProject, FolderFailed, CopyFailed, Stopped };

// One backup of the open project now.
AutoBackupResult BackupOpenProjectNow(const AutoBackupHooks& hooks);

// The worker's loop; returns 0 when the program ends. Empty hooks take the defaults.
int AutoBackupThreadProc(AutoBackupHooks hooks = {});
