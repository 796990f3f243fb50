#include "editor/ScriptFile.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

ScriptReadStatus DecodeScriptBytes(const QByteArray& bytes, ScriptFileText& out)
{
    out = {};
    if (bytes.startsWith("\xFF\xFE"))
        return ScriptReadStatus::Utf16;
    if (bytes.contains('\0'))
        return ScriptReadStatus::HasNul;
    out.bom = bytes.startsWith("\xEF\xBB\xBF");
    out.text = out.bom ? bytes.mid(3) : bytes;
    return ScriptReadStatus::Ok;
}

ScriptReadStatus ReadScriptFile(const QString& path, ScriptFileText& out)
{
    out = {};
    const QFileInfo info(path);
    if (!info.exists())
        return ScriptReadStatus::Missing;
    QFile f(path);
    if (info.isDir() || !f.open(QIODevice::ReadOnly))
        return ScriptReadStatus::CannotOpen;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return ScriptReadStatus::CannotOpen;
    return DecodeScriptBytes(bytes, out);
}

QString ScriptReadMessage(ScriptReadStatus status, const QString& path)
{
    switch (status) {
    case ScriptReadStatus::Ok: return QString();
    case ScriptReadStatus::Missing: return QStringLiteral("%1 不存在").arg(path);
    case ScriptReadStatus::CannotOpen: return QStringLiteral("不能打开文件 %1").arg(path);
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

ScriptWriteStatus WriteScriptFile(const QString& path, const QByteArray& text, bool create)
{
    const QFileInfo info(path);
    if (!info.exists() && !create)
        return ScriptWriteStatus::Missing;
    // The rename would replace a read-only file without asking.
    if (info.exists() && (!info.isFile() || IsReadOnlyFile(path)))
        return ScriptWriteStatus::Failed;
    return WriteFileAtomically(path, ScriptFileBytes(text)) == 0 ? ScriptWriteStatus::Ok
                                                                               : ScriptWriteStatus::Failed;
}
