#include "platform/WriteResult.h"

#include "platform/PrivateFolder.h"
#include "platform/WriterTypes.h"

#include <cstring>

QString SystemErrorText(int error)
{
    if (error == kNotRegularFile)
        return QStringLiteral("不是普通文件");
    if (error & kInPrivateFolder)
        return PrivateFolderErrorText(error & ~kInPrivateFolder);
    return QString::fromLocal8Bit(std::strerror(error));
}

QString WriteResult::SystemErrorText() const
{
    return ::SystemErrorText(error_);
}

QString WriteResult::Reason() const
{
    return SystemErrorText() + KeptCopyLine(kept_);
}

QString KeptCopyLine(const QString& keptCopy)
{
    return keptCopy.isEmpty() ? QString() : QStringLiteral("\n新的内容完整地保存在 %1").arg(keptCopy);
}
