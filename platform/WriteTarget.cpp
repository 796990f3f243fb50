#include "platform/WriteTarget.h"

#include "platform/WriterCalls.h"

#include <QFile>
#include <QScopeGuard>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace writer {
namespace {

// The text of the link at `path` (from the folder open at `base`).
int LinkText(int base, const QByteArray& path, QByteArray* text)
{
    QByteArray buffer(PATH_MAX, '\0');
    const ssize_t size = ::readlinkat(base, path.constData(), buffer.data(), static_cast<size_t>(buffer.size()));
    if (size < 0)
        return errno;
    if (size >= buffer.size())
        return ENAMETOOLONG;
    buffer.truncate(size);
    *text = std::move(buffer);
    return 0;
}

// The real path of what the descriptor holds open, which `spelled` reached: the system's real path of
// `spelled`, which must be the same file (device and inode), or the path changed meanwhile (EAGAIN).
// No /proc is needed, as in a sandbox or a chroot.
int RealPathOf(int fd, const QByteArray& spelled, QByteArray* real)
{
    char* resolved = ::realpath(spelled.constData(), nullptr);
    if (!resolved)
        return errno;
    const QByteArray path(resolved);
    std::free(resolved);
    struct stat opened {};
    struct stat found {};
    if (::fstat(fd, &opened) != 0 || ::stat(path.constData(), &found) != 0)
        return errno;
    if (opened.st_dev != found.st_dev || opened.st_ino != found.st_ino)
        return EAGAIN;
    *real = path;
    return 0;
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

} // namespace

QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray NameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

namespace {

// One look, which fails with EAGAIN where the path changed while it looked.
int FindOnce(QByteArray path, QByteArray* target, QByteArray* failedFolder)
{
    std::vector<int> held;
    const auto closeHeld = qScopeGuard([&held] {
        for (const int fd : held)
            ::close(fd);
    });
    // A relative path starts from the folder open at `base`, whose real path is `baseReal` (the
    // folder a dangling link lies in), or from the current folder.
    int base = AT_FDCWD;
    QByteArray baseReal;
    const auto spelled = [&](const QByteArray& p) { return base == AT_FDCWD || p.startsWith('/') ? p : baseReal + '/' + p; };
    // The real path of the folder that `folder` names.
    const auto realFolder = [&](const QByteArray& folder, QByteArray* real, int* fd) {
        *fd = ::openat(base, folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (*fd < 0)
            return errno;
        held.push_back(*fd);
        return RealPathOf(*fd, spelled(folder), real);
    };
    QByteArray named = path; // as the path or the last link names it
    // The system follows at most 40 links while it looks a path up.
    for (int links = 0;; ++links) {
        const auto fail = [&](int error) {
            if (failedFolder)
                *failedFolder = FolderOf(named);
            return error;
        };
        const int fd = ::openat(base, path.constData(), O_PATH | O_CLOEXEC);
        if (fd >= 0) {
            const int err = RealPathOf(fd, spelled(path), target);
            ::close(fd);
            return err ? fail(err) : 0;
        }
        // Where the system refuses a link on the way it says so (ELOOP, EACCES): only ENOENT means
        // that it would follow every link and finds nothing at the end, or no folder on the way.
        if (errno != ENOENT)
            return fail(errno);
        Step(WriterStep::NothingFound);
        struct stat st {};
        if (::fstatat(base, path.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return fail(errno);
            // Nothing at the end: the file is made by that name in the real folder, which must stand.
            QByteArray real;
            int folder = -1;
            if (const int err = realFolder(FolderOf(path), &real, &folder))
                return fail(err);
            const QByteArray name = NameOf(path);
            *target = real == "/" ? "/" + name : real + '/' + name;
            return 0;
        }
        // A dangling link. Whatever else stands there the system would have opened above: it was
        // made since, and the path is looked at again.
        if (!S_ISLNK(st.st_mode))
            return fail(EAGAIN);
        if (links == 40)
            return fail(ELOOP);
        QByteArray text;
        if (const int err = LinkText(base, path, &text))
            return fail(err);
        if (text.startsWith('/')) {
            path = named = text;
            continue;
        }
        // A relative text starts from the folder the link lies in, held open.
        QByteArray real;
        int folder = -1;
        if (const int err = realFolder(FolderOf(path), &real, &folder))
            return fail(err);
        named = JoinToRealFolder(real, text);
        base = folder;
        baseReal = real;
        path = text;
    }
}

} // namespace

int FindWriteTarget(QByteArray path, QByteArray* target, QByteArray* failedFolder)
{
    if (path.isEmpty())
        return ENOENT;
    int err = EAGAIN;
    for (int attempt = 0; attempt < 3 && err == EAGAIN; ++attempt)
        err = FindOnce(path, target, failedFolder);
    return err;
}

} // namespace writer

WriteTarget FileWriteTarget(const QString& path)
{
    WriteTarget result;
    QByteArray target;
    QByteArray folder;
    result.error = writer::FindWriteTarget(QFile::encodeName(path), &target, &folder);
    if (result.error)
        result.folder = QFile::decodeName(folder);
    else
        result.path = QFile::decodeName(target);
    return result;
}
