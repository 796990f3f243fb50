#include "platform/WriterTemp.h"

#include "platform/FileIdentity.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// What the file system lacks, as the test seam says (see SetFileSystemLacksForTest).
std::atomic<unsigned> g_lacks{0};

std::atomic<WriterStepHook> g_stepHook{nullptr};

std::atomic<FolderFlushHook> g_flushHook{nullptr};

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

int OpenUnnamed(const char* folder, unsigned mode)
{
    if (g_lacks & fslacks::kUnnamedFiles) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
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

void SetFolderFlushHookForTest(FolderFlushHook hook)
{
    g_flushHook = hook;
}

namespace writer {

void Step(WriterStep step)
{
    if (const WriterStepHook hook = g_stepHook)
        hook(step);
}

int LinkAt(const char* from, const char* to, int flags)
{
    if (g_lacks & fslacks::kHardLinks) {
        errno = EPERM;
        return -1;
    }
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to, flags);
}

int RenameWith(const char* from, const char* to, unsigned flags)
{
    if (g_lacks & fslacks::kRenameFlags) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

bool Unsupported(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

int NotRegular(unsigned mode)
{
    return S_ISDIR(mode) ? EISDIR : kNotRegularFile;
}

int FlushFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES ? 0 : errno;
    if (const FolderFlushHook hook = g_flushHook)
        hook(folder);
    const int err = ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
    ::close(fd);
    return err;
}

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
