// The write of the new content into an existing file itself, for a file that no new file can take
// the place of (it has more than one name, its identity cannot be given to a new file, or no file can
// be made in its folder). Rules:
//  - The new content is whole in a copy that is the writer's alone, and the copy has a name (flushed
//    to the disk with its folder where the write is to reach the disk), before the first byte of the
//    file changes: a write cut short after that (even by the program's end or a power cut) leaves
//    the new content whole there, and the result names it.
//  - The room for the new content is taken before the file changes (fallocate with
//    FALLOC_FL_KEEP_SIZE): a disk that cannot hold it leaves the old content whole (ENOSPC). A file
//    system that cannot take room ahead is written all the same.
//  - Writes into one file wait for one another (an advisory lock on the file: flock with LOCK_EX,
//    held until its content is whole), so that two saves at once leave the file holding one of
//    them whole.
//  - Only a regular file is written, and never through a link that took its place (ELOOP); a file
//    gone meanwhile is not made anew (ENOENT, nothing changed).
//  - The set-id bits that the system takes at the write are given back where this user may (the
//    owner).
#pragma once

#include "platform/WriterTypes.h"

#include <QByteArray>

namespace writer {

class WriterTemp;

// The writer's own account of the step, which AtomicFile turns into its WriteResult.
struct IntoFileResult {
    int error = 0;        // 0 or the errno value of the step that failed (or kNotRegularFile)
    bool ofTheCopy = false; // the step that failed was the copy's (its name, its folder's flush)
    bool touched = false; // the file began to change
    QByteArray kept;      // where it did and the write failed: the copy, which then stays
};

// Writes the content of `copy` (whole, flushed as `durability` asks) into the file at `file`, whose
// permission bits are `mode`. The copy stays open for the caller unless it was kept.
IntoFileResult WriteIntoFile(const QByteArray& file, unsigned mode, WriterTemp& copy, Durability durability);

} // namespace writer
