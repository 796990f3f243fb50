#include "core/StartupLoading.h"

#include "core/AppGlobals.h"
#include "core/MessageBox.h"
#include "core/Settings.h"

#include <QDir>
#include <QFileInfo>

QString g_strBakDir;
QString g_strBakAndroidDir;
QString g_strAutoBakDir;
QString g_strAutoBakAndroidDir;
SharedString g_strPluginVersion;

namespace {

// Creates a folder when it does not exist; false when it cannot be created.
bool EnsureFolder(const QString& path, const QString& failureMessage)
{
    if (QFileInfo(path).isDir() || QDir().mkpath(path))
        return true;
    QuvMessageBox(failureMessage);
    return false;
}

} // namespace

bool InitBackupFolders()
{
    g_strBakDir = g_strAppDir + QStringLiteral("/bak");
    if (!EnsureFolder(g_strBakDir, QStringLiteral("创建备份文件夹失败")))
        return false;
    g_strBakAndroidDir = g_strBakDir + QStringLiteral("/android");
    if (!EnsureFolder(g_strBakAndroidDir, QStringLiteral("创建android备份文件夹失败")))
        return false;
    g_strAutoBakDir = g_strAppDir + QStringLiteral("/autobak");
    if (!EnsureFolder(g_strAutoBakDir, QStringLiteral("创建备份文件夹失败")))
        return false;
    g_strAutoBakAndroidDir = g_strAutoBakDir + QStringLiteral("/android");
    return EnsureFolder(g_strAutoBakAndroidDir, QStringLiteral("创建android备份文件夹失败"));
}

void LoadStartupData(const std::function<void()>& loadCatalogues)
{
    InitAppDir();
    if (loadCatalogues)
        loadCatalogues();

    if (!InitBackupFolders())
        return;

    // A folder that refuses the file leaves every setting at its initial value for this run.
    if (!InitSettingsFile())
        QuvMessageBox(QStringLiteral("创建设置文件失败: %1").arg(g_strSettingsFile));

    LoadEditorSettings();
    LoadStartPageSettings();
    g_strPluginVersion = ReadSetting(QStringLiteral("plugin"), QStringLiteral("verNo"));
}
