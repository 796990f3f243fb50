#include "editor/ScriptFile.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <functional>
#include <mutex>
#include <utility>

namespace {
std::mutex g_beforeWriteMutex;
std::function<void(const QString&)> g_beforeWrite;
} // namespace

void SetBeforeScriptWriteForTests(std::function<void(const QString& path)> before)
{
    std::lock_guard lock(g_beforeWriteMutex);
    g_beforeWrite = std::move(before);
}

ScriptReadStatus DecodeScriptBytes(const QByteArray& bytes, ScriptFileText& out)
{
    out = {};
    if (bytes.startsWith("\xFF\xFE"))
        return ScriptReadStatus::Utf16;
    if (bytes.contains('\0'))
        return ScriptReadStatus::HasNul;
    out.bom = bytes.startsWith("\xEF\xBB\xBF");
    out.text = out.bom ? bytes.mid(3) : bytes;
    out.bytes = bytes;
    return ScriptReadStatus::Ok;
}

ScriptReadStatus ReadScriptFile(const QString& path, ScriptFileText& out)
{
    out = {};
    QByteArray bytes;
    QString reason;
    int error = 0;
    if (!ReadRegularFile(path, bytes, &reason, &error)) {
        const ScriptReadStatus status = FailedReadStatus(error);
        if (status == ScriptReadStatus::CannotOpen)
            out.reason = reason;
        return status;
    }
    return DecodeScriptBytes(bytes, out);
}

ScriptReadStatus FailedReadStatus(int error)
{
    return error == ENOENT || error == ENOTDIR ? ScriptReadStatus::Missing : ScriptReadStatus::CannotOpen;
}

QString ScriptReadMessage(ScriptReadStatus status, const QString& path, const QString& reason)
{
    switch (status) {
    case ScriptReadStatus::Ok: return QString();
    case ScriptReadStatus::Missing: return QStringLiteral("%1 不存在").arg(path);
    case ScriptReadStatus::CannotOpen:
        return reason.isEmpty() ? QStringLiteral("不能打开文件 %1").arg(path)
                                : QStringLiteral("不能打开文件 %1\n%2").arg(path, reason);
    case ScriptReadStatus::Utf16:
        return QStringLiteral("当前QUV不支持低版本的QUV项目，\n请使用5.0之前的QUV打开此源码！");
    case ScriptReadStatus::HasNul:
        return QStringLiteral("%1 含有空字符(0字节),不是脚本文本,未打开").arg(path);
    }
    return QString();
}

bool IsReadOnlyFile(const QString& path)
{
    const QFileInfo info(path);
    const QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return info.exists() && (!info.isWritable() || !(info.permissions() & anyWrite));
}

QByteArray ScriptFileBytes(const QByteArray& text)
{
    return QByteArray("\xEF\xBB\xBF") + text;
}

ScriptWriteStatus WriteScriptFile(const QString& path, const QByteArray& text, bool create, WriteResult* result,
                                  QByteArray* written)
{
    const QFileInfo info(path);
    const bool missing = !info.exists() && !create;
    WriteResult failure;
    if (missing)
        failure = ENOENT;
    else if (info.exists() && !info.isFile())
        failure = info.isDir() ? EISDIR : EACCES;
    else { // the writer refuses a read-only file itself, naming the reason the system gives
        QByteArray bytes = ScriptFileBytes(text);
        std::function<void(const QString&)> before;
        {
            std::lock_guard lock(g_beforeWriteMutex);
            before = g_beforeWrite;
        }
        if (before)
            before(path);
        // Over an existing file only while it exists: one removed meanwhile (the author deleted it
        // in the project pane while its opening's write-back ran) is not made anew.
        failure = create ? WriteFileAtomically(path, bytes) : RewriteFileAtomically(path, bytes);
        if (failure.ok() && written)
            *written = std::move(bytes);
    }
    const bool gone = missing || (!create && failure == ENOENT);
    const bool ok = failure.ok();
    if (result)
        *result = std::move(failure);
    if (gone)
        return ScriptWriteStatus::Missing;
    return ok ? ScriptWriteStatus::Ok : ScriptWriteStatus::Failed;
}

QString SaveFailureMessage(const QString& path, const WriteResult& result)
{
    return QStringLiteral("保存失败,请重试!\n%1\n%2").arg(path, WriteFailureReason(path, result));
}
