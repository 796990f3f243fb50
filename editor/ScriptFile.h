// Bytes of script files (".t", and the layout files saved through the script editor window).
//
// On disk: EF BB BF, then the text exactly as the editor holds it (UTF-8, the file's own line ends).
// Read: a leading EF BB BF is skipped; any other start is taken as UTF-8 as it stands; a file that
// begins FF FE (UTF-16, the format of old versions) is refused, and so is a file holding a NUL byte,
// which is no script text and would be cut short by the editor. Files are opened read-only, and only
// regular files are opened at all: a named pipe (which would hold the reader until another program
// writes to it), a folder, a device or a socket is refused at once.
// Write: only over a file that exists (unless a new file is asked for), never through a read-only file, and atomically (a temporary
// file in the same folder renamed over the old one), so a failed save leaves the old file whole.
#pragma once

#include "platform/WriteResult.h"

#include <QByteArray>
#include <QString>
#include <functional>

enum class ScriptReadStatus { Ok, Missing, CannotOpen, Utf16, HasNul };

struct ScriptFileText {
    QByteArray text; // without the byte-order mark
    bool bom = false;
    QByteArray bytes; // the file's bytes as read: the mark (when there is one) and the text
    QString reason;   // why a file could not be opened or read (what stands at the path, or the system's words)
};

// Decodes the bytes of a file.
ScriptReadStatus DecodeScriptBytes(const QByteArray& bytes, ScriptFileText& out);
ScriptReadStatus ReadScriptFile(const QString& path, ScriptFileText& out);
// What a read that ReadRegularFile refused with the system's `error` comes to: Missing only where
// nothing stands at the end of the path; a path that the system refuses to follow (a link it
// protects, a folder on the way that may not be searched) names a file that cannot be opened.
ScriptReadStatus FailedReadStatus(int error);
// The message shown for a refused read, with its reason where there is one; empty for Ok.
QString ScriptReadMessage(ScriptReadStatus status, const QString& path, const QString& reason = QString());

// An existing file that may not be written: no write permission for anyone (also for a user whom
// the system would let write it anyway), or not writable for this user.
bool IsReadOnlyFile(const QString& path);

enum class ScriptWriteStatus { Ok, Missing, Failed };
// The bytes a script file holds for the text: EF BB BF + text.
QByteArray ScriptFileBytes(const QByteArray& text);
// Writes EF BB BF + text over an existing file; with `create`, a missing file is made (save as).
// `result` gets the writer's result: the errno value of the call that failed (EACCES for a file
// without write permission, EROFS on a read-only mount, EISDIR for a folder) and the copy that
// holds the new bytes whole where a write into the file itself was cut short. `written`, when given,
// gets the bytes the file now holds once the write succeeded, so that the caller need not build them again.
ScriptWriteStatus WriteScriptFile(const QString& path, const QByteArray& text, bool create = false,
                                  WriteResult* result = nullptr, QByteArray* written = nullptr);
// For tests: `before` runs on the writing thread each time a script's bytes are about to go to the
// writer (its checks done), so that a test can do what another program may do at that moment.
// Empty (the default): nothing runs.
void SetBeforeScriptWriteForTests(std::function<void(const QString& path)> before);
// The message of a failed save: "保存失败,请重试!", then the file and the system's reason (or, where
// something other than a regular file stands at the path, what it is), and where a copy holds the
// new text.
QString SaveFailureMessage(const QString& path, const WriteResult& result);
