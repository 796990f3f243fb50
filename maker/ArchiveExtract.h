// Extraction of a downloaded archive (zip, 7z, rar, tar; compressed tar too) into a
// folder, for packages that come from outside. The whole listing is judged from the archive's
// headers, without their data, before anything is written; any entry it refuses refuses the
// archive:
//  - every entry must be a plain file or folder with a relative path that stays inside the target:
//    an absolute path, a ".." part, a link or a device entry is refused;
//  - its path, with the target folder in front, must be one the system takes: at most
//    kMostPathBytes bytes in the file-name encoding, no folder or file name over kMostNameBytes;
//  - no entry may replace an earlier one or lie under an earlier file;
//  - the files and folders it makes (folders implied by a deeper path count) may be at most
//    kMostArchiveEntries, and the files' listed sizes may come to at most kMostExtractedBytes (Lua
//    data tables compress a hundred times and more, so the archive's own size sets no limit).
// The judgement costs time and memory in proportion to the listing, however deep its paths go.
// Then the data is written, and a broken or truncated archive, any reader warning (a checksum, a
// listing that disagrees with itself) or a file whose data is not exactly its listed size fails
// the extraction. The target must be an empty folder: on a failure while writing it may hold part
// of the archive, and the caller throws it away.
#pragma once

#include "platform/Workers.h"

#include <QString>
#include <QStringList>
#include <climits>
#include <stop_token>

// The most the files of an archive may come to: 1 GiB.
constexpr qint64 kMostExtractedBytes = qint64(1) << 30;
// The most files and folders an archive may make, folders implied by a deeper path counted.
constexpr qint64 kMostArchiveEntries = 10000;
// The longest path the system takes, in bytes without its closing zero, and the longest name of a
// folder or file in it.
constexpr qint64 kMostPathBytes = PATH_MAX - 1;
constexpr qint64 kMostNameBytes = NAME_MAX;

// True when every entry was extracted and at least one file was among them. *extracted lists the
// relative paths of the files written; *error says why the archive was refused. *tooLarge is the
// size the files would at least come to when that is why (over kMostExtractedBytes), 0 otherwise;
// *tooMany the number of files and folders the archive would at least make when that is why (over
// kMostArchiveEntries), 0 otherwise. The token stops the extraction at the next entry or block of
// data (false then, the target possibly holding part of the archive).
bool ExtractArchiveSecurely(const QString& archivePath, const QString& targetDir, QStringList* extracted = nullptr,
                            QString* error = nullptr, qint64* tooLarge = nullptr, qint64* tooMany = nullptr,
                            const std::stop_token& stop = CurrentStopToken());

// Whether an entry name may be extracted: relative, no "." or ".." part, no empty name.
bool IsSafeArchivePath(const QString& name);
