#include "device/ResourcePackage.h"

#include "core/FolderEntries.h"
#include "core/FolderHelper.h"
#include "maker/Compress7z.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The entries of a folder in name order; false when it cannot be listed whole.
bool ListFolder(const QString& folder, QFileInfoList& entries)
{
    std::error_code error;
    for (const std::filesystem::directory_entry& e : SortedFolderEntries(ToFsPath(folder), error))
        entries << QFileInfo(FromFsPath(e.path()));
    return !error;
}

bool CopyTree(const QString& source, const QString& target, const QString& canonicalBoundary, QString* failedPath)
{
    // A folder that cannot be listed is not packed as an empty one.
    QFileInfoList entries;
    if (!ListFolder(source, entries)) {
        if (failedPath)
            *failedPath = source;
        return false;
    }
    for (const QFileInfo& e : entries) {
        const QString to = target + QLatin1Char('/') + e.fileName();
        bool ok = false;
        if (e.isSymLink()) {
            const QString real = e.canonicalFilePath(); // empty for a dangling link
            const QFileInfo realInfo(real);
            ok = !real.isEmpty() && realInfo.isFile() && !canonicalBoundary.isEmpty() && IsPathBelow(real, canonicalBoundary) && CreateCopyAtomically(real, to);
        } else if (e.isDir()) {
            ok = QDir(target).mkdir(e.fileName());
            if (ok && !CopyTree(e.filePath(), to, canonicalBoundary, failedPath))
                return false; // the failing entry inside is already named
        } else if (e.isFile()) {
            ok = CreateCopyAtomically(e.filePath(), to);
        }
        if (!ok) {
            if (failedPath)
                *failedPath = e.filePath();
            return false;
        }
    }
    return true;
}

void Progress(const BuildReporter& reporter, int position) { reporter.Progress(position); }

} // namespace

bool CopyFolderTree(const QString& source, const QString& target, const QString& boundary, QString* failedPath)
{
    if (failedPath)
        failedPath->clear();
    if (!QFileInfo(source).isDir())
        return true;
    const QString root = QFileInfo(boundary.isEmpty() ? source : boundary).canonicalFilePath();
    return CopyTree(source, target, root, failedPath);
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
    if (!CopyFolderTree(folders.sourceDir + QStringLiteral("/资源"), compileDir, projectDir)) {
        reporter.Line(QStringLiteral(">编译资源文件出错,请检查是否有文件正在使用"), true);
        Progress(reporter, 0);
        return false;
    }
    reporter.Line(QStringLiteral(">打包资源文件"));
    QFileInfoList entries;
    if (!ListFolder(compileDir, entries)) {
        reporter.Line(QStringLiteral(">编译资源文件出错,请检查是否有文件正在使用"), true);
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

bool CleanOutputs(const BuildFolders& folders, const BuildReporter& reporter)
{
    if (folders.compileDir.isEmpty() || !QFileInfo(folders.compileDir).isDir())
        return false;
    reporter.Clear();
    reporter.Line(QStringLiteral(">清理开始..."));
    DeleteFolderTree(folders.compileDir, false);
    const std::pair<QString, QString> products[] = {
        {folders.projectName + QStringLiteral(".exe"), QStringLiteral(">成功清理生成EXE!")},
        {QStringLiteral("intermediate.tis"), QStringLiteral(">成功清理临时中间文件!")},
        {QStringLiteral("QD.lc"), QStringLiteral(">成功清理临时资源文件!")},
        {QStringLiteral("tap.rc"), QStringLiteral(">成功清理TAP文件!")},
    };
    for (const auto& [name, row] : products) {
        const QString path = folders.buildDir + QLatin1Char('/') + name;
        if (!folders.buildDir.isEmpty() && QFileInfo::exists(path) && QFile::remove(path))
            reporter.Line(row);
    }
    reporter.Line(QStringLiteral(">清理完毕"));
    return true;
}
