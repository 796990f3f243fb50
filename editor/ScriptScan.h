// What the symbol index, the project tree and the object hints learn from a script file, worked out
// from the file's bytes alone so that it can run on a worker while the interface thread goes on.
#pragma once

#include "editor/ScriptFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ScriptScan {
    QString md5;          // digest of the file's bytes (as GetFileMD5 gives it)
    QString symbols;      // the script analyser's symbol text (maker/ScriptAnalyzer.h)
    QStringList comNames; // the object names the file declares (DeclaredComNames)
};

// The scan of a script file's bytes, the byte-order mark first. Any thread.
ScriptScan ScanScriptFile(const QByteArray& fileBytes);

// The outcome of writing an editor's text back to its file on a worker.
struct ScriptWriteBack {
    ScriptWriteStatus status = ScriptWriteStatus::Failed;
    WriteResult write;       // of a failed write: its error and the copy a write cut short kept
    bool markOnly = false;   // the file held the text already and only lacked the byte-order mark
    ScriptScan scan;         // of the file as written; empty unless the write succeeded
    bool textEdited = false; // the text was edited after it was taken: the scan is of an older text
};
