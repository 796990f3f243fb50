// The one way files are written: the bytes go to a temporary file beside the target, are flushed to
// disk, and the temporary file is renamed over the target only when all of it was written. A failure
// leaves the old file (or its absence) as it was and no temporary file behind; where the file system
// allows it the temporary file has no name until the rename, so not even a killed program leaves one.
//  - A link is followed (also a dangling one): the file it leads to is written, the link stays. The
//    file is the one the system opens through the path (see FileWriteTarget); where that cannot be
//    told for sure, nothing is written and the result says why.
//  - A file written over keeps its owner, group, permission bits, ACL and other extended attributes;
//    a new file gets 0666 less the umask. Where the new file cannot be given them (another user's
//    file, saved by a member of its group), the new content is first written whole to a copy beside
//    the file, then into the file itself, and the copy goes; a write into the file cut short leaves
//    the copy, which KeptCopy names.
//  - Only a regular file is written over: a folder, a named pipe, a device or a socket at the target
//    stays as it is (EISDIR, or kNotRegularFile).
//  - Where the file system has no hard links, no unnamed temporary files or no renames that swap or
//    refuse to replace (FAT, exFAT, many FUSE and shared folders), the writer does without them: a
//    new file still never takes the place of one that exists, a rewrite never makes a removed file
//    anew, and no temporary file is left behind.
//  - A file without any write permission is read-only: EACCES, and it is left as it is; so is a file
//    this user may not write, with the system's reason (EACCES, or EROFS on a read-only mount).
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

    // Creates the temporary file; a folder that is missing or may not be written fails here, and so
    // does a read-only target.
    int Open();
    // Instead of Open, for a copy: the new file takes the place of whatever entry stands at the path
    // as it stands (a link is replaced, not followed; a read-only file is replaced too; a folder, a
    // pipe, a device or a socket never) and gets the permission bits `mode`.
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
    // Where a commit that wrote into the file itself was cut short: the copy beside it that holds
    // the new content whole. Empty otherwise.
    QString KeptCopy() const;

private:
    int OpenTemp(); // creates the temporary file beside target_
    int OpenNamedTemp();
    enum class Place { Replace, New, Existing };
    int Finish(QByteArrayView bytes, Place place);
    int PlaceNew();        // the temporary file takes the target's name where none stands
    int ReplaceExisting(); // the temporary file's name takes the existing target's place
    int WriteInPlace();    // the content goes into the target itself
    int LinkTemp(); // gives an unnamed temporary file its name

    QByteArray path_;   // as given
    QByteArray target_; // through any links; empty where it cannot be found
    int targetError_ = 0; // why it cannot
    QByteArray dir_;
    QByteArray temp_; // empty while the temporary file has no name
    int fd_ = -1;
    int error_ = 0; // of an earlier Write
    Durability durability_;
    bool replacing_ = false; // OpenReplacing: a link at the path is replaced, not followed
    bool inPlace_ = false; // the content goes into the existing file itself
    bool touched_ = false; // and the write into it has begun
    QByteArray kept_;
};

// The file that a write to `path` writes, found as the system finds the file when it opens the path:
// the folder that holds each link in a chain is its real folder (reached through its own links), and a
// link's relative target, `..` included, starts there. An existing file gives its real path; where
// nothing stands at the end (a dangling link, or a file that is gone) the write makes the file by
// that name in the real folder the last step leads to.
struct WriteTarget {
    QString path;   // empty where the file cannot be found for sure
    int error = 0;  // then the errno value of the step that failed: ENOENT or ENOTDIR for a missing
                    // folder, EACCES for one that may not be searched, ELOOP for too many links...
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
// renames that swap or refuse to replace (EINVAL). The environment variable QUV_TEST_FS_LACKS, a
// list of "links", "unnamed" and "swaps" or "all", read at the first write, sets it for a whole
// program run; a test of its own calls SetFileSystemLacksForTest instead.
namespace fslacks {
enum : unsigned { kHardLinks = 1, kUnnamedFiles = 2, kRenameFlags = 4, kAll = 7 };
}
void SetFileSystemLacksForTest(unsigned lacks);
