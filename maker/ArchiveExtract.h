// Extraction of a downloaded archive (zip, 7z, rar, tar; compressed tar too) into a
// folder, for packages that come from outside. Every entry must be a plain file or folder with a
// relative path that stays inside the target: an absolute path, a ".." part, a link or a device
// entry refuses the whole archive, as does a broken or truncated one. So does any reader warning
// (a checksum, a listing that disagrees with itself), a file whose data is not exactly its listed
// size, an entry that would replace an earlier one or lie under an earlier file, and an archive
// whose files would come to more than kMostExtractedBytes (Lua data tables compress a hundred times
// and more, so the archive's own size sets no limit). An archive of more than kMostArchiveEntries
// entries is refused before anything is written: the entries are counted from the archive's headers
// first, without reading their data. libarchive's secure extraction
// flags guard the writes as well. The target should be a fresh folder: on failure it may hold part
// of the archive, and the caller throws it away.
#pragma once

#include <QString>
#include <QStringList>

// The most the files of an archive may come to: 1 GiB.
constexpr qint64 kMostExtractedBytes = qint64(1) << 30;
// The most entries (files and folders) an archive may hold.
constexpr qint64 kMostArchiveEntries = 10000;

// True when every entry was extracted and at least one file was among them. *extracted lists the
// relative paths of the files written; *error says why the archive was refused. *tooLarge is the
// size the files would at least come to when that is why (over kMostExtractedBytes), 0 otherwise;
// *tooMany the number of entries the archive at least holds when that is why (over
// kMostArchiveEntries), 0 otherwise.
bool ExtractArchiveSecurely(const QString& archivePath, const QString& targetDir, QStringList* extracted = nullptr,
                            QString* error = nullptr, qint64* tooLarge = nullptr, qint64* tooMany = nullptr);

// Whether an entry name may be extracted: relative, no "." or ".." part, no empty name.
bool IsSafeArchivePath(const QString& name);
