// The system calls of the file writer that FAT, exFAT and many FUSE folders lack, each failing as the
// test seam says (SetFileSystemLacksForTest, WriterTypes.h), and the other small calls its parts
// share. Results are 0 or the errno value, unless said otherwise.
#pragma once

#include "platform/WriterTypes.h"

#include <QByteArray>

namespace writer {

// Tells the test's hook that the step is reached (SetWriterStepHookForTest).
void Step(WriterStep step);
// open(folder, O_TMPFILE): an unnamed file in the folder; the descriptor, or -1 with errno set.
int OpenUnnamed(const char* folder, unsigned mode);
// linkat: a hard link; 0, or -1 with errno set.
int LinkAt(const char* from, const char* to, int flags);
// renameat2 with RENAME_EXCHANGE or RENAME_NOREPLACE; 0, or -1 with errno set.
int RenameWith(const char* from, const char* to, unsigned flags);
// Whether an errno value says that the file system has no such call at all (FAT and exFAT refuse
// links with EPERM), as against a call that failed for this file.
bool Unsupported(int error);
// The result for an entry of the type `mode` that is no regular file: the system's word for a folder
// (also one a link leads to), the writer's own for the rest.
int NotRegular(unsigned mode);
// Flushes the folder's entries to the disk (fsync of the folder, where this user may read it and
// the file system can flush one).
int FlushFolder(const QByteArray& folder);
// Copies the bytes of `from` to `to` from the start on, and ends `to` where they end.
int CopyContent(int from, int to);

} // namespace writer
