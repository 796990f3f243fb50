#include "platform/WriterTemp.h"

#include "platform/FileIdentity.h"
#include "platform/WriterCalls.h"

#include <QLatin1StringView>
#include <QString>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A fresh name in the folder, hidden, and told apart from any project file by IsWriterTempName.
QByteArray TempName(const QByteArray& folder)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 rng{std::random_device{}()};
    QByteArray name = folder + '/' + kWriterTempPrefix;
    for (int i = 0; i < kWriterTempRandom; ++i)
        name += kChars[rng() % (sizeof(kChars) - 1)];
    return name;
}

} // namespace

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

namespace writer {

WriterTemp::~WriterTemp()
{
    Drop();
}

WriterTemp::WriterTemp(WriterTemp&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::exchange(other.name_, {})), folder_(other.folder_)
{
}

WriterTemp& WriterTemp::operator=(WriterTemp&& other) noexcept
{
    if (this != &other) {
        Drop();
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::exchange(other.name_, {});
        folder_ = other.folder_;
    }
    return *this;
}

void WriterTemp::Drop()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!name_.isEmpty())
        ::unlink(name_.constData());
    name_.clear();
}

int WriterTemp::Create(const QByteArray& folder, unsigned mode)
{
    Drop();
    folder_ = folder;
    // The mode is reduced by the umask (or the folder's default ACL), as for any new file.
    fd_ = OpenUnnamed(folder.constData(), mode);
    if (fd_ >= 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS)
        return errno;
    return CreateNamed(folder, mode);
}

int WriterTemp::CreateNamed(const QByteArray& folder, unsigned mode)
{
    Drop();
    folder_ = folder;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = TempName(folder);
        fd_ = ::open(name.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            name_ = std::move(name);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int WriterTemp::GiveName(Durability durability)
{
    if (!name_.isEmpty())
        return 0;
    if (fd_ < 0)
        return EBADF;
    const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = TempName(folder_);
        if (LinkAt(procPath.constData(), name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            name_ = std::move(name);
            Step(WriterStep::TempNamed);
            return 0;
        }
        if (errno == EEXIST)
            continue;
        if (!Unsupported(errno) && errno != ENOENT)
            return errno;
        // A file system without links, or no /proc: the content and the identity go to a named file.
        WriterTemp named;
        int err = named.CreateNamed(folder_, 0600);
        if (!err)
            err = CopyContent(fd_, named.fd_);
        if (!err)
            err = GiveIdentityOf(named.fd_, fd_);
        if (!err)
            err = named.Flush(durability);
        if (err)
            return err;
        *this = std::move(named);
        Step(WriterStep::TempNamed);
        return 0;
    }
    return EEXIST;
}

int WriterTemp::Write(QByteArrayView bytes)
{
    if (fd_ < 0)
        return EBADF;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n >= 0)
            done += n;
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

int WriterTemp::Flush(Durability durability) const
{
    return durability == Durability::Disk && ::fdatasync(fd_) != 0 ? errno : 0;
}

int WriterTemp::Close()
{
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
}

QByteArray WriterTemp::Keep()
{
    Close();
    return std::exchange(name_, {});
}

void WriterTemp::NameGiven()
{
    name_.clear();
}

} // namespace writer
