#include "platform/WriteTarget.h"

#include <QFile>
#include <QScopeGuard>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace writer {
namespace {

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

int FindWriteTarget(QByteArray path, QByteArray* target, QByteArray* failedFolder)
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
