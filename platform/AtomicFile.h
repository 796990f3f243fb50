// The one way files are written: the bytes go to a temporary file beside the target, are flushed to
// disk, and the temporary file is renamed over the target only when all of it was written. A failure
// leaves the old file (or its absence) as it was and no temporary file behind.
//  - The file written is the one that opening the path reaches: the system follows the links with its
//    own rules, and where it refuses to follow one (a mount that follows none: ELOOP; another user's
//    link in a folder anyone may write, as the system's temporary folder: EACCES) nothing is written
//    and the result is its reason. A link that the system follows stays a link, and the file it leads
//    to is written (a dangling one: the file is made where it leads). See FileWriteTarget.
//  - A file written over keeps its owner, group, permission bits (the set-user-ID and set-group-ID
//    bits too, which the system takes at a write and which are given back after the last one), ACL
//    and other extended attributes; a new file gets what the system gives a new file (0666 less the
//    umask, or the folder's default ACL). A copy of the new content that is to take an existing
//    file's place is the writer's alone (0600) until it has the file's identity: no one reads it who
//    could not read the file.
//  - The bytes go into the file itself where no new file can take its place: the file has more than
//    one name (every name then shows the new content), its identity cannot be given to a new file
//    (another user's file, saved by a member of its group), or no file can be made in its folder
//    although the file may be written (a closed folder). The new content is first written whole to a
//    copy that is the writer's alone: beside the file, or where the folder is closed in the user's
//    private folder (HandOffFolder), or where neither can be made in memory. Then the room for it is
//    taken before the first byte of the file changes, so that a full disk leaves the old content whole
//    (ENOSPC); then it is written, and the copy goes. A write into the file cut short after that
//    leaves the copy, which KeptCopy names. A member of the group cannot give back the set-id bits
//    that the system takes at its write.
//  - Only a regular file is written over: a folder, a named pipe, a device or a socket at the target
//    stays as it is (EISDIR, or kNotRegularFile).
//  - Where the file system has no hard links, no unnamed temporary files or no renames that swap or
//    refuse to replace (FAT, exFAT, many FUSE and shared folders), the writer does without them: a
//    new file still never takes the place of one that exists, a rewrite never makes a removed file
//    anew, and no temporary file is left behind.
//  - A file without any write permission is read-only: EACCES, and it is left as it is; so is a file
//    this user may not write, with the system's reason (EACCES, or EROFS on a read-only mount).
//  - A program killed in the middle of a write leaves the old file whole, or the new one whole once
//    the rename is done, and never a file of its own under the target's name. What it may leave
//    beside the file is one hidden temporary file (IsWriterTempName): the temporary file while it has
//    a name (from the step that names it, just before the rename, to the rename; from its start where
//    the file system has no unnamed files), or the copy of a write into the file itself, which then
//    holds the new content whole while the file may hold part of it.
//  - Results are 0 or the errno value of the step that failed, or kNotRegularFile.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The result for a named pipe, a device or a socket where the file is to be written.
constexpr int kNotRegularFile = 0x10000;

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
    int Open();
    // Instead of Open, for a copy: the new file takes the place of whatever entry stands at the path
    // as it stands (a link is replaced, not followed; a read-only file is replaced too; a folder, a
    // pipe, a device or a socket never) and gets what a new file of the permission bits `mode` gets
    // (less the umask, or the folder's default ACL), never a set-user-ID or set-group-ID bit.
    int OpenReplacing(unsigned mode);
    // Adds bytes to the content, for a file written piece by piece; a failure makes Commit fail too.
    int Write(QByteArrayView bytes);
    // Adds the last bytes, then puts the content in the target's place. Once only, after a successful Open.
    int Commit(QByteArrayView bytes = {});
    // As Commit, but only where no file of the target's name exists yet (EEXIST otherwise).
    int CommitNew(QByteArrayView bytes = {});
    // As Commit, but only while the target still exists: a file removed since Open (by the author, or
    // by another program) is not made anew (ENOENT). The target's removal and the replacement never
    // cross: the new file takes the old one's place in one step with it.
    int CommitExisting(QByteArrayView bytes = {});
    // Where a commit that wrote into the file itself was cut short: the copy (beside it, or in the
    // user's private folder) that holds the new content whole. Empty otherwise.
    QString KeptCopy() const;

private:
    int OpenTemp(unsigned mode); // creates the temporary file beside target_ with `mode` (less the umask)
    int OpenNamedTemp(const QByteArray& folder, unsigned mode);
    int OpenPrivateCopy(); // the copy of a write into a file whose folder is closed
    enum class Place { Replace, New, Existing };
    int Finish(QByteArrayView bytes, Place place);
    int PlaceNew();        // the temporary file takes the target's name where none stands
    int ReplaceExisting(); // the temporary file's name takes the existing target's place
    int RenameTemp();      // the temporary file's name takes the target's, whatever stands there
    int WriteInPlace();    // the content goes into the target itself
    int EndInPlace(int error);
    int StartAnew(); // the content goes to a new file after all, of what the system gives a new file
    int LinkTemp(); // gives an unnamed temporary file its name

    QByteArray path_;   // as given
    QByteArray target_; // what opening the path reaches; empty where it cannot be found
    int targetError_ = 0; // why it cannot
    QByteArray dir_;
    QByteArray temp_; // empty while the temporary file (or the copy) has no name
    int fd_ = -1;
    int error_ = 0; // of an earlier Write
    Durability durability_;
    bool replacing_ = false; // OpenReplacing: a link at the path is replaced, not followed
    bool existed_ = false; // the target stood at Open, with the permission bits mode_
    unsigned mode_ = 0;
    bool inPlace_ = false; // the content goes into the existing file itself
    bool inMemory_ = false; // and its copy is held in memory only
    bool touched_ = false; // and the write into it has begun
    QByteArray kept_;
};

// The file that a write to `path` writes: what opening the path reaches, the system following the
// links with its own rules. An existing file gives its real path; where nothing stands at the end (a
// dangling link, or a file that is gone) the write makes the file by that name in the real folder
// the last step leads to (a dangling link's relative text starting from the folder the link lies in).
struct WriteTarget {
    QString path;   // empty where the file cannot be found for sure
    int error = 0;  // then the errno value of the step that failed: ENOENT or ENOTDIR for a missing
                    // folder, EACCES for one that may not be searched or a link the system refuses to
                    // follow there, ELOOP for too many links or a mount that follows none...
    QString folder; // and the folder of that step, as the path or the link names it
};
WriteTarget FileWriteTarget(const QString& path);

// Open and Commit in one call; `keptCopy`, when given, gets KeptCopy.
int WriteFileAtomically(const QString& path, QByteArrayView bytes, Durability durability = Durability::Disk,
                        QString* keptCopy = nullptr);
// Open and CommitExisting in one call: writes the bytes over the file only while it exists.
int RewriteFileAtomically(const QString& path, QByteArrayView bytes, QString* keptCopy = nullptr);
// Open and CommitNew in one call: creates the file with the bytes, never replaces one.
int CreateFileAtomically(const QString& path, QByteArrayView bytes);

// The temporary files of the writer are named kWriterTempPrefix and kWriterTempRandom letters and
// digits. Listings of a project's files (the project pane, compiling, backups, packing) pass them over:
// a program killed in the middle of a write may leave one.
inline constexpr char kWriterTempPrefix[] = ".~quv";
inline constexpr int kWriterTempRandom = 8;
// Whether a file's name (without its folder) is one of the writer's temporary files.
bool IsWriterTempName(QStringView fileName);

// The system's text for an errno value (a result above), for messages that name the cause;
// "不是普通文件" for kNotRegularFile.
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
    TempMade,       // the temporary file (or the copy) stands, empty, with its identity
    ContentWritten, // it holds the whole content, flushed
    TempNamed,      // an unnamed temporary file (or copy) got its name
    RoomTaken,      // a write into the file itself: the room is taken, no byte of the file changed yet
    FileWritten,    // and the file holds the new content, flushed; the copy still stands
    Placing,        // just before the rename (or link) that gives the target the new content
    Placed,         // just after it; the temporary name may still stand
};
using WriterStepHook = void (*)(WriterStep step);
// nullptr takes the hook away.
void SetWriterStepHookForTest(WriterStepHook hook);
