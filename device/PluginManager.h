// The plug-in library (<program folder>/plugin) and a project's plug-ins (<source folder>/plugin):
// listing, saving the project's choice, and the update of the whole library from a downloaded
// package. The update never touches the library until the package is checked and extracted whole:
// the package is extracted into a fresh folder beside the library, the library is backed up into a
// dated archive in pluginbak, and only then the new folder takes the library's place.
#pragma once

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

// Extracts the package into a fresh folder beside the library; false (with the reason) when the
// package is broken or names an unsafe path. *staged is the folder to hand to SwapInLibrary.
// *tooLarge and *tooMany as ExtractArchiveSecurely gives them: the size the files would at least come
// to, or the number of entries the package at least holds, when the package was refused for that.
bool StagePluginPackage(const QString& package, const QString& libraryDir, QString* staged, QString* error,
                        qint64* tooLarge = nullptr, qint64* tooMany = nullptr);

// Puts the staged folder in the library's place. On failure the library is left as it was (or, where
// even that fails, *error says where it is); the staged folder is removed either way. *error gives
// the system's reason.
bool SwapInLibrary(const QString& libraryDir, const QString& staged, QString* error);
