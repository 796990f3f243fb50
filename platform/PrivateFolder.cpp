#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The user's cache folder: $XDG_CACHE_HOME, else .cache in the home folder ($HOME, else the user's
// entry in the system's list of users). A path that is not absolute names none (the XDG rules ignore
// it): empty where no folder is named.
QString CacheFolder()
{
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.startsWith(QLatin1Char('/')))
        return cache;
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) {
        std::vector<char> buffer(16384);
        passwd entry {};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
            home = QFile::decodeName(found->pw_dir);
    }
    if (!home.startsWith(QLatin1Char('/')))
        return QString();
    return home + QStringLiteral("/.cache");
}

// Makes the folder with mode 0700 where it is missing; 0 where a real folder of this user's stands
// there then, with mode 0700.
int MakeOwnFolder(const QByteArray& folder)
{
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    if (st.st_uid != ::getuid())
        return EACCES;
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.constData(), 0700) != 0)
        return errno;
    return 0;
}

// The folder that holds a private folder: made where it is missing and `make` asks for it (its own
// missing parents as any folder is made); one that stands must be this user's or root's, and keep
// others from taking away what stands in it.
int CheckParent(const QString& parent, bool make)
{
    const QByteArray path = QFile::encodeName(parent);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        if (errno != ENOENT || !make)
            return errno;
        QDir().mkpath(QFileInfo(parent).path());
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (::stat(path.constData(), &st) != 0)
            return errno;
    }
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    if (st.st_uid != ::getuid() && st.st_uid != 0)
        return EACCES;
    if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0)
        return EACCES;
    return 0;
}

int MakePrivateFolderIn(const QString& parent, const QString& name, bool makeParent)
{
    if (const int err = CheckParent(parent, makeParent))
        return err;
    return MakeOwnFolder(QFile::encodeName(parent + QLatin1Char('/') + name));
}

} // namespace

int MakePrivateFolder()
{
    if (CacheFolder().isEmpty())
        return ENOENT;
    return MakePrivateFolderIn(CacheFolder(), QStringLiteral("quv"), true);
}

QString PrivateFolderPath()
{
    const QString cache = CacheFolder();
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/quv");
}

QString PrivateFolderErrorText(int error)
{
    const QString folder = PrivateFolderPath();
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    if (folder.isEmpty())
        return QStringLiteral("%1 (没有私有文件夹: XDG_CACHE_HOME 和 HOME 都不是绝对路径)").arg(reason);
    return QStringLiteral("%1 (私有文件夹 %2)").arg(reason, folder);
}

QString HandOffFolder(QString* why)
{
    const int error = MakePrivateFolder();
    if (error == 0)
        return PrivateFolderPath();
    if (why)
        *why = PrivateFolderErrorText(error);
    return {};
}

QString PrivateFolderIn(const QString& parent, const QString& name)
{
    return MakePrivateFolderIn(parent, name, false) == 0 ? parent + QLatin1Char('/') + name : QString();
}
