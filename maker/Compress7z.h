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
#pragma once

#include <QString>
#include <QStringList>

bool Pack7z(const QString& archivePath, const QStringList& files, QString* error = nullptr);

// Splits the command string; false when the command letter is not "u" or no archive is named.
bool ParseCompress7zArgument(const QString& argument, QString* archivePath, QStringList* files);

bool Compress7z(const QString& argument, QString* error = nullptr);
