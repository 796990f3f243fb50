// The one way files are written: the new content goes to a temporary file beside the target
// (WriterTemp.h), is flushed to disk, and takes the target's place by a rename only once all of it
// was written; the folder is flushed after the rename. A failure leaves the old file (or its
// absence) as it was and no temporary file behind.
//  - The file written is the one that opening the path reaches (WriteTarget.h); a link stays a link.
//  - A file written over keeps its identity (FileIdentity.h); a new file gets what the system gives a
//    new file. The new content is the writer's alone (0600) until it has the file's identity.
//  - Where no new file can take the file's place, the content goes into the file itself
//    (InPlaceWrite.h), from a copy on disk that is the writer's alone: beside the file, or where its
//    folder is closed in the user's private folder (PrivateFolder.h). Where no such copy can be made,
//    nothing changes (kInPrivateFolder names the folder). The result of a write cut short there
//    names the copy (WriteResult::KeptCopy).
//  - Only a regular file is written over: anything else stays (EISDIR, or kNotRegularFile). A file
//    without any write permission is read-only (EACCES); one this user may not write gives the
//    system's reason.
//  - Where the file system has no hard links, unnamed files or renames that swap or refuse to
//    replace (FAT, exFAT, many FUSE folders), the writer does without them: a new file still never
//    takes the place of one that exists, and a rewrite never makes a removed file anew.
//  - A program killed in the middle leaves the old file whole, or the new one, never a file of its
//    own under the target's name; beside it (or in the private folder) at most one hidden file of
//    the writer's (IsWriterTempName), which holds the new content whole once a write into the file
//    itself has begun.
//  - Every step gives a WriteResult (WriteResult.h): done, or the error of the step that failed,
//    its words, and the copy that a write into the file cut short keeps.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

#include "platform/WriteResult.h"
#include "platform/WriteTarget.h"

namespace writer {
class WriterTemp;
}

// The result for a named pipe, a device or a socket where the file is to be written.
constexpr int kNotRegularFile = 0x10000;
// Added to the errno value of a step in the user's private folder (the copy of a write into a file
// whose folder is closed): SystemErrorText then names the folder.
constexpr int kInPrivateFolder = 0x20000;

// How far a commit takes the bytes: to the disk, or only into the system's file cache for a scratch
// file that a tool reads at once and that is deleted after. The rename is atomic either way.
enum class Durability { Disk, Cache };

class AtomicFile {
public:
    explicit AtomicFile(const QString& path, Durability durability = Durability::Disk);
    ~AtomicFile(); // a file that was opened but not committed is dropped
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file (or the copy of a write into the file itself); a folder that is
    // missing fails here, and so do a read-only target and a new file in a folder that may not be
    // written.
    WriteResult Open();
    // Instead of Open, for a copy: the new file takes the place of whatever entry stands at the path
    // as it stands (a link is replaced, not followed; a read-only file is replaced too; a folder, a
    // pipe, a device or a socket never) and gets what a new file of the permission bits `mode` gets
    // (less the umask, or the folder's default ACL), never a set-user-ID or set-group-ID bit.
    WriteResult OpenReplacing(unsigned mode);
    // Adds bytes to the content, for a file written piece by piece; a failure makes Commit fail too.
    WriteResult Write(QByteArrayView bytes);
    // Adds the last bytes, then puts the content in the target's place. Once only, after a successful Open.
    // A write into the file itself cut short names the copy that holds the new content whole.
    WriteResult Commit(QByteArrayView bytes = {});
    // As Commit, but only where no file of the target's name exists yet (EEXIST otherwise).
    WriteResult CommitNew(QByteArrayView bytes = {});
    // As Commit, but only while the target still exists: a file removed since Open (by the author, or
    // by another program) is not made anew (ENOENT). The target's removal and the replacement never
    // cross: the new file takes the old one's place in one step with it.
    WriteResult CommitExisting(QByteArrayView bytes = {});

private:
    // How the new content takes the target's place: as a new file (of what the system gives a new
    // file, or of the mode OpenReplacing names), as a new file with the old one's identity, or by
    // going into the old file itself.
    enum class Plan { NewFile, Replace, IntoFile };
    enum class Place { Replace, New, Existing };
    int OpenCopy(); // the copy of a write into a file whose folder is closed
    int Finish(QByteArrayView bytes, Place place);
    WriteResult ResultOf(int error) const; // with the copy that a write into the file cut short kept
    int StartAnew(); // the content goes to a new file after all, of what the system gives a new file
    int PutInPlace(Place place);
    int PlaceNew();        // the temporary file takes the target's name where none stands
    int ReplaceExisting(); // the temporary file's name takes the existing target's place
    int RenameTemp();      // the temporary file's name takes the target's, whatever stands there

    QByteArray path_;   // as given
    QByteArray target_; // what opening the path reaches; empty where it cannot be found
    int targetError_ = 0; // why it cannot
    QByteArray dir_;
    std::unique_ptr<writer::WriterTemp> temp_;
    int error_ = 0; // of an earlier Write
    Durability durability_;
    Plan plan_ = Plan::NewFile;
    bool replacing_ = false; // OpenReplacing: a link at the path is replaced, not followed
    unsigned mode_ = 0;      // the permission bits of the file that stood at Open
    bool privateCopy_ = false; // the copy of a write into the file is in the private folder
    QByteArray kept_; // the copy that a write into the file cut short keeps
};

// Open and Commit in one call.
WriteResult WriteFileAtomically(const QString& path, QByteArrayView bytes, Durability durability = Durability::Disk);
// Open and CommitExisting in one call: writes the bytes over the file only while it exists.
WriteResult RewriteFileAtomically(const QString& path, QByteArrayView bytes);
// Open and CommitNew in one call: creates the file with the bytes, never replaces one.
WriteResult CreateFileAtomically(const QString& path, QByteArrayView bytes);

// The temporary files of the writer are named kWriterTempPrefix and kWriterTempRandom letters and
// digits. Listings of a project's files (the project pane, compiling, backups, packing) pass them over:
// a program killed in the middle of a write may leave one.
inline constexpr char kWriterTempPrefix[] = ".~quv";
inline constexpr int kWriterTempRandom = 8;
// Whether a file's name (without its folder) is one of the writer's temporary files.
bool IsWriterTempName(QStringView fileName);

// The system's text for an errno value (a WriteResult's error), for messages that name the cause;
// "不是普通文件" for kNotRegularFile; with the private folder named for a step in it.
QString SystemErrorText(int error);

// Test seam: the writer acts as on a file system that lacks what is named, and the calls fail as
// FAT, exFAT and FUSE folders fail them: hard links (EPERM), unnamed temporary files (EOPNOTSUPP),
// renames that swap or refuse to replace (EINVAL).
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
    RoomTaken,      // a write into the file itself: the room is taken, no byte of the file changed yet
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
