#include "device/PluginManager.h"

#include "core/FolderEntries.h"
#include "core/ProcessHelper.h"
#include "core/FolderHelper.h"
#include "maker/ArchiveExtract.h"
#include "maker/Compress7z.h"
#include "online/VerMng.h"
#include "platform/Failure.h"
#include "platform/AtomicFile.h"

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

// Every file and folder below `folder` (the file writer's leftovers aside), folders before what
// they hold, each under its path below `folder`. False (with the reason) where a folder cannot be
// listed or an entry is neither a file nor a folder (a link, a pipe).
bool ListTree(const QString& folder, QList<PackEntry>* entries, QString* error)
{
    std::vector<std::pair<std::filesystem::path, QString>> folders{{ToFsPath(folder), QString()}};
    for (size_t i = 0; i < folders.size(); ++i) {
        const auto [dir, prefix] = folders[i];
        std::error_code ec;
        const auto listed = ProjectFolderEntries(dir, ec);
        if (ec)
            return Fail(error, QStringLiteral("cannot list %1: %2").arg(FromFsPath(dir), SystemErrorText(ec.value())));
        for (const std::filesystem::directory_entry& entry : listed) {
            const QString path = FromFsPath(entry.path());
            const QString name = prefix + FromFsPath(entry.path().filename());
            const std::filesystem::file_status status = entry.symlink_status(ec);
            if (ec)
                return Fail(error, QStringLiteral("cannot read %1: %2").arg(path, SystemErrorText(ec.value())));
            if (std::filesystem::is_directory(status)) {
                entries->append({path, name, true});
                folders.emplace_back(entry.path(), name + u'/');
            } else if (std::filesystem::is_regular_file(status)) {
                entries->append({path, name});
            } else {
                return Fail(error, QStringLiteral("%1 is %2, which a backup cannot keep")
                                       .arg(path, std::filesystem::is_symlink(status) ? "a link" : "neither a file nor a folder"));
            }
        }
    }
    return true;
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

bool BackupLibrary(const QString& appDir, const QString& libraryDir, QString* archive, QString* error)
{
    const QFileInfo library(libraryDir);
    if (!library.exists())
        return true; // nothing installed yet
    if (!library.isDir())
        return Fail(error, QStringLiteral("%1 is not a folder").arg(libraryDir));
    QList<PackEntry> entries;
    if (!ListTree(libraryDir, &entries, error))
        return false;
    if (entries.isEmpty())
        return true;
    const QString bakDir = appDir + QStringLiteral("/pluginbak");
    std::error_code ec;
    if (std::filesystem::create_directories(ToFsPath(bakDir), ec); ec)
        return Fail(error, QStringLiteral("cannot create %1: %2").arg(bakDir, SystemErrorText(ec.value())));
    const QString path = QStringLiteral("%1/%2.rar").arg(bakDir, BackupStamp());
    if (!Pack7zEntries(path, entries, error))
        return false;
    QString why;
    if (!ArchiveHoldsEntries(path, entries, &why)) {
        QFile::remove(path);
        return Fail(error, QStringLiteral("the backup does not hold the library: %1").arg(why));
    }
    if (archive)
        *archive = path;
    return true;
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
        if (old.isEmpty()) {
            QDir(staged).removeRecursively();
            return Fail(error, QStringLiteral("cannot create a folder beside %1").arg(libraryDir));
        }
        // The old library replaces the empty folder just made (a rename may replace an empty folder).
        if (std::filesystem::rename(ToFsPath(libraryDir), ToFsPath(old), ec); ec) {
            QDir(old).removeRecursively();
            QDir(staged).removeRecursively();
            return Fail(error, QStringLiteral("cannot move %1 aside: %2").arg(libraryDir, SystemErrorText(ec.value())));
        }
    }
    if (std::filesystem::rename(ToFsPath(staged), ToFsPath(libraryDir), ec); ec) {
        QString why = QStringLiteral("cannot put the new library in place: %1").arg(SystemErrorText(ec.value()));
        if (!old.isEmpty() && (std::filesystem::rename(ToFsPath(old), ToFsPath(libraryDir), ec), ec))
            why += QStringLiteral("; the old library stays in %1 (%2)").arg(old, SystemErrorText(ec.value()));
        QDir(staged).removeRecursively();
        return Fail(error, why);
    }
    if (!old.isEmpty())
        QDir(old).removeRecursively();
    return true;
}
