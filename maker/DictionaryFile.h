// The dictionary file the maker page edits: reading it, writing the list back and converting it
// between the two encodings, with one rule that keeps what was not read: once a read of a file was
// not whole (lines skipped, bytes after the last line feed, a file too large or failing part-way),
// that file is read-only: no write or conversion touches it, under its own name or through a link,
// until a later read of it is whole. Every write goes through the atomic writer; every message
// names the file. Anything but a regular file (a named pipe, a folder, a device) is neither read
// nor written over.
#pragma once

#include "maker/DictFile.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>
#include <vector>

// The bytes of a dictionary file, up to kMaxDictionaryFileBytes. Only a regular file is read (a
// named pipe, folder, device or socket is refused at once, never waited on: CannotOpen). The size
// the file reports is not trusted (a growing file gives more than it reports): one byte over the
// limit is read at most. `why` gets the reason of a failure in words.
enum class DictBytes { Read, CannotOpen, TooLarge, Failed };
DictBytes ReadDictionaryBytes(const QString& path, QByteArray& bytes, QString* why = nullptr);

// The encoding the file at the path is in by its first bytes (Android when they are the mark);
// nothing when it cannot be read.
std::optional<DictMode> StoredDictionaryMode(const QString& path);

class DictionaryFile {
public:
    struct Read {
        DictReadResult content; // what could be read; empty when the file could not be read at all
        bool readable = false;  // the file's bytes were read (whole or in part taken)
        bool whole = false;     // every byte was read and taken: the list may be written back
        QStringList messages;   // what went wrong, each naming the file
    };
    // Reads the file, creating a missing one empty.
    Read Load(const QString& path);
    // Writes the entries over the file (nothing when it already holds exactly those bytes).
    // Empty on success, otherwise why nothing was written.
    QString Save(const QString& path, const std::vector<DictEntry>& entries, DictMode mode);
    // Converts the file on disk to the mode's encoding; a missing file or one already in that form
    // stays as it is. Empty on success, otherwise why nothing was written.
    QString Convert(const QString& path, DictMode to);

    bool IsReadOnly(const QString& path) const;

private:
    QString ReadOnlyRefusal(const QString& path) const;

    // The file whose last read was not whole: its absolute path and, while it exists, its identity.
    QString readOnlyPath_;
    dev_t readOnlyDevice_ = 0;
    ino_t readOnlyInode_ = 0;
    bool readOnlyIdentified_ = false;
};
