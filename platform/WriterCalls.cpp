#include "platform/WriterCalls.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the file system lacks, as the test seam says (see SetFileSystemLacksForTest).
std::atomic<unsigned> g_lacks{0};

std::atomic<WriterStepHook> g_stepHook{nullptr};

std::atomic<FolderFlushHook> g_flushHook{nullptr};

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

int OpenUnnamed(const char* folder, unsigned mode)
{
    if (g_lacks & fslacks::kUnnamedFiles) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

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

} // namespace writer
