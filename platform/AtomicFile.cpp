#include "platform/AtomicFile.h"

#include "platform/FileIdentity.h"
#include "platform/InPlaceWrite.h"
#include "platform/PrivateFolder.h"
#include "platform/WriterCalls.h"
#include "platform/WriterTemp.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace writer;

namespace {

// Why the entry at the path may not be replaced, or 0: a regular file and nothing at all may be, and
// a link only where `links` allows it; a folder, a named pipe, a device or a socket never.
int Irreplaceable(const QByteArray& path, bool links)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISREG(st.st_mode) || (links && S_ISLNK(st.st_mode)))
        return 0;
    if (S_ISLNK(st.st_mode) && ::stat(path.constData(), &st) != 0)
        return kNotRegularFile;
    return NotRegular(st.st_mode);
}

// Makes the file open at `fd` its writer's alone again (0600). Where the system keeps its mode, it
// must be so already (nothing for the group, an ACL's named users or others): 0, or the reason.
int MakeWritersOwn(int fd)
{
    if (::fchmod(fd, 0600) == 0)
        return 0;
    const int err = errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    return (st.st_mode & 077) == 0 ? 0 : err;
}

} // namespace

AtomicFile::AtomicFile(const QString& path, Durability durability)
    : path_(QFile::encodeName(path)), durability_(durability), temp_(std::make_unique<WriterTemp>())
{
}

AtomicFile::~AtomicFile() = default;

WriteResult AtomicFile::Open()
{
    if (temp_->IsOpen())
        return EBUSY;
    // What the path reaches now, when the write begins.
    target_.clear();
    if (const int err = FindWriteTarget(path_, &target_))
        return err;
    if (target_.isEmpty())
        return ENOENT;
    dir_ = FolderOf(target_);
    struct stat st {};
    const bool exists = ::stat(target_.constData(), &st) == 0;
    // Only a missing file is made anew. Anything else that stops the look (a file in the place of
    // a folder) would have the rename put a file over whatever stands there.
    if (!exists && errno != ENOENT)
        return errno;
    // A folder, a named pipe, a device or a socket is never replaced.
    if (exists && !S_ISREG(st.st_mode))
        return NotRegular(st.st_mode);
    if (!exists) {
        // What the system gives a new file.
        plan_ = Plan::NewFile;
        if (const int err = temp_->Create(dir_, 0666))
            return err;
        Step(WriterStep::TempMade);
        return 0;
    }
    // A file without any write permission stays read-only even for a user the system lets write
    // it; otherwise the system says whether, and why not (EACCES, EROFS...), for the user the
    // writes are made as (the effective one).
    if ((st.st_mode & 0222) == 0)
        return EACCES;
    if (::faccessat(AT_FDCWD, target_.constData(), W_OK, AT_EACCESS) != 0)
        return errno;
    mode_ = st.st_mode & 07777;
    // A file of more than one name is written in place: every name shows the new content.
    plan_ = st.st_nlink > 1 ? Plan::IntoFile : Plan::NewFileWithIdentity;
    // The new content is this user's alone until the file's identity is given to it.
    int err = temp_->Create(dir_, 0600);
    if (err == EACCES || err == EPERM) {
        // No file can be made in the folder, but the file itself may be written.
        plan_ = Plan::IntoFile;
        err = OpenCopy();
    }
    if (err)
        return err;
    // The new file is the old one's: owner, group, mode, ACL and other attributes. Where it cannot
    // be (another user's file saved by a member of its group), the bytes go into the old file
    // itself, and the copy is this user's alone again (or the save fails).
    if (plan_ == Plan::NewFileWithIdentity && GiveIdentity(temp_->Fd(), target_) != 0) {
        plan_ = Plan::IntoFile;
        if (const int err = MakeWritersOwn(temp_->Fd()))
            return err;
    }
    Step(WriterStep::TempMade);
    return 0;
}

WriteResult AtomicFile::OpenReplacing(unsigned mode)
{
    if (path_.isEmpty())
        return ENOENT;
    if (temp_->IsOpen())
        return EBUSY;
    target_ = path_;
    dir_ = FolderOf(target_);
    replacing_ = true;
    plan_ = Plan::NewFile;
    if (const int err = Irreplaceable(target_, replacing_))
        return err;
    if (const int err = temp_->Create(dir_, mode & 0777))
        return err;
    Step(WriterStep::TempMade);
    return 0;
}

int AtomicFile::OpenCopy()
{
    privateCopy_ = true;
    int err = MakePrivateFolder();
    if (!err)
        err = temp_->CreateNamed(QFile::encodeName(PrivateFolderPath()), 0600);
    return err ? kInPrivateFolder | err : 0;
}

WriteResult AtomicFile::Write(QByteArrayView bytes)
{
    if (!temp_->IsOpen())
        return EBADF;
    if (!error_)
        error_ = temp_->Write(bytes);
    return error_;
}

int AtomicFile::PlaceNew()
{
    Step(WriterStep::Placing);
    if (RenameWith(temp_->FileName().constData(), target_.constData(), RENAME_NOREPLACE) == 0) {
        temp_->NameGiven();
        Step(WriterStep::Placed);
        return 0;
    }
    if (!Unsupported(errno))
        return errno;
    Step(WriterStep::Placing);
    if (LinkAt(temp_->FileName().constData(), target_.constData(), 0) == 0) {
        Step(WriterStep::Placed);
        return 0; // the temporary name goes
    }
    if (!Unsupported(errno))
        return errno;
    // Neither RENAME_NOREPLACE nor a hard link: the look just before the plain rename narrows the gap
    // to nothing a person can hit, and a program killed on the way leaves nothing under the name.
    struct stat st {};
    if (::lstat(target_.constData(), &st) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return RenameTemp();
}

int AtomicFile::RenameTemp()
{
    Step(WriterStep::Placing);
    if (::rename(temp_->FileName().constData(), target_.constData()) != 0)
        return errno;
    temp_->NameGiven();
    Step(WriterStep::Placed);
    return 0;
}

int AtomicFile::ReplaceExisting()
{
    // Swapped with the target in one step (RENAME_EXCHANGE), which fails where the target is gone; the old entry then
    // has the temporary name, and goes with it unless it is no regular file: a folder or a pipe that
    // took the file's place meanwhile is swapped back.
    const QByteArray temp = temp_->FileName();
    Step(WriterStep::Placing);
    if (RenameWith(temp.constData(), target_.constData(), RENAME_EXCHANGE) == 0) {
        Step(WriterStep::Placed);
        const int swapped = Irreplaceable(temp, false);
        if (swapped == 0)
            return 0;
        if (RenameWith(temp.constData(), target_.constData(), RENAME_EXCHANGE) != 0) {
            const int err = errno;
            temp_->NameGiven(); // what was swapped out is left where it is, not removed
            return err;
        }
        return swapped;
    }
    if (!Unsupported(errno))
        return errno;
    // A file system without RENAME_EXCHANGE: the look just before the plain rename narrows the gap to
    // nothing a person can hit.
    struct stat st {};
    if (::lstat(target_.constData(), &st) != 0)
        return errno;
    if (const int refused = Irreplaceable(target_, false))
        return refused;
    return RenameTemp();
}

int AtomicFile::PutInPlace(Place place)
{
    switch (place) {
    case Place::OverWhatStands:
        if (const int refused = Irreplaceable(target_, replacing_))
            return refused;
        return RenameTemp();
    case Place::WhereNoneStands:
        return PlaceNew();
    case Place::OverExisting:
        return ReplaceExisting();
    }
    return EINVAL;
}

int AtomicFile::StartAnew()
{
    plan_ = Plan::NewFile;
    WriterTemp fresh;
    int err = fresh.Create(dir_, 0666);
    if (!err)
        err = CopyContent(temp_->Fd(), fresh.Fd());
    if (!err)
        err = fresh.Flush(durability_);
    *temp_ = std::move(fresh); // the copy goes
    return err;
}

int AtomicFile::Finish(QByteArrayView bytes, Place place)
{
    if (!temp_->IsOpen())
        return EBADF;
    int err = Write(bytes).error();
    if (!err)
        err = temp_->Flush(durability_);
    if (err && privateCopy_)
        err |= kInPrivateFolder;
    if (!err)
        Step(WriterStep::ContentWritten);
    if (!err && plan_ == Plan::IntoFile) {
        if (place != Place::WhereNoneStands) {
            const IntoFileResult into = WriteIntoFile(target_, mode_, *temp_, durability_);
            kept_ = into.kept;
            // The file gone before a byte went in: a replace makes it anew, a rewrite does not.
            if (into.error != ENOENT || place != Place::OverWhatStands || into.touched) {
                *temp_ = WriterTemp();
                return into.ofTheCopy && privateCopy_ ? kInPrivateFolder | into.error : into.error;
            }
        }
        // A new file never goes into one that stands: the content goes to a new file of its own,
        // which PlaceNew gives the name only where none stands.
        err = StartAnew();
    }
    if (!err)
        err = temp_->GiveName(durability_);
    // The set-id bits that the writes took (from a writer other than root) come back after the last.
    if (!err && plan_ == Plan::NewFileWithIdentity)
        err = SetMode(temp_->Fd(), mode_);
    if (const int closed = temp_->Close(); closed && !err)
        err = closed;
    if (!err)
        err = PutInPlace(place);
    *temp_ = WriterTemp(); // its name goes, unless the target has it now
    // The new name (and the temporary name's end) on the disk too: without it a power cut may
    // bring back the old file, or none.
    if (!err && durability_ == Durability::Disk) {
        err = FlushFolder(dir_);
        if (!err)
            Step(WriterStep::FolderFlushed);
    }
    return err;
}

WriteResult AtomicFile::ResultOf(int error) const
{
    return WriteResult(error, error ? QFile::decodeName(kept_) : QString());
}

WriteResult AtomicFile::Commit(QByteArrayView bytes)
{
    return ResultOf(Finish(bytes, Place::OverWhatStands));
}

WriteResult AtomicFile::CommitNew(QByteArrayView bytes)
{
    return ResultOf(Finish(bytes, Place::WhereNoneStands));
}

WriteResult AtomicFile::CommitExisting(QByteArrayView bytes)
{
    return ResultOf(Finish(bytes, Place::OverExisting));
}

WriteResult WriteFileAtomically(const QString& path, QByteArrayView bytes, Durability durability)
{
    AtomicFile file(path, durability);
    const WriteResult opened = file.Open();
    return opened.failed() ? opened : file.Commit(bytes);
}

WriteResult RewriteFileAtomically(const QString& path, QByteArrayView bytes)
{
    AtomicFile file(path);
    const WriteResult opened = file.Open();
    return opened.failed() ? opened : file.CommitExisting(bytes);
}

WriteResult CreateFileAtomically(const QString& path, QByteArrayView bytes)
{
    if (QFileInfo(path).isSymLink() || QFileInfo::exists(path))
        return EEXIST;
    AtomicFile file(path);
    const WriteResult opened = file.Open();
    return opened.failed() ? opened : file.CommitNew(bytes);
}
