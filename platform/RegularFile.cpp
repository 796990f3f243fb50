#include "platform/RegularFile.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QImageReader>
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

QString WriteFailureReason(const QString& path, const WriteResult& result)
{
    const QString what = NonRegularFileText(path);
    return (what.isEmpty() ? result.SystemErrorText() : what) + KeptCopyLine(result.KeptCopy());
}

QString WithNonRegularReason(const QString& message, const QString& path)
{
    const QString other = NonRegularFileText(path);
    return other.isEmpty() ? message : QStringLiteral("%1\n%2\n%3").arg(message, path, other);
}

bool OpenRegularFileForReading(const QString& path, QFile& file, QString* why, int* error)
{
    auto fail = [why, error](int number, const QString& text) {
        if (why)
            *why = text;
        if (error)
            *error = number;
        return false;
    };
    auto systemFail = [&fail](int number) { return fail(number, SystemErrorText(number)); };
    if (path.isEmpty())
        return systemFail(ENOENT);
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return systemFail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(0, KindText(st.st_mode));
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return systemFail(errno);
    if (::fstat(fd, &st) != 0) {
        const int number = errno;
        ::close(fd);
        return systemFail(number);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(0, KindText(st.st_mode));
    }
    // A regular file reads the same either way; the descriptor goes on in the usual blocking form.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(EIO, file.errorString());
    }
    return true;
}

bool ReadRegularFile(const QString& path, QByteArray& bytes, QString* why, int* error)
{
    bytes.clear();
    QFile file;
    if (!OpenRegularFileForReading(path, file, why, error))
        return false;
    bytes = file.readAll();
    if (file.error() == QFileDevice::NoError)
        return true;
    if (why)
        *why = file.errorString();
    if (error)
        *error = EIO;
    bytes.clear();
    return false;
}

bool RegularFileHolds(const QString& path, const QByteArray& bytes)
{
    QFile file;
    if (!OpenRegularFileForReading(path, file) || file.size() != bytes.size())
        return false;
    const QByteArray now = file.readAll();
    return file.error() == QFileDevice::NoError && now == bytes;
}

QImage ReadPictureFile(const QString& path, const char* format)
{
    QFile file;
    if (!OpenRegularFileForReading(path, file))
        return QImage();
    QImageReader reader(&file, format);
    return reader.read();
}
