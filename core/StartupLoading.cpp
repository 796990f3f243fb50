#include "core/StartupLoading.h"

#include "core/AppGlobals.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/UiThread.h"
#include "editor/ApiMng.h"
#include "editor/ControlCatalogue.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <utility>

QString g_strBakDir;
QString g_strBakAndroidDir;
QString g_strAutoBakDir;
QString g_strAutoBakAndroidDir;
std::atomic<int> g_bCataloguesLoaded{0};
SharedString g_strPluginVersion;

namespace {

// A required catalogue failed: the program cannot work without it. Ends at once, from whichever
// thread, without clean-up (settings are written as they change, so nothing is lost).
[[noreturn]] void FailStart(const QString& message)
{
    QuvMessageBox(message);
    std::_Exit(kCatalogueFailureExitCode);
}

// Creates a folder when it does not exist; false when it cannot be created.
bool EnsureFolder(const QString& path, const QString& failureMessage)
{
    if (QFileInfo(path).isDir() || QDir().mkpath(path))
        return true;
    QuvMessageBox(failureMessage);
    return false;
}

// The plug-in's script beside a catalogue: the same path with the ".xml" suffix replaced.
QString PluginScriptPath(const QString& cataloguePath)
{
    return cataloguePath.left(cataloguePath.size() - 4) + QStringLiteral(".lua");
}

} // namespace

void LoadCatalogues()
{
    const QString apiPath = g_strAppDir + QStringLiteral("/api.xml");
    if (!QFileInfo::exists(apiPath))
        FailStart(QStringLiteral("无法定位api.xml文件,可能文件被破坏,请重新安装,或者联系官方"));

    CApiMng api;
    if (!api.LoadApiXml(apiPath))
        FailStart(QStringLiteral("初始化API管理对象失败!"));

    const QDir plugins(g_strAppDir + QStringLiteral("/plugin"));
    if (plugins.exists()) {
        const QStringList catalogues =
            plugins.entryList({QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& name : catalogues) {
            const QString path = plugins.filePath(name);
            // A catalogue without its plug-in script (a file, not a folder of that name) is
            // skipped; a broken one is ignored.
            if (QFileInfo(PluginScriptPath(path)).isFile())
                api.LoadPluginXml(path);
        }
    }

    CControlMng controls;
    if (!controls.Load(g_strAppDir + QStringLiteral("/control.xml")))
        FailStart(QStringLiteral("初始化控件XML对象失败!"));

    // Readers live on the interface thread; they see either the old or the new catalogues.
    RunOnUiThread([&api, &controls] {
        g_apiMng = std::move(api);
        g_controlMng = std::move(controls);
    });
    g_bCataloguesLoaded = 1;
}

void LoadStartupData()
{
    InitAppDir();
    LoadCatalogues();

    g_strBakDir = g_strAppDir + QStringLiteral("/bak");
    if (!EnsureFolder(g_strBakDir, QStringLiteral("创建备份文件夹失败")))
        return;
    g_strBakAndroidDir = g_strBakDir + QStringLiteral("/android");
    if (!EnsureFolder(g_strBakAndroidDir, QStringLiteral("创建android备份文件夹失败")))
        return;
    g_strAutoBakDir = g_strAppDir + QStringLiteral("/autobak");
    if (!EnsureFolder(g_strAutoBakDir, QStringLiteral("创建备份文件夹失败")))
        return;
    g_strAutoBakAndroidDir = g_strAutoBakDir + QStringLiteral("/android");
    if (!EnsureFolder(g_strAutoBakAndroidDir, QStringLiteral("创建android备份文件夹失败")))
        return;

    // A folder that refuses the file leaves every setting at its initial value for this run.
    if (!InitSettingsFile())
        QuvMessageBox(QStringLiteral("创建设置文件失败: %1").arg(g_strSettingsFile));

    LoadEditorSettings();
    LoadStartPageSettings();
    g_strPluginVersion = ReadSetting(QStringLiteral("plugin"), QStringLiteral("verNo"));
}
