#include "platform/WriteResult.h"

#include "platform/AtomicFile.h"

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
