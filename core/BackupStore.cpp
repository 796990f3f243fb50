#include "core/BackupStore.h"

#include "core/AppGlobals.h"
#include "core/FolderEntries.h"
#include "core/FolderHelper.h"
#include "core/StartupLoading.h"
#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/Processes.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The first bytes of a plain file, opened read-only; false when it is no plain file or cannot be read.
bool ReadHead(const QString& path, QByteArray& head)
{
    QFile f;
    if (!OpenRegularFileForReading(path, f))
        return false;
    head = f.read(9);
    return true;
}

bool EndsWith(const fs::path& name, const char* suffix)
{
    const std::string n = name.native();
    const std::string s = suffix;
    return n.size() >= s.size() && n.compare(n.size() - s.size(), s.size(), s) == 0;
}

bool CheckTree(const fs::path& dir, const std::function<bool()>& pause)
{
    // A folder that cannot be listed cannot be vouched for.
    std::error_code ec;
    const std::vector<fs::directory_entry> entries = ProjectFolderEntries(dir, ec);
    if (ec)
        return false;
    for (const fs::directory_entry& e : entries) {
        if (pause && !pause())
            return false;
        const fs::file_type type = fs::symlink_status(e.path(), ec).type();
        const QString path = FromFsPath(e.path());
        const fs::path name = e.path().filename();
        if (type == fs::file_type::directory) {
            if (!CheckTree(e.path(), pause))
                return false;
        } else if (type == fs::file_type::symlink) {
            continue; // copied as a link, never read
        } else if (EndsWith(name, ".t")) {
            if (!HasUtf8Bom(path))
                return false;
        } else if (EndsWith(name, ".twin")) {
            // New projects write their layout without the mark, behind an XML declaration.
            if (!HasUtf8Bom(path) && !HasXmlDeclaration(path))
                return false;
        } else if (EndsWith(name, ".quvproj")) {
            if (!HasXmlDeclaration(path))
                return false;
        }
    }
    return true;
}

// A fresh name beside `folder` for a working copy of it.
QString SideName(const QString& folder, const char* what)
{
    static std::atomic<int> counter{0};
    const QFileInfo info(folder);
    return info.path() + QStringLiteral("/.%1.%2-%3-%4~")
                             .arg(info.fileName(), QLatin1String(what), QString::number(getpid()),
                                  QString::number(counter.fetch_add(1)));
}

// Whether the process that named a working copy with `pid` may still be at work on it: this
// process, or a live process of this same program. A process that cannot be inspected counts as
// running, so that its copy is kept.
bool CopyOwnerRuns(pid_t pid)
{
    if (pid == getpid())
        return true;
    if (pid <= 0)
        return false;
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    const QString program = proc::ProcessProgramName(pid);
    return program.isEmpty() || program == proc::ProcessProgramName(getpid());
}

} // namespace

QString BackupMarker(BackupKind kind)
{
    return kind == BackupKind::Manual ? QStringLiteral("_bak_") : QStringLiteral("_autobak_");
}

QString PlatformLabel(int platform)
{
    switch (platform) {
    case 0: return QStringLiteral("windows");
    case 1: return QStringLiteral("android");
    case 4: return QStringLiteral("云应用");
    default: return QString();
    }
}

QString BackupRoot(BackupKind kind, const QString& platformLabel)
{
    // Only the android roots are ever set.
    if (platformLabel != QLatin1String("android"))
        return QString();
    return kind == BackupKind::Manual ? g_strBakAndroidDir : g_strAutoBakAndroidDir;
}

QString BackupBoundary(BackupKind kind)
{
    return kind == BackupKind::Manual ? g_strBakDir : g_strAutoBakDir;
}

QString BackupFolderName(BackupKind kind, const QString& project, const QString& stamp)
{
    return project + BackupMarker(kind) + stamp;
}

bool SplitBackupName(const QString& folderName, BackupKind kind, BackupNameParts& parts)
{
    const QString marker = BackupMarker(kind);
    const qsizetype at = folderName.indexOf(marker);
    if (at < 0)
        return false;
    parts.project = folderName.left(at);
    parts.stamp = folderName.mid(at + marker.size());
    return true;
}

QString BackupDisplayTime(const QString& s)
{
    return s.mid(0, 4) + u'-' + s.mid(4, 2) + u'-' + s.mid(6, 2) + u' ' + s.mid(8, 2) + u':' + s.mid(10, 2) + u':' +
           s.mid(12, 2);
}

QString BackupNameOfRow(BackupKind kind, const QString& project, const QString& displayTime)
{
    QString stamp = displayTime;
    stamp.remove(u' ').remove(u'-').remove(u':');
    return BackupFolderName(kind, project, stamp);
}

QStringList BackupFoldersNewestFirst(const QString& root, const QString& project, BackupKind kind)
{
    if (root.isEmpty())
        return {};
    const QString prefix = BackupFolderName(kind, project, QString());
    static const QRegularExpression stamp(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{14}")));
    QStringList names;
    for (const QString& n : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        if (n.startsWith(prefix) && stamp.match(QStringView(n).mid(prefix.size())).hasMatch())
            names << n;
    // Equal length: the names order as their stamps do.
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

QString RemarkFilePath(const QString& root, const QString& backupName)
{
    return root + u'/' + backupName + QStringLiteral(".txt");
}

bool RemarkFits(const QString& remark)
{
    bool lossy = false;
    codepage::FromUnicode(remark, codepage::kSystem, &lossy);
    return !lossy;
}

WriteResult WriteRemarkFile(const QString& root, const QString& backupName, const QString& remark)
{
    bool lossy = false;
    const std::string bytes = codepage::FromUnicode(remark, codepage::kSystem, &lossy);
    if (lossy)
        return EILSEQ;
    return WriteFileAtomically(RemarkFilePath(root, backupName), QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

QString ReadRemarkFile(const QString& root, const QString& backupName)
{
    QByteArray bytes;
    if (!ReadRegularFile(RemarkFilePath(root, backupName), bytes))
        return QString();
    return codepage::ToUnicode(bytes.constData(), size_t(bytes.size()), codepage::kSystem);
}

bool HasUtf8Bom(const QString& path)
{
    QByteArray head;
    return ReadHead(path, head) && head.startsWith("\xEF\xBB\xBF");
}

bool HasXmlDeclaration(const QString& path)
{
    QByteArray head;
    return ReadHead(path, head) && (head.startsWith("<?xm") || head.mid(3, 4) == "<?xm");
}

bool CheckProjectFiles(const QString& folder, const std::function<bool()>& pause)
{
    return CheckTree(ToFsPath(folder), pause);
}

bool BackupInsideProject(const QString& projectFolder, const QString& target)
{
    if (projectFolder.isEmpty())
        return true;
    const auto inside = [](const QString& path, const QString& folder) {
        return QDir::cleanPath(path) == QDir::cleanPath(folder) || IsPathBelow(path, folder);
    };
    if (inside(target, projectFolder))
        return true;
    // The same with links resolved: the program folder may be reached through one.
    const QFileInfo t(target);
    const QString realParent = QDir(t.path()).canonicalPath();
    const QString realProject = QDir(projectFolder).canonicalPath();
    return !realParent.isEmpty() && !realProject.isEmpty() &&
           inside(realParent + u'/' + t.fileName(), realProject);
}

int MakeBackupFolder(const QString& projectFolder, const QString& target)
{
    if (BackupInsideProject(projectFolder, target))
        return EINVAL;
    if (::mkdir(QFile::encodeName(target).constData(), 0777) != 0)
        return errno;
    if (!CopyFolder(projectFolder, target)) {
        DeleteFolderTree(target, true);
        return EIO;
    }
    return 0;
}

void RemoveLeftoverWorkingCopies(const QString& parent)
{
    static const QRegularExpression copyName(QStringLiteral("^\\.(.+)\\.(restore|old)-([0-9]{1,9})-[0-9]+~$"));
    const QStringList names = QDir(parent).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = copyName.match(name);
        if (!m.hasMatch() || CopyOwnerRuns(static_cast<pid_t>(m.captured(3).toInt())))
            continue;
        if (m.captured(2) == QLatin1String("old") && !QFileInfo::exists(parent + u'/' + m.captured(1)))
            continue;
        DeleteFolderTree(parent + u'/' + name, true);
    }
}

bool RestoreBackupInto(const QString& backupFolder, const QString& destination)
{
    const QString dest = QDir::cleanPath(destination);
    RemoveLeftoverWorkingCopies(QFileInfo(dest).path());
    const bool existed = QFileInfo(dest).isDir();
    const QString staging = SideName(dest, "restore");
    if (!QDir().mkdir(staging))
        return false;
    if ((existed && !CopyFolder(dest, staging)) || !CopyFolder(backupFolder, staging)) {
        DeleteFolderTree(staging, true);
        return false;
    }
    std::error_code ec;
    if (!existed) {
        fs::rename(ToFsPath(staging), ToFsPath(dest), ec);
        if (ec)
            DeleteFolderTree(staging, true);
        return !ec;
    }
    const QString old = SideName(dest, "old");
    fs::rename(ToFsPath(dest), ToFsPath(old), ec);
    if (ec) {
        DeleteFolderTree(staging, true);
        return false;
    }
    fs::rename(ToFsPath(staging), ToFsPath(dest), ec);
    if (ec) {
        std::error_code back;
        fs::rename(ToFsPath(old), ToFsPath(dest), back);
        DeleteFolderTree(staging, true);
        return false;
    }
    DeleteFolderTree(old, true);
    return true;
}
