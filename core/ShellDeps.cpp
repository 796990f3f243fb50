#include "core/ShellDeps.h"

#include <QCoreApplication>
#include <QSettings>

QString ShellAppDir()
{
    const QString env = qEnvironmentVariable("QUV_APPDIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() : env;
}

std::atomic<bool>& ShellAppExiting()
{
    static std::atomic<bool> exiting{false};
    return exiting;
}

QString ReadShellSetting(const QString& section, const QString& key)
{
    QSettings s(ShellAppDir() + QStringLiteral("/MainSettings.ini"), QSettings::IniFormat);
    return s.value(section + QLatin1Char('/') + key).toString();
}

void WriteShellSetting(const QString& section, const QString& key, const QString& value)
{
    QSettings s(ShellAppDir() + QStringLiteral("/MainSettings.ini"), QSettings::IniFormat);
    s.setValue(section + QLatin1Char('/') + key, value);
}
