#include "device/PluginManager.h"

#include "core/FolderEntries.h"
#include "core/FolderHelper.h"
#include "maker/ArchiveExtract.h"
#include "maker/Compress7z.h"
#include "online/VerMng.h"
#include "platform/Failure.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>
#include <system_error>

namespace {

// A new, empty folder beside `folder` whose name starts with `prefix`; empty on failure.
QString FolderBeside(const QString& folder, const QString& prefix)
{
    QTemporaryDir dir(QFileInfo(folder).absolutePath() + u'/' + prefix + QStringLiteral("XXXXXX"));
    if (!dir.isValid())
        return QString();
    dir.setAutoRemove(false);
    return dir.path();
}

} // namespace

QList<PluginFile> ListPluginFiles(const QString& folder)
{
    QList<PluginFile> files;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
        if (info.fileName().endsWith(QStringLiteral(".lua")))
            files.append({info.absoluteFilePath(), info.fileName()});
    return files;
}

bool PluginUpdateAvailable(const QString& installed, const QString& server)
{
    if (server.trimmed().isEmpty())
        return false; // the server named no version: nothing to offer
    return VersionBehind(installed, server);
}

bool SaveUsedPlugins(const QString& libraryDir, const QString& projectDir, const QStringList& shown,
                     const QStringList& used)
{
    if (!QFileInfo(projectDir).isDir() && !QDir().mkpath(projectDir))
        return false;
    bool ok = true;
    for (const QString& name : shown) {
        if (used.contains(name) || !name.endsWith(QStringLiteral(".lua")))
            continue;
        const QString path = projectDir + u'/' + name;
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
        ok = QFile::remove(path) && ok;
    }
    for (const QString& name : used) {
        const QString source = libraryDir + u'/' + name;
        if (!QFileInfo(source).isFile())
            continue; // only the project holds it: it stays as it is
        ok = CopyFileAtomically(source, projectDir + u'/' + name) && ok;
    }
    return ok;
}

QString BackupStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
}

bool BackupLibrary(const QString& appDir, const QString& libraryDir, QString* archive)
{
    const QString bakDir = appDir + QStringLiteral("/pluginbak");
    if (!QFileInfo(bakDir).isDir() && !QDir().mkpath(bakDir))
        return false;
    const QFileInfo library(libraryDir);
    if (!library.exists())
        return true; // nothing installed yet
    if (!library.isDir() || !library.isReadable())
        return false;
    QStringList files;
    for (const QFileInfo& info : QDir(libraryDir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
        files << info.absoluteFilePath();
    if (files.isEmpty())
        return true;
    const QString path = QStringLiteral("%1/%2.rar").arg(bakDir, BackupStamp());
    if (archive)
        *archive = path;
    return Pack7z(path, files);
}

bool StagePluginPackage(const QString& package, const QString& libraryDir, QString* staged, QString* error, qint64* tooLarge,
                        qint64* tooMany)
{
    if (tooLarge)
        *tooLarge = 0;
    if (tooMany)
        *tooMany = 0;
    const QString folder = FolderBeside(libraryDir, QStringLiteral(".plugin-new-"));
    if (folder.isEmpty())
        return Fail(error, QStringLiteral("cannot create a folder beside %1").arg(libraryDir));
    if (!ExtractArchiveSecurely(package, folder, nullptr, error, tooLarge, tooMany)) {
        QDir(folder).removeRecursively();
        return false;
    }
    *staged = folder;
    return true;
}

bool SwapInLibrary(const QString& libraryDir, const QString& staged, QString* error)
{
    // The new library gets the old one's permissions (the staging folder is private).
    const QFileDevice::Permissions mode = QFileInfo::exists(libraryDir) ? QFile::permissions(libraryDir)
                                          : QFileDevice::Permissions(0x7755);
    QFile::setPermissions(staged, mode);
    std::error_code ec;
    QString old;
    if (QFileInfo::exists(libraryDir)) {
        old = FolderBeside(libraryDir, QStringLiteral(".plugin-old-"));
        // The old library replaces the empty folder just made (a rename may replace an empty folder).
        if (old.isEmpty() || (std::filesystem::rename(ToFsPath(libraryDir), ToFsPath(old), ec), ec)) {
            if (!old.isEmpty())
                QDir(old).removeRecursively();
            QDir(staged).removeRecursively();
            return Fail(error, QStringLiteral("cannot move %1 aside").arg(libraryDir));
        }
    }
    std::filesystem::rename(ToFsPath(staged), ToFsPath(libraryDir), ec);
    if (ec) {
        if (!old.isEmpty())
            std::filesystem::rename(ToFsPath(old), ToFsPath(libraryDir), ec);
        QDir(staged).removeRecursively();
        return Fail(error, QStringLiteral("cannot put the new library in place"));
    }
    if (!old.isEmpty())
        QDir(old).removeRecursively();
    return true;
}
