// The one way files are written: the bytes go to a temporary file beside the target, are flushed to
// disk, and the temporary file is renamed over the target only when all of it was written. A failure
// leaves the old file (or its absence) as it was and no temporary file behind.
//  - A link is followed: the file it leads to is replaced, the link stays.
//  - The file keeps its permission bits; a new file is readable by all and writable by its owner.
//  - Results are 0 or the errno value of the step that failed.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// How far a commit takes the bytes: to the disk, or only into the system's file cache for a scratch
// file that a tool reads at once and that is deleted after. The rename is atomic either way.
enum class Durability { Disk, Cache };

class AtomicFile {
public:
    explicit AtomicFile(const QString& path, Durability durability = Durability::Disk);
    ~AtomicFile(); // a file that was opened but not committed is dropped
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; a folder that is missing or may not be written fails here.
    int Open();
    // Adds bytes to the content, for a file written piece by piece; a failure makes Commit fail too.
    int Write(QByteArrayView bytes);
    // Adds the last bytes, then puts the content in the target's place. Once only, after a successful Open.
    int Commit(QByteArrayView bytes = {});

private:
    QByteArray target_;
    QByteArray temp_;
    int fd_ = -1;
    int error_ = 0; // of an earlier Write
    Durability durability_;
};

// Open and Commit in one call.
int WriteFileAtomically(const QString& path, QByteArrayView bytes, Durability durability = Durability::Disk);
