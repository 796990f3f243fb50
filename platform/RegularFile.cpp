#include "platform/RegularFile.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString KindText(mode_t mode)
{
    QString kind;
    if (S_ISFIFO(mode))
        kind = QStringLiteral("命名管道");
    else if (S_ISDIR(mode))
        kind = QStringLiteral("文件夹");
    else if (S_ISCHR(mode) || S_ISBLK(mode))
        kind = QStringLiteral("设备");
    else if (S_ISSOCK(mode))
        kind = QStringLiteral("套接字");
    else
        kind = QStringLiteral("特殊文件");
    return QStringLiteral("不是普通文件,而是%1").arg(kind);
}

} // namespace

QString NonRegularFileText(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return QString();
    return KindText(st.st_mode);
}

bool OpenRegularFileForReading(const QString& path, QFile& file, QString* why)
{
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (path.isEmpty())
        return fail(SystemErrorText(ENOENT));
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return fail(SystemErrorText(errno));
    if (!S_ISREG(st.st_mode))
        return fail(KindText(st.st_mode));
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(SystemErrorText(errno));
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(SystemErrorText(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(KindText(st.st_mode));
    }
    // A regular file reads the same either way; the descriptor goes on in the usual blocking form.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    return true;
}
