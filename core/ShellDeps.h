// The few foundation services the shell uses: program folder, exit flag and the settings file.
#pragma once

#include <QString>
#include <atomic>

QString ShellAppDir();
std::atomic<bool>& ShellAppExiting();
QString ReadShellSetting(const QString& section, const QString& key);
void WriteShellSetting(const QString& section, const QString& key, const QString& value);
