#include "project/RecentFiles.h"

#include "core/AppProfile.h"
#include "core/QDApp.h"

#include <QSettings>

namespace {

const QString kGroup = QStringLiteral("Recent File List");

void Store(const QStringList& files)
{
    auto profile = OpenAppProfile();
    profile->beginGroup(kGroup);
    for (int i = 0; i < kRecentFileCount; ++i) {
        const QString key = QStringLiteral("File%1").arg(i + 1);
        if (i < files.size())
            profile->setValue(key, files[i]);
        else
            profile->remove(key);
    }
    profile->endGroup();
}

void PutFirst(const QString& path, QStringList files)
{
    files.removeAll(path);
    files.prepend(path);
    Store(files.mid(0, kRecentFileCount));
}

} // namespace

QStringList RecentFiles()
{
    auto profile = OpenAppProfile();
    QStringList files;
    for (int i = 1; i <= kRecentFileCount; ++i) {
        const QString value = profile->value(kGroup + QStringLiteral("/File%1").arg(i)).toString();
        if (!value.isEmpty())
            files << value;
    }
    return files;
}

void AddToRecentFileList(const QString& path)
{
    if (path.isEmpty() || !CQDApp::BelongsInRecentList(path))
        return;
    PutFirst(path, RecentFiles());
}

void AddRecentProjectToRegistry(const QString& path)
{
    const QStringList files = RecentFiles();
    if (files.isEmpty() || path.isEmpty())
        return;
    PutFirst(path, files);
}

void RemoveFromRecentFileList(const QString& path)
{
    QStringList files = RecentFiles();
    if (files.removeAll(path) > 0)
        Store(files);
}
