// Folder trees for builds and backups. Paths use "/"; symbolic links are never followed: a link is
// deleted or recreated as a link, so no operation reaches outside the tree it was given.
//  - DeleteFolderTree: deletes everything below an absolute folder, and the folder itself when asked.
//    Refuses (false, nothing deleted) an empty, relative or root path. True when all was deleted (a
//    folder that cannot be listed was not).
//  - DeleteFolder: the same, guarded: only below the program folder g_strAppDir (compared on whole path
//    components after "." and ".." are resolved; the program folder itself is refused). A sub-folder that
//    cannot be removed stops the call. Returns whether the folder itself was removed.
//  - CopyFolder: copies the source tree into an existing destination folder, overwriting files (each
//    through a temporary file and a rename; each copy gets the permission bits of its source less the
//    umask, never a set-user-ID or set-group-ID bit); the file writer's temporary files that a killed
//    program left in it are no part of it (ProjectFolderEntries). A file that cannot be copied ends the
//    copying of the rest of its folder; false when anything failed, a folder that cannot be listed
//    whole included.
//  - FindSubfolder / FindFileInFolder: true when the folder holds a sub-folder / file of exactly that name.
//  - GetTimeStampText: local time as "yyyyMMddHHmmss".
//  - GetResourceFileList: the files of "<projectDir>/资源/" (ProjectFolderEntries) whose trimmed,
//    lower-cased names begin with the trimmed, lower-cased prefix, each as "name?4", joined with
//    ":"; empty when none.
#pragma once

#include <QString>

// The entry an operation on files could not handle and why (the system's text, or the rule that
// refused it); empty while nothing failed.
struct FileFailure {
    QString path;
    QString reason;
    // "<path>: <reason>", for the row or message that reports it.
    QString Text() const { return path + QStringLiteral(": ") + reason; }
};

// `failure` (may be null) gets the first entry that could not be deleted.
bool DeleteFolderTree(const QString& folder, bool removeSelf, FileFailure* failure = nullptr);
bool DeleteFolder(const QString& folder);
bool CopyFolder(const QString& source, const QString& destination);
bool FindSubfolder(const QString& name, const QString& folder, QString& found);
bool FindFileInFolder(const QString& name, const QString& folder, QString& found);
QString GetTimeStampText();
QString GetResourceFileList(const QString& prefix, const QString& projectDir);
// Copies one file through the atomic writer: the target is replaced only by a whole copy, and a
// failed copy leaves it as it was. False when the source cannot be read or the target not written;
// `failure` (may be null) then names the side that failed and why.
bool CopyFileAtomically(const QString& source, const QString& target, FileFailure* failure = nullptr);
// The same, but only where the target does not exist yet (false when it does). `failure` (may be
// null) names the source or the target, whichever could not be read or written.
bool CreateCopyAtomically(const QString& source, const QString& target, FileFailure* failure = nullptr);
// The same, but the copy takes the place of whatever entry stands at the target as it stands (a
// link is replaced, not followed; a read-only file is replaced too) and gets what a new file gets
// (0666 less the umask), as a copy to a name where nothing stands does. A failed copy leaves that
// entry as it was (`failure` as above).
bool ReplaceWithCopyAtomically(const QString& source, const QString& target, FileFailure* failure = nullptr);

// The existing file below `root` that `path` names when letter case is ignored in the part from
// `root` on (an exact name is taken first); empty when there is none or `path` has "." or ".."
// components below `root`.
QString FindFileBelowIgnoringCase(const QString& path, const QString& root);

// True when `path` lies strictly below `root`, comparing whole path components (case included) after
// "." and ".." are resolved. Both must be absolute.
bool IsPathBelow(const QString& path, const QString& root);

// Whether a write to `path` stays inside `folder`: the file the write reaches (FileWriteTarget, through
// every link as the system opens the path) lies below the folder's real path. A write whose file
// cannot be told for sure does not stay inside. `reaches` (may be null) gets the file the write
// reaches, or the path as given where that cannot be told. Every write the program makes to a
// project's files on its own, without the author's save (an opening's write-back, a repair, the
// build's outputs), asks this first.
bool WriteStaysInside(const QString& path, const QString& folder, QString* reaches = nullptr);
// What a message says of a write that would leave `folder`: where it really leads.
QString OutsideFolderText(const QString& reaches, const QString& folder);

// The project's own path of a script that the device names: an existing file below the source
// folder once links are resolved (the device may write its name in another letter case), given by
// the source folder's path as the project names it, which may run through a link; empty for
// anything else. The device's path is never opened or written as it stands.
QString ProjectScriptPath(const QString& file, const QString& sourceDir);
// The script that a pause the device reports stands in: ProjectScriptPath below the open project's
// source folder (empty without a project). The live pause and a double-click on its row in the output
// pane both go by this one rule.
QString PausedScriptPath(const QString& file);

