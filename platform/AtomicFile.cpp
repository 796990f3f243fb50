#include "platform/AtomicFile.h"

#include "platform/PrivateFolder.h"

#include <QFile>
#include <QScopeGuard>
#include <QFileInfo>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray FolderOf(const QByteArray& target)
{
    const qsizetype slash = target.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : target.left(slash);
}

QByteArray NameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray DescriptorPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// The text of a link; for an open descriptor's entry in /proc, the real path of what it holds open.
int LinkText(const QByteArray& path, QByteArray* text)
{
    QByteArray buffer(PATH_MAX, '\0');
    const ssize_t size = ::readlink(path.constData(), buffer.data(), static_cast<size_t>(buffer.size()));
    if (size < 0)
        return errno;
    if (size >= buffer.size())
        return ENAMETOOLONG;
    buffer.truncate(size);
    *text = std::move(buffer);
    return 0;
}

// The real path of the folder that `path` names, as the system finds it.
int RealFolder(const QByteArray& path, QByteArray* real)
{
    const int folder = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return errno;
    const int err = LinkText(DescriptorPath(folder), real);
    ::close(folder);
    return err;
}

// A link's relative text, written from the real folder the link lies in, for a message: a leading
// `..` is that folder's parent (the folder holds no link, so the step back is the one the system takes).
QByteArray JoinToRealFolder(QByteArray folder, const QByteArray& target)
{
    qsizetype at = 0;
    while (at < target.size()) {
        qsizetype end = target.indexOf('/', at);
        if (end < 0)
            end = target.size();
        const QByteArrayView part(target.constData() + at, end - at);
        if (part == "..")
            folder = FolderOf(folder);
        else if (!part.isEmpty() && part != ".")
            break;
        at = end + 1;
    }
    const QByteArray rest = at < target.size() ? target.mid(at) : QByteArray();
    return folder == "/" ? "/" + rest : folder + '/' + rest;
}

// FileWriteTarget on the encoded path; `failedFolder`, when given, gets the folder of a step that failed.
// The system opens the path and follows its links with its own rules (a mount that follows none, a
// link another user planted in a folder anyone may write), saying why where it refuses; the real
// path of what it opened is the target. Only where nothing stands at the end does the look go on: a
// dangling link's text is opened again, a relative one from the folder the link lies in, held open
// (so that `..` and every check of the system's apply to it as they would to the link itself).
int FindWriteTarget(QByteArray path, QByteArray* target, QByteArray* failedFolder = nullptr)
{
    if (path.isEmpty())
        return ENOENT;
    std::vector<int> held;
    const auto closeHeld = qScopeGuard([&held] {
        for (const int fd : held)
            ::close(fd);
    });
    QByteArray named = path; // as the path or the last link names it
    // The system follows at most 40 links while it looks a path up.
    for (int links = 0;; ++links) {
        const auto fail = [&](int error) {
            if (failedFolder)
                *failedFolder = FolderOf(named);
            return error;
        };
        const int fd = ::open(path.constData(), O_PATH | O_CLOEXEC);
        if (fd >= 0) {
            const int err = LinkText(DescriptorPath(fd), target);
            ::close(fd);
            return err ? fail(err) : 0;
        }
        // Where the system refuses a link on the way it says so (ELOOP, EACCES): only ENOENT means
        // that it would follow every link and finds nothing at the end, or no folder on the way.
        if (errno != ENOENT)
            return fail(errno);
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) {
            if (errno != ENOENT)
                return fail(errno);
            // Nothing at the end: the file is made by that name in the real folder, which must stand.
            QByteArray real;
            if (const int err = RealFolder(FolderOf(path), &real))
                return fail(err);
            const QByteArray name = NameOf(path);
            *target = real == "/" ? "/" + name : real + '/' + name;
            return 0;
        }
        // A dangling link (whatever else stands there the system opened above).
        if (!S_ISLNK(st.st_mode))
            return fail(ENOENT);
        if (links == 40)
            return fail(ELOOP);
        QByteArray text;
        if (const int err = LinkText(path, &text))
            return fail(err);
        if (text.startsWith('/')) {
            path = named = text;
            continue;
        }
        const int folder = ::open(FolderOf(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return fail(errno);
        held.push_back(folder);
        QByteArray real;
        if (const int err = LinkText(DescriptorPath(folder), &real))
            return fail(err);
        named = JoinToRealFolder(real, text);
        path = DescriptorPath(folder) + '/' + text;
    }
}

// A fresh name in the folder, of one short length whatever the target's name (so that a name the
// system takes whole still has room for its temporary file), hidden, and told apart from any
// project file by IsWriterTempName.
QByteArray TempName(const QByteArray& folder)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 rng{std::random_device{}()};
    QByteArray name = folder + '/' + kWriterTempPrefix;
    for (int i = 0; i < kWriterTempRandom; ++i)
        name += kChars[rng() % (sizeof(kChars) - 1)];
    return name;
}

// What the file system lacks, as the test seam says (see SetFileSystemLacksForTest).
std::atomic<unsigned> g_lacks{0};

std::atomic<WriterStepHook> g_stepHook{nullptr};

void Step(WriterStep step)
{
    if (const WriterStepHook hook = g_stepHook)
        hook(step);
}

// The calls the seam can refuse, failing as FAT, exFAT and FUSE folders fail them.
int LinkAt(int fromDir, const char* from, const char* to, int flags)
{
    if (g_lacks & fslacks::kHardLinks) {
        errno = EPERM;
        return -1;
    }
    return ::linkat(fromDir, from, AT_FDCWD, to, flags);
}

int OpenUnnamed(const char* dir, unsigned mode)
{
    if (g_lacks & fslacks::kUnnamedFiles) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // The mode is reduced by the umask (or the folder's default ACL), as for any new file.
    return ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

int RenameWith(const char* from, const char* to, unsigned flags)
{
    if (g_lacks & fslacks::kRenameFlags) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

// The errno values of a file system that has no such call at all (FAT and exFAT refuse links with
// EPERM), as against a call that failed for this file.
bool Unsupported(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

// The result for an entry that is no regular file: the system's word for a folder (also one a link
// leads to), the writer's own for the rest.
int NotRegular(mode_t mode)
{
    return S_ISDIR(mode) ? EISDIR : kNotRegularFile;
}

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

// The names of the extended attributes of the entry at the path (links followed): the ACL
// (system.posix_acl_access), user.*, security.* and, for root, trusted.* ones. None where the file
// system keeps none.
int AttributeNames(const QByteArray& path, QList<QByteArray>* names)
{
    names->clear();
    QByteArray list;
    for (;;) {
        const ssize_t size = ::listxattr(path.constData(), nullptr, 0);
        if (size < 0)
            return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
        list.resize(size);
        const ssize_t got = size ? ::listxattr(path.constData(), list.data(), static_cast<size_t>(size)) : 0;
        if (got >= 0) {
            list.truncate(got);
            break;
        }
        if (errno != ERANGE) // grown meanwhile: again
            return errno;
    }
    for (const QByteArray& name : list.split('\0'))
        if (!name.isEmpty())
            names->append(name);
    return 0;
}

int AttributeValue(const QByteArray& path, const QByteArray& name, QByteArray* value)
{
    for (;;) {
        const ssize_t size = ::getxattr(path.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            return errno;
        value->resize(size);
        const ssize_t got = size ? ::getxattr(path.constData(), name.constData(), value->data(), static_cast<size_t>(size)) : 0;
        if (got >= 0) {
            value->truncate(got);
            return 0;
        }
        if (errno != ERANGE)
            return errno;
    }
}

// Gives the file open at `fd` the permission bits `mode` (set-id bits included) where it has others;
// EPERM where the system keeps others (it drops the set-group-ID bit for one outside the group).
int SetMode(int fd, unsigned mode)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if ((st.st_mode & 07777) == mode)
        return 0;
    if (::fchmod(fd, mode) != 0 || ::fstat(fd, &st) != 0)
        return errno;
    return (st.st_mode & 07777) == mode ? 0 : EPERM;
}

// Gives the file open at `fd` the owner, group, permission bits, ACL and other extended attributes
// of the file at `from`; errno where one of them cannot be given (EPERM: the owner of another user's
// file, for anyone but root).
int GiveIdentity(int fd, const QByteArray& from)
{
    struct stat old {};
    struct stat now {};
    if (::stat(from.constData(), &old) != 0 || ::fstat(fd, &now) != 0)
        return errno;
    // The owner first: a change of owner takes the set-id bits, which the mode then gives back.
    if ((old.st_uid != now.st_uid || old.st_gid != now.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return errno;
    QList<QByteArray> names;
    QList<QByteArray> own;
    if (const int err = AttributeNames(from, &names))
        return err;
    if (const int err = AttributeNames(DescriptorPath(fd), &own))
        return err;
    // What the new file got from its folder (a default ACL) and the old file has not, goes.
    for (const QByteArray& name : own)
        if (!names.contains(name) && ::fremovexattr(fd, name.constData()) != 0 && errno != ENODATA)
            return errno;
    QByteArray value;
    for (const QByteArray& name : names) {
        if (const int err = AttributeValue(from, name, &value); err == ENODATA)
            continue; // gone meanwhile
        else if (err)
            return err;
        if (::fsetxattr(fd, name.constData(), value.constData(), static_cast<size_t>(value.size()), 0) != 0)
            return errno;
    }
    if (const int err = SetMode(fd, old.st_mode & 07777))
        return err;
    if (::fstat(fd, &now) != 0)
        return errno;
    return now.st_uid == old.st_uid && now.st_gid == old.st_gid ? 0 : EPERM;
}

// Copies the bytes of `from` to `to` from the start on, and ends `to` where they end.
int CopyContent(int from, int to)
{
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(from, chunk.data(), static_cast<size_t>(chunk.size()), at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(to, chunk.constData() + done, static_cast<size_t>(n - done), at + done);
            if (w < 0 && errno != EINTR)
                return errno;
            if (w > 0)
                done += w;
        }
        at += n;
    }
    return ::ftruncate(to, at) == 0 ? 0 : errno;
}

} // namespace

void SetFileSystemLacksForTest(unsigned lacks)
{
    g_lacks = lacks;
}

void SetWriterStepHookForTest(WriterStepHook hook)
{
    g_stepHook = hook;
}

WriteTarget FileWriteTarget(const QString& path)
{
    WriteTarget result;
    QByteArray target;
    QByteArray folder;
    result.error = FindWriteTarget(QFile::encodeName(path), &target, &folder);
    if (result.error)
        result.folder = QFile::decodeName(folder);
    else
        result.path = QFile::decodeName(target);
    return result;
}

AtomicFile::AtomicFile(const QString& path, Durability durability)
    : path_(QFile::encodeName(path)), targetError_(FindWriteTarget(path_, &target_)), dir_(FolderOf(target_)),
      durability_(durability)
{
}

AtomicFile::~AtomicFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
        if (!temp_.isEmpty())
            ::unlink(temp_.constData());
    }
}

int AtomicFile::Open()
{
    if (target_.isEmpty())
        return targetError_ ? targetError_ : ENOENT;
    if (fd_ >= 0)
        return EBUSY;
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
        if (const int err = OpenTemp(0666))
            return err;
        Step(WriterStep::TempMade);
        return 0;
    }
    // A file without any write permission stays read-only even for a user the system lets write
    // it; otherwise the system says whether, and why not (EACCES, EROFS...).
    if ((st.st_mode & 0222) == 0)
        return EACCES;
    if (::access(target_.constData(), W_OK) != 0)
        return errno;
    existed_ = true;
    mode_ = st.st_mode & 07777;
    // A file of more than one name is written in place: every name shows the new content.
    inPlace_ = st.st_nlink > 1;
    // The new content is this user's alone until the file's identity is given to it.
    int err = OpenTemp(0600);
    if (err == EACCES || err == EPERM) {
        // No file can be made in the folder, but the file itself may be written.
        inPlace_ = true;
        err = OpenPrivateCopy();
    }
    if (err)
        return err;
    // The new file is the old one's: owner, group, mode, ACL and other attributes. Where it cannot
    // be (another user's file saved by a member of its group), the bytes go into the old file
    // itself, and the copy is this user's alone again.
    if (!inPlace_ && GiveIdentity(fd_, target_) != 0) {
        inPlace_ = true;
        ::fchmod(fd_, 0600);
    }
    Step(WriterStep::TempMade);
    return 0;
}

int AtomicFile::OpenReplacing(unsigned mode)
{
    if (path_.isEmpty())
        return ENOENT;
    if (fd_ >= 0)
        return EBUSY;
    target_ = path_;
    dir_ = FolderOf(target_);
    replacing_ = true;
    if (const int err = Irreplaceable(target_, replacing_))
        return err;
    if (const int err = OpenTemp(mode & 0777))
        return err;
    Step(WriterStep::TempMade);
    return 0;
}

int AtomicFile::OpenNamedTemp(const QByteArray& folder, unsigned mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = TempName(folder);
        fd_ = ::open(temp_.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
        if (fd_ >= 0)
            return 0;
        if (errno != EEXIST) {
            temp_.clear();
            return errno;
        }
    }
    temp_.clear();
    return EEXIST;
}

int AtomicFile::OpenTemp(unsigned mode)
{
    fd_ = OpenUnnamed(dir_.constData(), mode);
    if (fd_ >= 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS)
        return errno;
    return OpenNamedTemp(dir_, mode);
}

int AtomicFile::OpenPrivateCopy()
{
    const QString folder = HandOffFolder();
    if (!folder.isEmpty() && OpenNamedTemp(QFile::encodeName(folder), 0600) == 0)
        return 0;
    // Nowhere on disk: the content waits in memory until it goes into the file.
    fd_ = ::memfd_create("quv-write", MFD_CLOEXEC);
    if (fd_ < 0)
        return errno;
    inMemory_ = true;
    return 0;
}

int AtomicFile::Write(QByteArrayView bytes)
{
    if (fd_ < 0)
        return EBADF;
    qsizetype done = 0;
    while (done < bytes.size() && !error_) {
        const ssize_t n = ::write(fd_, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n >= 0)
            done += n;
        else if (errno != EINTR)
            error_ = errno;
    }
    return error_;
}

int AtomicFile::LinkTemp()
{
    const QByteArray procPath = DescriptorPath(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = TempName(dir_);
        if (LinkAt(AT_FDCWD, procPath.constData(), name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            temp_ = std::move(name);
            Step(WriterStep::TempNamed);
            return 0;
        }
        if (errno == EEXIST)
            continue;
        if (!Unsupported(errno) && errno != ENOENT)
            return errno;
        // A file system without links: the content and the identity go to a named file.
        const int unnamed = fd_;
        fd_ = -1;
        int err = OpenNamedTemp(dir_, 0600);
        if (!err)
            err = CopyContent(unnamed, fd_);
        if (!err)
            err = GiveIdentity(fd_, procPath);
        if (!err && durability_ == Durability::Disk && ::fdatasync(fd_) != 0)
            err = errno;
        ::close(unnamed);
        if (!err)
            Step(WriterStep::TempNamed);
        return err;
    }
    return EEXIST;
}

int AtomicFile::PlaceNew()
{
    Step(WriterStep::Placing);
    if (RenameWith(temp_.constData(), target_.constData(), RENAME_NOREPLACE) == 0) {
        temp_.clear();
        Step(WriterStep::Placed);
        return 0;
    }
    if (!Unsupported(errno))
        return errno;
    Step(WriterStep::Placing);
    if (LinkAt(AT_FDCWD, temp_.constData(), target_.constData(), 0) == 0) {
        Step(WriterStep::Placed);
        return 0; // the temporary name goes
    }
    if (!Unsupported(errno))
        return errno;
    // Neither: the look just before the rename narrows the gap to nothing a person can hit, and a
    // program killed on the way leaves nothing under the name.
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
    if (::rename(temp_.constData(), target_.constData()) != 0)
        return errno;
    temp_.clear();
    Step(WriterStep::Placed);
    return 0;
}

int AtomicFile::ReplaceExisting()
{
    // Swapped with the target in one step, which fails where the target is gone; the old entry then
    // has the temporary name, and goes with it unless it is no regular file: a folder or a pipe that
    // took the file's place meanwhile is swapped back.
    Step(WriterStep::Placing);
    if (RenameWith(temp_.constData(), target_.constData(), RENAME_EXCHANGE) == 0) {
        Step(WriterStep::Placed);
        const int swapped = Irreplaceable(temp_, false);
        if (swapped == 0)
            return 0;
        if (RenameWith(temp_.constData(), target_.constData(), RENAME_EXCHANGE) != 0) {
            const int err = errno;
            temp_.clear(); // what was swapped out is left where it is, not removed
            return err;
        }
        return swapped;
    }
    if (!Unsupported(errno))
        return errno;
    // A file system without the swap: the look just before the rename narrows the gap to nothing a
    // person can hit.
    struct stat st {};
    if (::lstat(target_.constData(), &st) != 0)
        return errno;
    if (const int refused = Irreplaceable(target_, false))
        return refused;
    return RenameTemp();
}

int AtomicFile::WriteInPlace()
{
    // The copy beside the file takes its name before the file changes: a write cut short, even by
    // the program's end, leaves the new content whole there.
    if (temp_.isEmpty() && !inMemory_)
        if (const int err = LinkTemp())
            return err;
    const int file = ::open(target_.constData(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return errno;
    struct stat st {};
    struct stat copy {};
    int err = ::fstat(file, &st) == 0 && ::fstat(fd_, &copy) == 0 ? 0 : errno;
    if (!err && !S_ISREG(st.st_mode))
        err = NotRegular(st.st_mode);
    // The room for the new content first: where the disk cannot hold it, the file stays as it was.
    // A file system that cannot take room ahead is written all the same.
    if (!err && copy.st_size > 0 && ::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, copy.st_size) != 0
        && !Unsupported(errno))
        err = errno;
    if (!err) {
        Step(WriterStep::RoomTaken);
        // From here on the file may hold part of the new content: the whole of it stays in the copy
        // until the file holds it too.
        touched_ = true;
        err = CopyContent(fd_, file);
        if (!err && durability_ == Durability::Disk && ::fdatasync(file) != 0)
            err = errno;
        // The set-id bits that the write took, where this user may give them back (the owner).
        if (!err)
            SetMode(file, mode_);
    }
    if (::close(file) != 0 && !err)
        err = errno;
    if (!err)
        Step(WriterStep::FileWritten);
    return err;
}

int AtomicFile::EndInPlace(int error)
{
    ::close(fd_);
    fd_ = -1;
    if (error && touched_)
        kept_ = temp_; // the new content whole, for the user to take
    else if (!temp_.isEmpty())
        ::unlink(temp_.constData());
    temp_.clear();
    return error;
}

int AtomicFile::StartAnew()
{
    const int copy = fd_;
    const QByteArray copyName = temp_;
    fd_ = -1;
    temp_.clear();
    inPlace_ = inMemory_ = existed_ = false;
    int err = OpenTemp(0666);
    if (!err)
        err = CopyContent(copy, fd_);
    if (!err && durability_ == Durability::Disk && ::fdatasync(fd_) != 0)
        err = errno;
    ::close(copy);
    if (!copyName.isEmpty())
        ::unlink(copyName.constData());
    return err;
}

int AtomicFile::Finish(QByteArrayView bytes, Place place)
{
    if (fd_ < 0)
        return EBADF;
    int err = Write(bytes);
    if (!err && durability_ == Durability::Disk && !inMemory_ && ::fdatasync(fd_) != 0)
        err = errno;
    if (!err)
        Step(WriterStep::ContentWritten);
    if (!err && inPlace_) {
        if (place == Place::New) {
            // A new file never goes into one that stands: the content goes to a new file of its
            // own, which PlaceNew below gives the name only where none stands.
            err = StartAnew();
        } else {
            err = WriteInPlace();
            // The file gone before a byte went in: a replace makes it anew, a rewrite does not.
            if (err != ENOENT || place != Place::Replace || touched_)
                return EndInPlace(err);
            err = StartAnew();
        }
    }
    if (!err && temp_.isEmpty())
        err = LinkTemp();
    // The set-id bits that the writes took (from a writer other than root) come back after the last.
    if (!err && existed_ && !inPlace_)
        err = SetMode(fd_, mode_);
    if (fd_ >= 0 && ::close(fd_) != 0 && !err)
        err = errno;
    fd_ = -1;
    if (!err) {
        switch (place) {
        case Place::Replace:
            err = Irreplaceable(target_, replacing_);
            if (!err)
                err = RenameTemp();
            break;
        case Place::New:
            err = PlaceNew();
            break;
        case Place::Existing:
            err = ReplaceExisting();
            break;
        }
    }
    if (!temp_.isEmpty())
        ::unlink(temp_.constData());
    temp_.clear();
    return err;
}

int AtomicFile::Commit(QByteArrayView bytes)
{
    return Finish(bytes, Place::Replace);
}

int AtomicFile::CommitNew(QByteArrayView bytes)
{
    return Finish(bytes, Place::New);
}

int AtomicFile::CommitExisting(QByteArrayView bytes)
{
    return Finish(bytes, Place::Existing);
}

QString AtomicFile::KeptCopy() const
{
    return QFile::decodeName(kept_);
}

int WriteFileAtomically(const QString& path, QByteArrayView bytes, Durability durability, QString* keptCopy)
{
    AtomicFile file(path, durability);
    int err = file.Open();
    if (!err)
        err = file.Commit(bytes);
    if (keptCopy)
        *keptCopy = file.KeptCopy();
    return err;
}

int RewriteFileAtomically(const QString& path, QByteArrayView bytes, QString* keptCopy)
{
    AtomicFile file(path);
    int err = file.Open();
    if (!err)
        err = file.CommitExisting(bytes);
    if (keptCopy)
        *keptCopy = file.KeptCopy();
    return err;
}

int CreateFileAtomically(const QString& path, QByteArrayView bytes)
{
    if (QFileInfo(path).isSymLink() || QFileInfo::exists(path))
        return EEXIST;
    AtomicFile file(path);
    if (const int err = file.Open())
        return err;
    return file.CommitNew(bytes);
}

bool IsWriterTempName(QStringView fileName)
{
    const QLatin1StringView prefix(kWriterTempPrefix);
    if (fileName.size() != prefix.size() + kWriterTempRandom || !fileName.startsWith(prefix))
        return false;
    for (const QChar c : fileName.mid(prefix.size()))
        if (c.unicode() > 0x7f || !std::isalnum(c.unicode()))
            return false;
    return true;
}

QString SystemErrorText(int error)
{
    if (error == kNotRegularFile)
        return QStringLiteral("不是普通文件");
    return QString::fromLocal8Bit(std::strerror(error));
}
