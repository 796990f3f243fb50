// Program-wide globals of the application core.
//  - g_strAppDir: the writable program folder (no trailing "/"), set by InitAppDir() at start-up before
//    any thread starts and only read afterwards. Resolution order: QUV_APPDIR when set; the executable's
//    folder when writable; otherwise a per-user copy under the XDG data folder ("quv"), seeded from the executable's
//    folder on first start.
//  - g_bAppExiting: set once at shut-down; every looping worker polls it.
//  - g_pDevicePollThread, g_pAutoBackupThread: the two workers shut-down waits for (2,000 ms each).
#pragma once

#include "platform/Workers.h"

#include <QString>
#include <atomic>

extern QString g_strAppDir;
extern std::atomic<bool> g_bAppExiting;
extern WorkerPtr g_pDevicePollThread;
extern WorkerPtr g_pAutoBackupThread;

// Resolves the program folder as described above, stores it in g_strAppDir and returns it.
// An empty result means no usable folder was found (the executable's path could not be read).
QString InitAppDir();

// The folder of the running executable (no trailing "/"), empty when /proc/self/exe cannot be read.
QString ExecutableDir();

// Pure resolution step, separated for tests: given the override, the executable's folder and the
// per-user data home, returns the folder to use; seeds the per-user copy when it is chosen (the
// executable's folder when that copy fails).
QString ResolveAppDir(const QString& overrideDir, const QString& exeDir, const QString& dataHome);

// Fills the per-user folder `to` (not existing yet) with a copy of the installed folder `from`. Afterwards
// `to` holds the whole copy (true) or does not exist (false, the copy failed).
bool SeedAppDir(const QString& from, const QString& to);
