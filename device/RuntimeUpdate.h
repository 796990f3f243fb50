// Keeping the device's debug runtime current, shared by the debug run and the device picker:
// one decision from the three versions, and one procedure that asks, downloads and reinstalls.
// The dialogs run on the interface thread; a worker calling this waits for them.
#pragma once

#include "online/DownFile.h"

#include <QString>
#include <functional>

struct VerInfo;

// The download of a version record's file to its local path: what became of it (CDownFile's result,
// 1 when a whole file with the given MD5 took the local file's place).
using VersionFileDownload = std::function<DownloadOutcome(const QString& url, const QString& path, const QString& md5)>;

enum class RuntimeUpdate {
    Current,   // the device's runtime is not behind the package on disk nor the server's
    Ask,       // the package on disk is behind the server's: offer a download, then reinstall
    Reinstall, // reinstall the package on disk, no download
};

// Versions without a "." stand for "none": the device's as 0.0.1, the disk's as 0.0.2 and the
// server's as 0.0.3, so a missing runtime is behind both and a missing file behind the server.
RuntimeUpdate DecideRuntimeUpdate(QString deviceVersion, QString localVersion, QString serverVersion);

// The texts that differ between the two callers.
struct RuntimeUpdateTexts {
    QString declined;       // after "No" to the download question
    QString downloadFailed; // the download dialog did not end with a whole file
};
RuntimeUpdateTexts DebugRunUpdateTexts();
RuntimeUpdateTexts PickerUpdateTexts();

// What the procedure needs from outside; tests replace the dialogs. Every member runs on the
// interface thread. Empty members use the real dialogs.
struct RuntimeUpdateUi {
    // The download of the package to the local path.
    VersionFileDownload download;
    // The reinstall dialog with both versions; true when the device printed "Success".
    std::function<bool(const QString& localVersion, const QString& deviceVersion)> reinstall;
};

// The download dialog for one file (interface thread): CDownFile's result, 1 when the whole file
// arrived with its MD5 and replaced the old one; a cancelled download is a failure (0).
DownloadOutcome RunDownloadDialog(const QString& url, const QString& path, const QString& md5);

// Downloads the file of a version record to its local path, through `download` (when given) or the
// download dialog, on the interface thread. True when the whole file with its MD5 took the local
// file's place; otherwise the message for the failure is shown (caption "Vantor": `failed`, with
// the reason of a refused download before it, or what kept the file from being written here; see
// DownloadFailureMessage) and false returned.
bool DownloadVersionFile(const VersionFileDownload& download, const VerInfo& info, const QString& failed);

// Asks the version manager and the device, then does what the decision says, with its message
// boxes (caption "Vantor"). True when the device's runtime is current afterwards; *updated then
// says whether it was reinstalled.
bool EnsureDebugRuntimeCurrent(const QString& serial, const RuntimeUpdateTexts& texts, const RuntimeUpdateUi& ui = {},
                               bool* updated = nullptr);
