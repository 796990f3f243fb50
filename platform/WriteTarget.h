// What opening a path reaches: the file that a write to the path writes. Rules:
//  - The system opens the path and follows its links with its own rules; where it refuses to follow
//    one (a mount that follows none: ELOOP; another user's link in a folder anyone may write, as the
//    system's temporary folder: EACCES) the result is its reason, and nothing is written.
//  - An existing file gives its real path (no link, no `.` or `..` in it).
//  - Where nothing stands at the end (a dangling link, or a file that is gone) the file is made by
//    that name in the real folder the last step leads to; a dangling link's relative text starts from
//    the folder the link lies in, held open, so that `..` and every check of the system's apply to it
//    as they would to the link itself.
//  - The real path is the system's real path of what the path names, checked against the file that
//    opening it reached (device and inode); no /proc is needed (a sandbox, a chroot). A path that
//    keeps changing while it is looked at gives EAGAIN.
#pragma once

#include <QByteArray>
#include <QString>

// The file that a write to `path` writes.
struct WriteTarget {
    QString path;   // empty where the file cannot be found for sure
    int error = 0;  // then the errno value of the step that failed: ENOENT or ENOTDIR for a missing
                    // folder, EACCES for one that may not be searched or a link the system refuses to
                    // follow there, ELOOP for too many links or a mount that follows none...
    QString folder; // and the folder of that step, as the path or the link names it
};
WriteTarget FileWriteTarget(const QString& path);

namespace writer {

// FileWriteTarget on the system's bytes of the path: 0 and the target, or the errno value; the
// folder of a step that failed goes to `failedFolder` when given.
int FindWriteTarget(QByteArray path, QByteArray* target, QByteArray* failedFolder = nullptr);

// The folder part of a path ("." where it has none, "/" for a name in the root) and its last name.
QByteArray FolderOf(const QByteArray& path);
QByteArray NameOf(const QByteArray& path);

} // namespace writer
