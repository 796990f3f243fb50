// 7z packing on libarchive.
//
// Pack7z writes a new 7z archive holding the listed files, each stored under its own file name
// (no folder part), in list order. The archive is written to a temporary file beside the target
// and renamed over it only when complete: on failure the target is left as it was and *error
// says why. Two files with the same name in one list are refused (the package would be ambiguous).
//
// Compress7z accepts the command-string form used by the packing steps: the command letter "u",
// then "*" + the archive path, then "*" + each file to pack, with nothing between the parts
// ("u*/p/tap.rc*/p/a.lua*/p/b.lua"). Empty items (a trailing "*") are ignored. The archive is
// always written anew; the callers clear any old archive before they pack.
//
// Pack7zEntries packs files and folders under paths of their own ("data/table.lua"), for an archive
// of a whole folder tree, and only where no file of the archive's name exists yet. ArchiveHoldsEntries
// reads such an archive back and compares it with the disk.
//
// Files are read a block at a time; a file whose size changes while it is packed fails the packing.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

bool Pack7z(const QString& archivePath, const QStringList& files, QString* error = nullptr);

// One entry of an archive: the file or folder on disk, and its path in the archive ("/" between names).
struct PackEntry {
    QString source;
    QString name;
    bool folder = false;
};
bool Pack7zEntries(const QString& archivePath, const QList<PackEntry>& entries, QString* error = nullptr);
// True when the archive holds exactly the entries, each folder as a folder and each file with the
// bytes its file on disk holds now; otherwise *error names the first difference.
bool ArchiveHoldsEntries(const QString& archivePath, const QList<PackEntry>& entries, QString* error = nullptr);

// Splits the command string; false when the command letter is not "u" or no archive is named.
bool ParseCompress7zArgument(const QString& argument, QString* archivePath, QStringList* files);

bool Compress7z(const QString& argument, QString* error = nullptr);
