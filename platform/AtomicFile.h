// The one way files are written: the new content goes to a temporary file beside the target
// (WriterTemp.h), is flushed to disk (fdatasync), and takes the target's place by a rename only once
// all of it was written; the folder is flushed after the rename (fsync of the folder). A failure
// leaves the old file (or its absence) as it was and no temporary file behind.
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
//  - A new file takes its name by renameat2 with RENAME_NOREPLACE (or a hard link, linkat), so that
//    it never takes the place of one that exists; a rewrite swaps the new file with the old one by
//    renameat2 with RENAME_EXCHANGE, so that it never makes a removed file anew. Where the file
//    system has no hard links, no unnamed files (O_TMPFILE) or no such renames (FAT, exFAT, many
//    FUSE folders), the writer does without them (WriterCalls.h) and keeps both rules all the same.
//  - A program killed in the middle leaves the old file whole, or the new one, never a file of its
//    own under the target's name; beside it (or in the private folder) at most one hidden file of
//    the writer's (IsWriterTempName), which holds the new content whole once a write into the file
//    itself has begun.
//  - Every step gives a WriteResult (WriteResult.h): done, or the error of the step that failed,
//    its words, and the copy that a write into the file cut short keeps.
//  - The object only notes the path: what the path reaches is looked at by Open (or OpenReplacing).
#pragma once

#include "platform/WriteResult.h"
#include "platform/WriteTarget.h"
#include "platform/WriterTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

namespace writer {
class WriterTemp;
}

class AtomicFile {
public:
    explicit AtomicFile(const QString& path, Durability durability = Durability::Disk);
    ~AtomicFile(); // a file that was opened but not committed is dropped
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Finds the file that the path reaches (WriteTarget.h) and creates the temporary file (or the
    // copy of a write into the file itself); a path that reaches no file and a folder that is missing fail here, and so do a read-only target and a new file in a folder that may not be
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
    // How the new content comes to be: as a new file (of what the system gives a new file, or of the
    // mode OpenReplacing names), as a new file with the old one's identity, or by going into the old
    // file itself.
    enum class Plan { NewFile, NewFileWithIdentity, IntoFile };
    // Where the commit puts it: in the place of whatever stands at the target (Commit), only where
    // nothing stands (CommitNew), only where the old file still stands (CommitExisting).
    enum class Place { OverWhatStands, WhereNoneStands, OverExisting };
    int OpenCopy(); // the copy of a write into a file whose folder is closed
    int Finish(QByteArrayView bytes, Place place);
    WriteResult ResultOf(int error) const; // with the copy that a write into the file cut short kept
    int StartAnew(); // the content goes to a new file after all, of what the system gives a new file
    int PutInPlace(Place place);
    int PlaceNew();        // the temporary file takes the target's name where none stands
    int ReplaceExisting(); // the temporary file's name takes the existing target's place
    int RenameTemp();      // the temporary file's name takes the target's, whatever stands there

    QByteArray path_;   // as given
    Durability durability_;
    QByteArray target_; // what opening the path reaches, found by Open
    QByteArray dir_;    // its folder
    std::unique_ptr<writer::WriterTemp> temp_;
    int error_ = 0; // of an earlier Write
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
