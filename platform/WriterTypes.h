// What the file writer's parts (AtomicFile.h, WriterTemp.h, InPlaceWrite.h) and their callers share:
// how far a write takes its bytes, the results that are no errno value, the names of the writer's
// temporary files, and the test seams that let a test act as a file system that lacks a call, or
// see the steps of a write as they are reached. The seams work through the system-call shims
// (WriterCalls.h).
#pragma once

#include <QByteArray>
#include <QStringView>

// How far a commit takes the bytes: to the disk, or only into the system's file cache for a scratch
// file that a tool reads at once and that is deleted after. The rename is atomic either way.
enum class Durability { Disk, Cache };

// The result for a named pipe, a device or a socket where the file is to be written.
constexpr int kNotRegularFile = 0x10000;
// Added to the errno value of a step in the user's private folder (the copy of a write into a file
// whose folder is closed): SystemErrorText then names the folder.
constexpr int kInPrivateFolder = 0x20000;

// The temporary files of the writer are named kWriterTempPrefix and kWriterTempRandom letters and
// digits. Listings of a project's files (the project pane, compiling, backups, packing) pass them over:
// a program killed in the middle of a write may leave one.
inline constexpr char kWriterTempPrefix[] = ".~quv";
inline constexpr int kWriterTempRandom = 8;
// Whether a file's name (without its folder) is one of the writer's temporary files.
bool IsWriterTempName(QStringView fileName);

// Test seam: the writer acts as on a file system that lacks what is named, and the calls fail as
// FAT, exFAT and FUSE folders fail them: hard links (linkat: EPERM), unnamed temporary files
// (open with O_TMPFILE: EOPNOTSUPP), renames that swap or refuse to replace (renameat2 with
// RENAME_EXCHANGE or RENAME_NOREPLACE: EINVAL).
namespace fslacks {
enum : unsigned { kHardLinks = 1, kUnnamedFiles = 2, kRenameFlags = 4, kAll = 7 };
}
void SetFileSystemLacksForTest(unsigned lacks);

// Test seam: the steps of a write, which a hook set by a test sees as they are reached (to end the
// program there, or to change what the next step meets). A step may come more than once.
enum class WriterStep {
    NothingFound,   // a look at the target found nothing at its path (the look at what stands there
                    // follows: a file made meanwhile is found on a look again, and a write into the
                    // file itself stops, changing nothing)
    TempMade,       // the temporary file (or the copy) stands, empty, with its identity
    ContentWritten, // it holds the whole content, flushed
    TempNamed,      // an unnamed temporary file (or copy) got its name
    RoomTaken,      // a write into the file itself: the room is taken (fallocate), no byte of the
                    // file changed yet
    FileWritten,    // and the file holds the new content, flushed; the copy still stands
    Placing,        // just before the rename (or link) that gives the target the new content
    Placed,         // just after it; the temporary name may still stand
    FolderFlushed,  // Durability::Disk: the target's folder is flushed after it, so that the new name
                    // outlives a power cut
};
using WriterStepHook = void (*)(WriterStep step);
// nullptr takes the hook away.
void SetWriterStepHookForTest(WriterStepHook hook);

// Test seam: every flush of a folder's entries to the disk (fsync of the folder, open) is told to the
// hook first, with the folder as the writer names it. nullptr takes the hook away.
using FolderFlushHook = void (*)(const QByteArray& folder);
void SetFolderFlushHookForTest(FolderFlushHook hook);
