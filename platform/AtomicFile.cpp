#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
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

// A fresh name beside the target: target.XXXXXX with six random letters and digits.
QByteArray TempName(const QByteArray& target)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 rng{std::random_device{}()};
    QByteArray name = target + '.';
    for (int i = 0; i < 6; ++i)
        name += kChars[rng() % (sizeof(kChars) - 1)];
    return name;
}

} // namespace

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
    if (exists && S_ISREG(st.st_mode)) {
        // A file without any write permission stays read-only even for a user the system lets
        // write it; otherwise the system says whether, and why not (EACCES, EROFS...).
        if ((st.st_mode & 0222) == 0)
            return EACCES;
        if (::access(target_.constData(), W_OK) != 0)
            return errno;
    }
    if (const int err = OpenTemp())
        return err;
    if (exists)
        ::fchmod(fd_, st.st_mode & 07777);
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
    if (const int err = OpenTemp())
        return err;
    ::fchmod(fd_, mode & 07777);
    return 0;
}

int AtomicFile::OpenTemp()
{
    // The mode 0666 is reduced by the umask, as for any new file.
    fd_ = ::open(dir_.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            temp_ = TempName(target_);
            fd_ = ::open(temp_.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) {
                temp_.clear();
                return errno;
            }
        }
        if (fd_ < 0) {
            temp_.clear();
            return EEXIST;
        }
    }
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
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = TempName(target_);
        if (::linkat(AT_FDCWD, procPath, AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            temp_ = std::move(name);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int AtomicFile::ReplaceExisting()
{
    // Swapped with the target in one step, which fails where the target is gone; the old file then
    // has the temporary name, and goes with it.
    if (::renameat2(AT_FDCWD, temp_.constData(), AT_FDCWD, target_.constData(), RENAME_EXCHANGE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // A file system without the swap: the look just before the rename narrows the gap to nothing a
    // person can hit.
    struct stat st {};
    if (::lstat(target_.constData(), &st) != 0)
        return errno;
    return ::rename(temp_.constData(), target_.constData()) == 0 ? 0 : errno;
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
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err) {
        switch (place) {
        case Place::Replace:
            if (::rename(temp_.constData(), target_.constData()) == 0)
                temp_.clear();
            else
                err = errno;
            break;
        case Place::New:
            if (::link(temp_.constData(), target_.constData()) != 0)
                err = errno;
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

int WriteFileAtomically(const QString& path, QByteArrayView bytes, Durability durability)
{
    AtomicFile file(path, durability);
    if (const int err = file.Open())
        return err;
    return file.Commit(bytes);
}

int RewriteFileAtomically(const QString& path, QByteArrayView bytes)
{
    AtomicFile file(path);
    if (const int err = file.Open())
        return err;
    return file.CommitExisting(bytes);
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

QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
