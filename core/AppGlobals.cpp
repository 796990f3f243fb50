#include "core/AppGlobals.h"

#include "core/FolderEntries.h"
#include "core/FolderHelper.h"
#include "platform/Processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>
#include <unistd.h>

QString g_strAppDir;
std::atomic<bool> g_bAppExiting{false};
WorkerPtr g_pDevicePollThread;
WorkerPtr g_pAutoBackupThread;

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

} // namespace

// First start of a per-user copy: copies the installed folder's contents into it. The copy is made
// under a temporary name and renamed when complete, so a start that fails or is cut short half-way
// leaves no folder that later starts would take for a whole one; they copy again.
bool SeedAppDir(const QString& from, const QString& to)
{
    namespace fs = std::filesystem;
    const fs::path target = ToFsPath(to);
    fs::path staging = target;
    staging += ".seeding";
    std::error_code ec;
    fs::remove_all(staging, ec);
    ec.clear();
    fs::create_directories(staging, ec);
    // Each file goes through the atomic writer; a file that cannot be copied fails the whole copy.
    const bool copied = !ec && CopyFolder(from, FromFsPath(staging));
    if (copied)
        fs::rename(staging, target, ec);
    if (!copied || ec) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return false;
    }
    return true;
}

QString ExecutableDir()
{
    const QString exe = proc::ProcessExePath(::getpid());
    return exe.isEmpty() ? QString() : WithoutTrailingSlash(QFileInfo(exe).absolutePath());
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
    // Without a whole copy the installed folder is used as it is (settings and backups cannot be
    // written there); the next start tries the copy again.
    if (!QFileInfo::exists(user) && !SeedAppDir(exeDir, user))
        return WithoutTrailingSlash(exeDir);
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
