#include "device/ResourcePackage.h"

#include "core/FolderEntries.h"
#include "core/FolderHelper.h"
#include "maker/Compress7z.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace {

const QString kLinkOutside = QStringLiteral("链接所指的不是项目内的文件");

// The project's entries of a folder in name order; false when it cannot be listed whole, with
// *failure naming the folder and why.
bool ListFolder(const QString& folder, QFileInfoList& entries, FileFailure* failure)
{
    std::error_code error;
    entries = ProjectFolderListing(folder, error);
    if (error && failure)
        *failure = {folder, SystemErrorText(error.value())};
    return !error;
}

bool CopyTree(const QString& source, const QString& target, const QString& canonicalBoundary, FileFailure* failure)
{
    // A folder that cannot be listed is not packed as an empty one.
    QFileInfoList entries;
    if (!ListFolder(source, entries, failure))
        return false;
    for (const QFileInfo& e : entries) {
        const QString to = target + QLatin1Char('/') + e.fileName();
        bool ok = false;
        FileFailure why;
        if (e.isSymLink()) {
            const QString real = e.canonicalFilePath(); // empty for a dangling link
            const QFileInfo realInfo(real);
            if (real.isEmpty())
                why = {e.filePath(), SystemErrorText(ENOENT)};
            else if (!realInfo.isFile() || canonicalBoundary.isEmpty() || !IsPathBelow(real, canonicalBoundary))
                why = {e.filePath(), kLinkOutside};
            else
                ok = CreateCopyAtomically(real, to, &why);
        } else if (e.isDir()) {
            if (::mkdir(QFile::encodeName(to).constData(), 0777) != 0) {
                why = {to, SystemErrorText(errno)};
            } else if (!CopyTree(e.filePath(), to, canonicalBoundary, failure)) {
                return false; // the failing entry inside is already named
            } else {
                ok = true;
            }
        } else if (e.isFile()) {
            ok = CreateCopyAtomically(e.filePath(), to, &why);
        } else {
            why = {e.filePath(), SystemErrorText(EINVAL)}; // a pipe, a device or a socket
        }
        if (!ok) {
            if (failure)
                *failure = why;
            return false;
        }
    }
    return true;
}

void Progress(const BuildReporter& reporter, int position) { reporter.Progress(position); }

} // namespace

bool CopyFolderTree(const QString& source, const QString& target, const QString& boundary, FileFailure* failure)
{
    if (failure)
        *failure = {};
    if (!QFileInfo(source).isDir())
        return true;
    const QString root = QFileInfo(boundary.isEmpty() ? source : boundary).canonicalFilePath();
    return CopyTree(source, target, root, failure);
}

bool BuildResourcePackage(const BuildFolders& folders, const BuildReporter& reporter, ResourcePackageUse use)
{
    const bool forCompile = use == ResourcePackageUse::Compile;
    const QString compileDir = folders.compileDir;
    const QString archive = folders.buildDir + QStringLiteral("/tap.rc");
    // Whatever happens below, no package of an earlier run may pass for this one.
    QFile::remove(archive);
    if (!QFileInfo(compileDir + QStringLiteral("/rx.lua")).isFile()) {
        reporter.Line(QStringLiteral(">生成安卓失败,没有找到tis中间文件"), true);
        Progress(reporter, 0);
        return false;
    }
    reporter.Line(QStringLiteral(">开始生成安卓项目..."));
    Progress(reporter, -1);
    Progress(reporter, 10);
    reporter.Line(QStringLiteral(">开始打包附件..."));
    Progress(reporter, 20);
    if (forCompile)
        reporter.Line(QStringLiteral(">打包源文件"));

    QStringList files;
    if (folders.language == 0)
        files << folders.sourceDir + QStringLiteral("/main.twin");

    // The project folder holds the source folder; links may point anywhere inside it.
    const QString projectDir = QFileInfo(folders.sourceDir).absolutePath();
    FileFailure failure;
    if (!CopyFolderTree(folders.sourceDir + QStringLiteral("/资源"), compileDir, projectDir, &failure)) {
        reporter.Line(QStringLiteral(">编译资源文件出错,请检查是否有文件正在使用: ") + failure.Text(), true);
        Progress(reporter, 0);
        return false;
    }
    reporter.Line(QStringLiteral(">打包资源文件"));
    QFileInfoList entries;
    if (!ListFolder(compileDir, entries, &failure)) {
        reporter.Line(QStringLiteral(">编译资源文件出错,请检查是否有文件正在使用: ") + failure.Text(), true);
        Progress(reporter, 0);
        return false;
    }
    for (const QFileInfo& e : entries) {
        if (!e.isDir() && e.fileName() != QLatin1String("main.twin"))
            files << e.filePath();
    }
    reporter.Line(QStringLiteral(">附件打包完成"));
    Progress(reporter, 40);

    QString error;
    if (!Pack7z(archive, files, &error)) {
        QFile::remove(archive);
        reporter.Line(QStringLiteral(">错误:打包tap.rc失败: %1").arg(error), true);
        Progress(reporter, 0);
        return false;
    }
    if (!forCompile)
        return true; // the package build uploads the compile folder's files before it empties it
    DeleteFolderTree(compileDir, false);
    Progress(reporter, 70);
    Progress(reporter, 100);
    Progress(reporter, 0);
    return true;
}

CleanResult CleanOutputs(const BuildFolders& folders, const BuildReporter& reporter)
{
    const QFileInfo compile(folders.compileDir);
    if (folders.compileDir.isEmpty())
        return CleanResult::NoProject;
    const auto failed = [&](const FileFailure& failure) {
        reporter.Line(QStringLiteral(">清理失败: ") + failure.Text(), true);
        return CleanResult::Failed;
    };
    // The compile and build folders are the project's own: where either leads out of the project
    // folder (a link), nothing is deleted or written there, and every step that cleans first stops.
    const QString projectFolder = folders.sourceDir.isEmpty() ? QString() : QFileInfo(folders.sourceDir).absolutePath();
    for (const QString& folder : {folders.compileDir, folders.buildDir}) {
        QString reaches;
        if (!projectFolder.isEmpty() && !folder.isEmpty() && !WriteStaysInside(folder, projectFolder, &reaches)) {
            reporter.Clear();
            return failed({folder, OutsideFolderText(reaches, projectFolder)});
        }
    }
    // No compile folder yet: nothing to clean. Anything else standing where it belongs is reported
    // below.
    if (!compile.exists() && !compile.isSymLink())
        return CleanResult::NoProject;
    reporter.Clear();
    reporter.Line(QStringLiteral(">清理开始..."));
    FileFailure failure;
    if (!DeleteFolderTree(folders.compileDir, false, &failure))
        return failed(failure);
    const std::pair<QString, QString> products[] = {
        {folders.projectName + QStringLiteral(".exe"), QStringLiteral(">成功清理生成EXE!")},
        {QStringLiteral("intermediate.tis"), QStringLiteral(">成功清理临时中间文件!")},
        {QStringLiteral("QD.lc"), QStringLiteral(">成功清理临时资源文件!")},
        {QStringLiteral("tap.rc"), QStringLiteral(">成功清理TAP文件!")},
    };
    for (const auto& [name, row] : products) {
        const QString path = folders.buildDir + QLatin1Char('/') + name;
        if (folders.buildDir.isEmpty() || !QFileInfo::exists(path))
            continue;
        // A product left behind would pass for one of the next build.
        if (::remove(QFile::encodeName(path).constData()) != 0)
            return failed({path, SystemErrorText(errno)});
        reporter.Line(row);
    }
    reporter.Line(QStringLiteral(">清理完毕"));
    return CleanResult::Cleaned;
}
