#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file a path names, through any links; the path itself when it names no link or a dangling one.
QString ResolvedTarget(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString target = info.canonicalFilePath();
    return target.isEmpty() ? path : target;
}

} // namespace

AtomicFile::AtomicFile(const QString& path, Durability durability)
    : target_(QFile::encodeName(ResolvedTarget(path))), temp_(target_ + ".XXXXXX"), durability_(durability)
{
}

AtomicFile::~AtomicFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temp_.constData());
    }
}

int AtomicFile::Open()
{
    if (target_.isEmpty())
        return ENOENT;
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0)
        return errno;
    struct stat st {};
    ::fchmod(fd_, ::stat(target_.constData(), &st) == 0 ? (st.st_mode & 07777) : 0644);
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

int AtomicFile::Commit(QByteArrayView bytes)
{
    if (fd_ < 0)
        return EBADF;
    int err = Write(bytes);
    if (!err && durability_ == Durability::Disk && ::fdatasync(fd_) != 0)
        err = errno;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::rename(temp_.constData(), target_.constData()) != 0)
        err = errno;
    if (err)
        ::unlink(temp_.constData());
    return err;
}

int WriteFileAtomically(const QString& path, QByteArrayView bytes, Durability durability)
{
    AtomicFile file(path, durability);
    if (const int err = file.Open())
        return err;
    return file.Commit(bytes);
}
