// The backup store: full copies of project folders kept in the program folder.
//
// Manual backups lie in "<program folder>/bak/<platform>", automatic ones in
// "<program folder>/autobak/<platform>"; only the android roots are set. A backup folder is named
// "<project>_bak_<YYYYMMDDhhmmss>" or "<project>_autobak_<YYYYMMDDhhmmss>" and holds the contents of
// the project folder. A manual backup may have a remark file "<root>/<backup name>.txt" beside it:
// the remark in the system code page (GBK), no byte-order mark, no line end.
#pragma once

#include "platform/WriteResult.h"

#include <QString>
#include <QStringList>
#include <functional>

enum class BackupKind { Manual, Automatic };

// "_bak_" or "_autobak_".
QString BackupMarker(BackupKind kind);
// "windows" (0), "android" (1) or "云应用" (4); empty for any other platform value.
QString PlatformLabel(int platform);
// The root of a kind and a platform label; empty when that root is not set.
QString BackupRoot(BackupKind kind, const QString& platformLabel);
// The folder everything of a kind lies below ("<program folder>/bak" or ".../autobak").
QString BackupBoundary(BackupKind kind);

QString BackupFolderName(BackupKind kind, const QString& project, const QString& stamp);

// A folder name read back: the project is the part before the first marker, the stamp all after it.
struct BackupNameParts {
    QString project;
    QString stamp;
};
bool SplitBackupName(const QString& folderName, BackupKind kind, BackupNameParts& parts);
// "YYYY-MM-DD hh:mm:ss" from the stamp's characters (a short stamp gives short or empty pieces).
QString BackupDisplayTime(const QString& stamp);
// The folder name of a displayed row: project + marker + the time without " ", "-" and ":".
QString BackupNameOfRow(BackupKind kind, const QString& project, const QString& displayTime);

// The backup folders of a kind of a project in a root, newest first: exactly
// "<project>_autobak_<14 digits>" (or "_bak_"), so another project's folders ("mydemo" for "demo")
// never count.
QStringList BackupFoldersNewestFirst(const QString& root, const QString& project,
                                     BackupKind kind = BackupKind::Automatic);

// Remark files. RemarkFits: the system code page holds every character of the text.
QString RemarkFilePath(const QString& root, const QString& backupName);
bool RemarkFits(const QString& remark);
// Writes the remark through the atomic writer; its result. A remark that does not fit is
// refused with EILSEQ and nothing is written.
WriteResult WriteRemarkFile(const QString& root, const QString& backupName, const QString& remark);
// The whole file as text in the system code page; empty when it is missing or cannot be read.
QString ReadRemarkFile(const QString& root, const QString& backupName);

// The file tests of the automatic backup's project check; each opens the file read-only and reads
// at most 9 bytes. A file that cannot be opened, or is no plain file, fails.
bool HasUtf8Bom(const QString& path);
// The first four bytes are "<?xm", or bytes 3 to 6 are (behind a three-byte mark).
bool HasXmlDeclaration(const QString& path);

// True when every file of the tree passes its kind's test: scripts ".t" begin with the UTF-8 mark,
// layouts ".twin" with the mark or an XML declaration, project files ".quvproj" with an XML
// declaration; other files pass unread. A folder that cannot be listed fails. `pause` runs before
// each entry; when it returns false the check stops and fails.
bool CheckProjectFiles(const QString& folder, const std::function<bool()>& pause = {});

// True when a backup folder `target` would be the project folder or lie inside it (compared as given
// and with links resolved), so that every copy would take in the copies before it. An empty
// project folder counts as inside.
bool BackupInsideProject(const QString& projectFolder, const QString& target);

// Copies a project folder's contents into a new backup folder `target` that must not exist yet.
// A target inside the project folder is refused (EINVAL).
// Made whole or not at all: a folder that cannot be made, or a copy that fails, leaves no folder.
// errno-like result: 0 on success.
int MakeBackupFolder(const QString& projectFolder, const QString& target);

// Restores a backup into `destination` (made when missing): its files over the destination's, other
// files of the destination kept (the automatic backup refreshes its folder from the project the
// same way). The merged folder is built beside the destination and put in its
// place only when whole, so a restore that fails leaves the destination as it was. Working copies
// that an ended process left beside the destination go first (RemoveLeftoverWorkingCopies).
bool RestoreBackupInto(const QString& backupFolder, const QString& destination);

// Removes the hidden working copies of restores in `parent` (".<name>.restore-<pid>-<n>~", and
// ".<name>.old-<pid>-<n>~" while <name> stands again) whose process has ended without removing them
// (it crashed or was killed). A copy is kept while its process runs: this process, or a live process
// of this same program (a pid that another program took since counts as ended); an "old" copy is
// kept while its folder is missing, being then all that is left of it.
void RemoveLeftoverWorkingCopies(const QString& parent);
