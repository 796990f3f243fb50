#include "core/PackWorkRoot.h"

#include <QDir>
#include <QStandardPaths>

QString PackWorkRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/QUV");
}

QString EnsurePackWorkRoot()
{
    const QString root = PackWorkRoot();
    return QDir().mkpath(root) ? root : QString();
}
