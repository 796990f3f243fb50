// The recent-project list: up to four project files, newest first, kept in the user's profile
// under "Recent File List" as File1..File4. The file menu's list and the copy that the start page
// reads are this one store.
#pragma once

#include <QString>
#include <QStringList>

constexpr int kRecentFileCount = 4;

QStringList RecentFiles();
// Puts a project first (scripts, layout and catalogue files never enter the list).
void AddToRecentFileList(const QString& path);
// Puts a project first when the list holds anything; an empty list stays empty.
void AddRecentProjectToRegistry(const QString& path);
// Removes every entry equal to the path.
void RemoveFromRecentFileList(const QString& path);
