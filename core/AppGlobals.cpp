#include "core/AppGlobals.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <system_error>
#include <unistd.h>

QString g_strAppDir;
std::atomic<bool> g_bAppExiting{false};

namespace {

QString WithoutTrailingSlash(const QString& dir)
{
    QString d = QDir::cleanPath(dir);
    while (d.size() > 1 && d.endsWith(QLatin1Char('/')))
        d.chop(1);
    return d;
}

bool IsWritableDir(const QString& dir)
{
    const QByteArray path = QFile::encodeName(dir);
    return QFileInfo(dir).isDir() && ::access(path.constData(), W_OK | X_OK) == 0;
}

// First start of a per-user copy: copies the installed folder's contents into it.
void SeedFrom(const QString& from, const QString& to)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(QFile::encodeName(to).toStdString()), ec);
    fs::copy(fs::path(QFile::encodeName(from).toStdString()), fs::path(QFile::encodeName(to).toStdString()),
             fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
}

} // namespace

QString ExecutableDir()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return QString();
    const QString exe = QFile::decodeName(QByteArray(buf, static_cast<int>(n)));
    return WithoutTrailingSlash(QFileInfo(exe).absolutePath());
}

QString ResolveAppDir(const QString& overrideDir, const QString& exeDir, const QString& dataHome)
{
    if (!overrideDir.isEmpty()) {
        const QString dir = WithoutTrailingSlash(QDir(overrideDir).absolutePath());
        QDir().mkpath(dir);
        return dir;
    }
    if (exeDir.isEmpty())
        return QString();
    if (IsWritableDir(exeDir))
        return WithoutTrailingSlash(exeDir);
    if (dataHome.isEmpty())
        return WithoutTrailingSlash(exeDir);
    const QString user = WithoutTrailingSlash(dataHome + QStringLiteral("/quv"));
    if (!QFileInfo::exists(user))
        SeedFrom(exeDir, user);
    return user;
}

QString InitAppDir()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome)) {
        const QString home = qEnvironmentVariable("HOME");
        dataHome = home.isEmpty() ? QString() : home + QStringLiteral("/.local/share");
    }
    g_strAppDir = ResolveAppDir(qEnvironmentVariable("QUV_APPDIR"), ExecutableDir(), dataHome);
    return g_strAppDir;
}
