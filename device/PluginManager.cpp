#include "device/PluginManager.h"

#include "core/FolderEntries.h"
#include "core/ProcessHelper.h"
#include "core/FolderHelper.h"
#include "maker/ArchiveExtract.h"
#include "maker/Compress7z.h"
#include "online/VerMng.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// A new, empty folder beside `folder` whose name starts with `prefix`; empty on failure (with the
// reason in *why when given).
QString FolderBeside(const QString& folder, const QString& prefix, QString* why = nullptr)
{
    QTemporaryDir dir(QFileInfo(folder).absolutePath() + u'/' + prefix + QStringLiteral("XXXXXX"));
    if (!dir.isValid()) {
        if (why)
            *why = dir.errorString();
        return QString();
    }
    dir.setAutoRemove(false);
    return dir.path();
}

// Runs the unpacker on the package and reads its report.
ArchiveOutcome Unpack(const QString& unpacker, const QString& package, const QString& folder, const std::stop_token& stop)
{
    ToolOptions how;
    how.timeoutMs = kMostUnpackSeconds * 1000;
    how.limit = kMostReportBytes + 1; // more than a report may hold is no report
    how.nullInput = true;
    how.stop = stop;
    CaptureResult run;
    const QByteArray report = RunTool(unpacker, {package, folder}, how, &run);
    if (!run.started)
        return ArchiveOutcome::Of(ArchiveOutcome::kFailed,
                       QStringLiteral("cannot run %1: %2").arg(unpacker, QString::fromLocal8Bit(std::strerror(run.startError))));
    if (run.stopped)
        return ArchiveOutcome::Of(ArchiveOutcome::kStopped, QStringLiteral("the extraction was stopped"));
    if (run.timedOut || run.exitCode == 128 + SIGXCPU)
        return ArchiveOutcome::Of(ArchiveOutcome::kOverTime,
                       QStringLiteral("the extraction took more than %1 seconds").arg(kMostUnpackSeconds), kMostUnpackSeconds);
    const std::optional<ArchiveOutcome> reported = ParseArchiveReport(report);
    if (reported && reported->Ok() == (run.exitCode == 0))
        return *reported;
    if (run.exitCode > 128)
        return ArchiveOutcome::Of(ArchiveOutcome::kFailed, QStringLiteral("%1 ended on signal %2 (%3) without a report")
                                                    .arg(unpacker, QString::number(run.exitCode - 128),
                                                         QString::fromLocal8Bit(::strsignal(run.exitCode - 128))));
    return ArchiveOutcome::Of(ArchiveOutcome::kFailed,
                   QStringLiteral("%1 ended with code %2 without a report").arg(unpacker, QString::number(run.exitCode)));
}

bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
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

QString PackageUnpacker(const QString& appDir)
{
    for (const QString& folder : {appDir, QCoreApplication::applicationDirPath()}) {
        const QFileInfo program(folder + QStringLiteral("/quv-unpack"));
        if (!folder.isEmpty() && program.isFile() && program.isExecutable())
            return program.absoluteFilePath();
    }
    return QString();
}

StagedPackage StagePluginPackage(const QString& package, const QString& libraryDir, const QString& unpacker,
                                 const std::stop_token& stop)
{
    StagedPackage staged;
    QString why;
    staged.folder = FolderBeside(libraryDir, QStringLiteral(".plugin-new-"), &why);
    if (staged.folder.isEmpty()) {
        staged.outcome = ArchiveOutcome::Of(ArchiveOutcome::kNotWritten, QStringLiteral("cannot create a folder beside %1: %2").arg(libraryDir, why));
        return staged;
    }
    staged.outcome = Unpack(unpacker, package, staged.folder, stop);
    if (!staged.outcome.Ok()) {
        QDir(staged.folder).removeRecursively();
        staged.folder.clear();
    }
    return staged;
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
