#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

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

// The real path of a folder (or of any entry), every link in it followed; errno when it has none.
int RealPath(const QByteArray& path, QByteArray* real)
{
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return errno;
    *real = resolved;
    std::free(resolved);
    return 0;
}

// A link's relative target, starting from the real folder the link lies in. A leading `..` is that
// folder's parent: the folder holds no link, so the step back is the one the system takes.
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
int FindWriteTarget(QByteArray path, QByteArray* target, QByteArray* failedFolder = nullptr)
{
    if (path.isEmpty())
        return ENOENT;
    // The system follows at most 40 links while it looks a path up.
    for (int links = 0;; ++links) {
        const QByteArray folder = FolderOf(path);
        const QByteArray name = NameOf(path);
        const auto fail = [&](int error) {
            if (failedFolder)
                *failedFolder = folder;
            return error;
        };
        QByteArray real;
        if (name.isEmpty() || name == "." || name == "..") {
            // A folder itself (the path ends in one): whatever stands there is what is written over.
            if (const int err = RealPath(path, &real))
                return fail(err);
            *target = real;
            return 0;
        }
        if (const int err = RealPath(folder, &real))
            return fail(err);
        const QByteArray entry = real == "/" ? "/" + name : real + '/' + name;
        struct stat st {};
        if (::lstat(entry.constData(), &st) != 0) {
            // Only a missing entry in a folder that stands is a file to make anew.
            if (errno != ENOENT)
                return fail(errno);
            *target = entry;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            *target = entry;
            return 0;
        }
        if (links == 40)
            return fail(ELOOP);
        QByteArray link(PATH_MAX, '\0');
        const ssize_t size = ::readlink(entry.constData(), link.data(), static_cast<size_t>(link.size()));
        if (size < 0)
            return fail(errno);
        if (size >= link.size())
            return fail(ENAMETOOLONG);
        link.truncate(size);
        path = link.startsWith('/') ? link : JoinToRealFolder(real, link);
    }
}

// A fresh name beside the target, of one short length whatever the target's name (so that a name
// the system takes whole still has room for its temporary file), hidden, and told apart from any
// project file by IsWriterTempName.
QByteArray TempName(const QByteArray& target)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 rng{std::random_device{}()};
    QByteArray name = FolderOf(target) + '/' + kWriterTempPrefix;
    for (int i = 0; i < kWriterTempRandom; ++i)
        name += kChars[rng() % (sizeof(kChars) - 1)];
    return name;
}

// What the file system lacks, as the test seam says (see SetFileSystemLacksForTest).
std::atomic<unsigned> g_lacks{0};
std::once_flag g_lacksRead;

unsigned Lacks()
{
    std::call_once(g_lacksRead, [] {
        const QByteArray names = qgetenv("QUV_TEST_FS_LACKS");
        unsigned lacks = 0;
        for (const QByteArray& name : names.split(',')) {
            const QByteArray word = name.trimmed();
            if (word == "links")
                lacks |= fslacks::kHardLinks;
            else if (word == "unnamed")
                lacks |= fslacks::kUnnamedFiles;
            else if (word == "swaps")
                lacks |= fslacks::kRenameFlags;
            else if (word == "all")
                lacks |= fslacks::kAll;
        }
        g_lacks = lacks;
    });
    return g_lacks;
}

// The calls the seam can refuse, failing as FAT, exFAT and FUSE folders fail them.
int LinkAt(int fromDir, const char* from, const char* to, int flags)
{
    if (Lacks() & fslacks::kHardLinks) {
        errno = EPERM;
        return -1;
    }
    return ::linkat(fromDir, from, AT_FDCWD, to, flags);
}

int OpenUnnamed(const char* dir)
{
    if (Lacks() & fslacks::kUnnamedFiles) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // The mode 0666 is reduced by the umask, as for any new file.
    return ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

int RenameWith(const char* from, const char* to, unsigned flags)
{
    if (Lacks() & fslacks::kRenameFlags) {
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

QByteArray DescriptorPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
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
    if (::fchmod(fd, old.st_mode & 07777) != 0 || ::fstat(fd, &now) != 0)
        return errno;
    // The system may drop a bit silently (the set-group bit for one outside the group).
    if ((now.st_mode & 07777) != (old.st_mode & 07777) || now.st_uid != old.st_uid || now.st_gid != old.st_gid)
        return EPERM;
    return 0;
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
    Lacks(); // the environment's word, read once, is overridden
    g_lacks = lacks;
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
    // Only a missing file is made anew. Anything else that stops the look (a loop of links, which
    // leaves the target at the path itself, a file in the place of a folder) would have the rename
    // put a file over whatever stands there.
    if (!exists && errno != ENOENT)
        return errno;
    // A folder, a named pipe, a device or a socket is never replaced.
    if (exists && !S_ISREG(st.st_mode))
        return NotRegular(st.st_mode);
    if (exists) {
        // A file without any write permission stays read-only even for a user the system lets
        // write it; otherwise the system says whether, and why not (EACCES, EROFS...).
        if ((st.st_mode & 0222) == 0)
            return EACCES;
        if (::access(target_.constData(), W_OK) != 0)
            return errno;
    }
    if (const int err = OpenTemp())
        return err;
    // The new file is the old one's: owner, group, mode, ACL and other attributes. Where it cannot
    // be (another user's file saved by a member of its group), the bytes go into the old file itself.
    inPlace_ = exists && GiveIdentity(fd_, target_) != 0;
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
    if (const int err = OpenTemp())
        return err;
    ::fchmod(fd_, mode & 07777);
    return 0;
}

int AtomicFile::OpenNamedTemp()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = TempName(target_);
        fd_ = ::open(temp_.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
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

int AtomicFile::OpenTemp()
{
    fd_ = OpenUnnamed(dir_.constData());
    if (fd_ >= 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS)
        return errno;
    return OpenNamedTemp();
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
        QByteArray name = TempName(target_);
        if (LinkAt(AT_FDCWD, procPath.constData(), name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            temp_ = std::move(name);
            return 0;
        }
        if (errno == EEXIST)
            continue;
        if (!Unsupported(errno) && errno != ENOENT)
            return errno;
        // A file system without links: the content and the identity go to a named file.
        const int unnamed = fd_;
        fd_ = -1;
        int err = OpenNamedTemp();
        if (!err)
            err = CopyContent(unnamed, fd_);
        if (!err)
            err = GiveIdentity(fd_, procPath);
        if (!err && durability_ == Durability::Disk && ::fdatasync(fd_) != 0)
            err = errno;
        ::close(unnamed);
        return err;
    }
    return EEXIST;
}

int AtomicFile::PlaceNew()
{
    if (RenameWith(temp_.constData(), target_.constData(), RENAME_NOREPLACE) == 0) {
        temp_.clear();
        return 0;
    }
    if (!Unsupported(errno))
        return errno;
    if (LinkAt(AT_FDCWD, temp_.constData(), target_.constData(), 0) == 0)
        return 0; // the temporary name goes
    if (!Unsupported(errno))
        return errno;
    // Neither: the name is taken with an empty file of this writer's own, which the rename then
    // replaces. Another program's file that took the name meanwhile is left alone.
    const int holder = ::open(target_.constData(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (holder < 0)
        return errno;
    struct stat own {};
    const int statErr = ::fstat(holder, &own) == 0 ? 0 : errno;
    ::close(holder);
    const auto stillOwn = [&] {
        struct stat st {};
        return ::lstat(target_.constData(), &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino
               && st.st_size == 0;
    };
    int err = statErr;
    if (!err && !stillOwn())
        err = EEXIST;
    if (!err && ::rename(temp_.constData(), target_.constData()) == 0) {
        temp_.clear();
        return 0;
    }
    if (!err)
        err = errno;
    if (stillOwn())
        ::unlink(target_.constData());
    return err;
}

int AtomicFile::ReplaceExisting()
{
    // Swapped with the target in one step, which fails where the target is gone; the old entry then
    // has the temporary name, and goes with it unless it is no regular file: a folder or a pipe that
    // took the file's place meanwhile is swapped back.
    if (RenameWith(temp_.constData(), target_.constData(), RENAME_EXCHANGE) == 0) {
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
    if (::rename(temp_.constData(), target_.constData()) != 0)
        return errno;
    temp_.clear();
    return 0;
}

int AtomicFile::WriteInPlace()
{
    const int file = ::open(target_.constData(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return errno;
    struct stat st {};
    int err = ::fstat(file, &st) == 0 ? 0 : errno;
    if (!err && !S_ISREG(st.st_mode))
        err = NotRegular(st.st_mode);
    if (!err) {
        // From here on the file may hold part of the new content: the whole of it stays in the copy
        // until the file holds it too.
        touched_ = true;
        err = CopyContent(fd_, file);
        if (!err && durability_ == Durability::Disk && ::fdatasync(file) != 0)
            err = errno;
    }
    if (::close(file) != 0 && !err)
        err = errno;
    return err;
}

int AtomicFile::Finish(QByteArrayView bytes, Place place)
{
    if (fd_ < 0)
        return EBADF;
    int err = Write(bytes);
    if (!err && durability_ == Durability::Disk && ::fdatasync(fd_) != 0)
        err = errno;
    if (!err && temp_.isEmpty())
        err = LinkTemp();
    // A new file never goes into one that stands: CommitNew refuses it below.
    if (!err && inPlace_ && place != Place::New) {
        err = WriteInPlace();
        // The file gone meanwhile: a replace makes it anew, a rewrite does not.
        if (err == ENOENT && place == Place::Replace && !touched_) {
            inPlace_ = false;
            err = 0;
        }
        if (!err && inPlace_) {
            ::close(fd_);
            fd_ = -1;
            ::unlink(temp_.constData());
            temp_.clear();
            return 0;
        }
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (err && touched_) {
        // A write into the file cut short: the copy holds the new content whole, and stays.
        kept_ = temp_;
        temp_.clear();
    }
    if (!err) {
        switch (place) {
        case Place::Replace:
            if (const int refused = Irreplaceable(target_, replacing_))
                err = refused;
            else if (::rename(temp_.constData(), target_.constData()) == 0)
                temp_.clear();
            else
                err = errno;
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
