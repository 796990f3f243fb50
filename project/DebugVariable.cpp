#include "project/DebugVariable.h"

#include "core/StringConv.h"

#include <cstdlib>
#include <string>

bool IsIntegerType(const QString& type)
{
    return type == QLatin1String("int") || type == QStringLiteral("整型");
}

QString IntegerToHexText(const QString& value)
{
    const std::string bytes = WideToAnsi(value);
    const long long n = std::strtoll(bytes.c_str(), nullptr, 10);
    return QStringLiteral("#") + QString::number(static_cast<quint32>(n), 16);
}

QString HexTextToInteger(const QString& value)
{
    const std::string bytes = WideToAnsi(value.mid(1));
    const unsigned long long n = std::strtoull(bytes.c_str(), nullptr, 16);
    return QString::number(static_cast<qint32>(static_cast<quint32>(n)));
}
