// The plug-in library (<program folder>/plugin) and a project's plug-ins (<source folder>/plugin):
// listing, saving the project's choice, and the update of the whole library from a downloaded
// package. The update never touches the library until the package is checked and extracted whole:
// the package is extracted into a fresh folder beside the library, the library is backed up into a
// dated archive in pluginbak, and only then the new folder takes the library's place.
#pragma once

#include "maker/ArchiveExtract.h"
#include "platform/Workers.h"

#include <QList>
#include <QString>
#include <QStringList>

struct PluginFile {
    QString path;
    QString fileName;
};

// The plain files of a folder whose names end in ".lua", by name.
QList<PluginFile> ListPluginFiles(const QString& folder);

// Whether the server's package is to be offered over the installed one: the server names a version
// and it is newer, or its version has another number of parts (none installed yet, say).
bool PluginUpdateAvailable(const QString& installed, const QString& server);

// Saves a project's choice. `shown` are the project's plug-ins listed when the choice began,
// `used` the chosen ones. Only the ".lua" files that were shown and are no longer used are deleted;
// every used plug-in the library holds is copied over the project's copy; a plug-in only the project
// holds and files of other kinds stay. The folder is created when missing. False when a copy or a
// deletion failed (the others are still done).
bool SaveUsedPlugins(const QString& libraryDir, const QString& projectDir, const QStringList& shown,
                     const QStringList& used);

// "%04d-%02d-%02d %02d-%02d-%02d" of the local time: the name of a backup archive.
QString BackupStamp();

// Archives the whole library, every file and folder under its path in the library, into
// pluginbak/<stamp>.rar (never over an archive of that name), then reads the archive back and
// compares it with the library. True when the library holds nothing (no archive then) or the
// archive holds the library; *archive names it. False with the reason (*error) when the library
// cannot be listed, holds what an archive cannot keep (a link, a pipe), or the archive cannot be
// written or does not hold the library (it is removed then).
bool BackupLibrary(const QString& appDir, const QString& libraryDir, QString* archive = nullptr, QString* error = nullptr);

// The unpacking program of this installation (quv-unpack, see ArchiveExtract.h): in the program
// folder, else beside this executable; empty when neither holds it.
QString PackageUnpacker(const QString& appDir);

// A package staged: what became of it and, once extracted, where.
struct StagedPackage {
    ArchiveOutcome outcome;
    QString folder; // extracted: the folder to hand to SwapInLibrary
};
// Extracts the package into a fresh folder beside the library with `unpacker`, in a process of its
// own whose memory and processor time are limited; it is killed when it has not ended after
// kMostUnpackSeconds, or at once when the token is set. Unless the package was extracted, the folder
// is removed and the outcome says why: the package's fault (refused, too large, too many entries,
// more memory or time than it may take), the folder's (it could not be made or written: the
// system's reason), the program's (it could not run or gave no report) or the stop.
StagedPackage StagePluginPackage(const QString& package, const QString& libraryDir, const QString& unpacker,
                                 const std::stop_token& stop = CurrentStopToken());

// Puts the staged folder in the library's place. On failure the library is left as it was (or, where
// even that fails, *error says where it is); the staged folder is removed either way. *error gives
// the system's reason.
bool SwapInLibrary(const QString& libraryDir, const QString& staged, QString* error);
