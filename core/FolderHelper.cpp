#include "core/FolderHelper.h"
#include "core/FolderEntries.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include "core/AppGlobals.h"
#include "core/ProjectState.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

fs::path ToFsPath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString FromFsPath(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

std::vector<fs::directory_entry> SortedFolderEntries(const fs::path& dir, std::error_code& error)
{
    std::vector<fs::directory_entry> list;
    error.clear();
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        list.push_back(*it);
    std::sort(list.begin(), list.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    return list;
}

std::vector<fs::directory_entry> ProjectFolderEntries(const fs::path& dir, std::error_code& error)
{
    std::vector<fs::directory_entry> list = SortedFolderEntries(dir, error);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const fs::directory_entry& e) {
                                  return IsWriterTempName(FromFsPath(e.path().filename()));
                              }),
               list.end());
    return list;
}

QFileInfoList ProjectFolderListing(const QString& folder, std::error_code& error)
{
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base != QLatin1String("/"))
        base += QLatin1Char('/');
    QFileInfoList entries;
    for (const fs::directory_entry& e : ProjectFolderEntries(ToFsPath(folder), error))
        entries << QFileInfo(base + FromFsPath(e.path().filename()));
    return entries;
}

namespace {

bool IsRealDir(const fs::path& p)
{
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

bool IsUsableRoot(const QString& folder)
{
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return false;
    return QDir::cleanPath(folder) != QStringLiteral("/");
}

// Keeps the first failure of an operation: the entry and why.
void NoteFailure(FileFailure* failure, const QString& path, const QString& reason)
{
    if (failure && failure->path.isEmpty())
        *failure = {path, reason};
}

void NoteFailure(FileFailure* failure, const QString& path, int error)
{
    NoteFailure(failure, path, SystemErrorText(error));
}

// A failed write names the file's trouble and the copy that a write into it cut short kept.
void NoteFailure(FileFailure* failure, const QString& path, const WriteResult& result)
{
    NoteFailure(failure, path, WriteFailureReason(path, result));
}

void NoteFailure(FileFailure* failure, const fs::path& path, const std::error_code& error)
{
    NoteFailure(failure, FromFsPath(path), SystemErrorText(error.value()));
}

// Deletes what lies below `dir` (never following links), then `dir` itself when asked.
// `guard` (may be empty) is the folder everything deleted must lie below. With `stopOnFolderFailure` a
// sub-folder that cannot be removed ends the whole walk. Returns true when everything asked was removed;
// `failure` (may be null) gets the first entry that was not.
bool DeleteTree(const fs::path& dir, bool removeSelf, const QString& guard, bool stopOnFolderFailure,
                FileFailure* failure = nullptr)
{
    std::error_code ec;
    // Deleting inside a folder needs write permission on it.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    std::error_code listing;
    const std::vector<fs::directory_entry> entries = SortedFolderEntries(dir, listing);
    bool ok = !listing;
    for (const fs::directory_entry& e : entries) {
        if (!guard.isEmpty() && !IsPathBelow(FromFsPath(e.path()), guard)) {
            ok = false;
            continue;
        }
        if (IsRealDir(e.path())) {
            if (!DeleteTree(e.path(), true, guard, stopOnFolderFailure, failure)) {
                ok = false;
                if (stopOnFolderFailure)
                    return false;
            }
        } else if (!fs::remove(e.path(), ec)) {
            NoteFailure(failure, e.path(), ec);
            ok = false;
        }
    }
    if (!removeSelf)
        return ok;
    if (!guard.isEmpty() && !IsPathBelow(FromFsPath(dir), guard))
        return false;
    if (!fs::remove(dir, ec)) {
        NoteFailure(failure, dir, ec);
        return false;
    }
    return ok;
}

// Update: over the file that stands (it keeps its identity) or a new one; Create: only where none
// stands; Replace: in the place of whatever entry stands, as a new file; Mirror: the same, with the
// source's permission bits (as far as a new file takes them).
enum class CopyInto { Update, Create, Replace, Mirror };

// Streams the source into an atomic file at the target; the target changes only when the whole
// copy was written. `failure` (may be null) names the side that failed.
bool CopyThroughAtomicFile(const QString& source, const QString& target, CopyInto how, FileFailure* failure = nullptr)
{
    if (how == CopyInto::Create && (QFileInfo(target).isSymLink() || QFileInfo::exists(target))) {
        NoteFailure(failure, target, EEXIST);
        return false;
    }
    // Only regular files are copied: a pipe or a device would block the read or never end.
    QFile in;
    QString why;
    struct stat st {};
    if (!OpenRegularFileForReading(source, in, &why) || ::fstat(in.handle(), &st) != 0) {
        NoteFailure(failure, source, why.isEmpty() ? SystemErrorText(errno) : why);
        return false;
    }
    AtomicFile out(target);
    const bool replace = how == CopyInto::Replace || how == CopyInto::Mirror;
    if (const WriteResult opened = replace ? out.OpenReplacing(how == CopyInto::Mirror ? st.st_mode : 0666) : out.Open();
        opened.failed()) {
        NoteFailure(failure, target, opened);
        return false;
    }
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0) {
            NoteFailure(failure, source, in.errorString());
            return false;
        }
        if (n == 0)
            break;
        if (const WriteResult written = out.Write(QByteArrayView(chunk.constData(), n)); written.failed()) {
            NoteFailure(failure, target, written);
            return false;
        }
    }
    if (const WriteResult committed = how == CopyInto::Create ? out.CommitNew() : out.Commit(); committed.failed()) {
        NoteFailure(failure, target, committed);
        return false;
    }
    return true;
}

bool CopyOneFile(const fs::path& from, const fs::path& to)
{
    return CopyThroughAtomicFile(FromFsPath(from), FromFsPath(to), CopyInto::Mirror);
}

bool CopyTree(const fs::path& from, const fs::path& to)
{
    // A folder that cannot be listed whole is not copied as an empty or partial one.
    std::error_code listing;
    const std::vector<fs::directory_entry> entries = ProjectFolderEntries(from, listing);
    if (listing)
        return false;
    bool ok = true;
    for (const fs::directory_entry& e : entries) {
        std::error_code ec;
        const fs::path target = to / e.path().filename();
        const fs::file_status st = fs::symlink_status(e.path(), ec);
        if (fs::is_symlink(st)) {
            const fs::path link = fs::read_symlink(e.path(), ec);
            if (!ec) {
                std::error_code rm;
                if (fs::symlink_status(target, rm).type() != fs::file_type::directory)
                    fs::remove(target, rm);
                fs::create_symlink(link, target, ec);
            }
            if (ec)
                ok = false;
        } else if (fs::is_directory(st)) {
            fs::create_directory(target, ec);
            if (ec || !IsRealDir(target) || !CopyTree(e.path(), target))
                ok = false;
        } else if (!CopyOneFile(e.path(), target)) {
            return false; // the rest of this folder is skipped
        }
    }
    return ok;
}

bool FindEntry(const QString& name, const QString& folder, QString& found, bool wantDir)
{
    if (name.isEmpty() || folder.isEmpty())
        return false;
    std::error_code listing;
    for (const fs::directory_entry& e : SortedFolderEntries(ToFsPath(folder), listing)) {
        if (FromFsPath(e.path().filename()) != name)
            continue;
        std::error_code ec;
        if (e.is_directory(ec) == wantDir) {
            found = name;
            return true;
        }
    }
    return false;
}

} // namespace

QString FindFileBelowIgnoringCase(const QString& path, const QString& root)
{
    const QString base = QDir::cleanPath(root);
    if (base.isEmpty() || !path.startsWith(base + QLatin1Char('/'), Qt::CaseInsensitive))
        return {};
    const QStringList parts = path.mid(base.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at = base;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return {};
        const bool last = i == parts.size() - 1;
        const QDir dir(at);
        const QFileInfo exact(dir.filePath(part));
        QString found;
        if (last ? exact.isFile() : exact.isDir()) {
            found = part;
        } else {
            const QDir::Filters kind = (last ? QDir::Files : QDir::Dirs) | QDir::Hidden | QDir::NoDotAndDotDot;
            for (const QString& name : dir.entryList(kind, QDir::Name))
                if (name.compare(part, Qt::CaseInsensitive) == 0) {
                    found = name;
                    break;
                }
        }
        if (found.isEmpty())
            return {};
        at = dir.filePath(found);
    }
    return parts.isEmpty() ? QString() : at;
}

bool IsPathBelow(const QString& path, const QString& root)
{
    if (QDir::isRelativePath(path) || QDir::isRelativePath(root))
        return false;
    const QString p = QDir::cleanPath(path);
    QString r = QDir::cleanPath(root);
    if (!r.endsWith(u'/'))
        r += u'/';
    return p.size() > r.size() && p.startsWith(r, Qt::CaseSensitive);
}

bool WriteStaysInside(const QString& path, const QString& folder, QString* reaches)
{
    const WriteTarget target = FileWriteTarget(path);
    if (reaches)
        *reaches = target.path.isEmpty() ? path : target.path;
    const QString realFolder = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    return !target.path.isEmpty() && !realFolder.isEmpty() && IsPathBelow(target.path, realFolder);
}

QString OutsideFolderText(const QString& reaches, const QString& folder)
{
    return QStringLiteral("实际位于 %1,在 %2 之外").arg(reaches, folder);
}

QString ProjectScriptPath(const QString& file, const QString& sourceDir)
{
    if (sourceDir.isEmpty() || file.isEmpty())
        return QString();
    const QString canonicalDir = QFileInfo(sourceDir).canonicalFilePath();
    QString canonical = QFileInfo(file).canonicalFilePath();
    // The device may name the script in another letter case (it knows the lower-cased keys of the
    // breakpoint table): the script is looked for in the source folder ignoring case.
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile()) {
        QString found = FindFileBelowIgnoringCase(file, sourceDir);
        if (found.isEmpty() && !canonicalDir.isEmpty())
            found = FindFileBelowIgnoringCase(file, canonicalDir);
        canonical = found.isEmpty() ? QString() : QFileInfo(found).canonicalFilePath();
    }
    if (canonical.isEmpty() || canonicalDir.isEmpty() || !QFileInfo(canonical).isFile()
        || !canonical.startsWith(canonicalDir + QLatin1Char('/')))
        return QString();
    // The editors know the scripts by the project's own path.
    return QDir::cleanPath(sourceDir) + canonical.mid(canonicalDir.size());
}

QString PausedScriptPath(const QString& file)
{
    const std::shared_ptr<const ProjectSnapshot> project = CurrentProject();
    return project->loaded ? ProjectScriptPath(file, project->projectDir) : QString();
}

bool DeleteFolderTree(const QString& folder, bool removeSelf, FileFailure* failure)
{
    if (!IsUsableRoot(folder))
        return false;
    const fs::path dir = ToFsPath(QDir::cleanPath(folder));
    std::error_code ec;
    if (!IsRealDir(dir)) {
        // A link to a folder is removed as a link; its target is left alone.
        if (removeSelf && fs::is_symlink(fs::symlink_status(dir, ec)) && fs::remove(dir, ec))
            return true;
        NoteFailure(failure, folder, fs::exists(fs::symlink_status(dir, ec)) ? ENOTDIR : ENOENT);
        return false;
    }
    return DeleteTree(dir, removeSelf, QString(), false, failure);
}

bool DeleteFolder(const QString& folder)
{
    if (!IsUsableRoot(folder) || g_strAppDir.isEmpty() || !IsPathBelow(folder, g_strAppDir))
        return false;
    const QString clean = QDir::cleanPath(folder);
    // The folder must also lie below the program folder once links on the way are resolved.
    const QString realParent = QDir(QFileInfo(clean).path()).canonicalPath();
    const QString realRoot = QDir(g_strAppDir).canonicalPath();
    if (realParent.isEmpty() || realRoot.isEmpty() ||
        (realParent != realRoot && !IsPathBelow(realParent, realRoot)))
        return false;
    const fs::path dir = ToFsPath(clean);
    if (!IsRealDir(dir))
        return false;
    return DeleteTree(dir, true, QDir::cleanPath(g_strAppDir), true);
}

bool CopyFolder(const QString& source, const QString& destination)
{
    const fs::path from = ToFsPath(source);
    const fs::path to = ToFsPath(destination);
    std::error_code ec;
    if (!fs::is_directory(from, ec) || !fs::is_directory(to, ec))
        return false;
    return CopyTree(from, to);
}

bool FindSubfolder(const QString& name, const QString& folder, QString& found)
{
    return FindEntry(name, folder, found, true);
}

bool FindFileInFolder(const QString& name, const QString& folder, QString& found)
{
    return FindEntry(name, folder, found, false);
}

QString GetTimeStampText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString GetResourceFileList(const QString& prefix, const QString& projectDir)
{
    if (projectDir.isEmpty())
        return QString();
    const QString wanted = prefix.trimmed().toLower();
    QStringList entries;
    // A list for completion only: a folder that cannot be listed offers nothing.
    std::error_code listing;
    for (const fs::directory_entry& e : ProjectFolderEntries(ToFsPath(projectDir + QStringLiteral("/资源/")), listing)) {
        std::error_code ec;
        if (e.is_directory(ec))
            continue;
        const QString name = FromFsPath(e.path().filename());
        if (wanted.isEmpty() || name.trimmed().toLower().startsWith(wanted))
            entries.push_back(name + QStringLiteral("?4"));
    }
    return entries.join(u':');
}

bool CopyFileAtomically(const QString& source, const QString& target, FileFailure* failure)
{
    return CopyThroughAtomicFile(source, target, CopyInto::Update, failure);
}

bool CreateCopyAtomically(const QString& source, const QString& target, FileFailure* failure)
{
    return CopyThroughAtomicFile(source, target, CopyInto::Create, failure);
}

bool ReplaceWithCopyAtomically(const QString& source, const QString& target, FileFailure* failure)
{
    return CopyThroughAtomicFile(source, target, CopyInto::Replace, failure);
}
