#include "editor/CatalogueLoading.h"

#include "core/AppGlobals.h"
#include "core/MessageBox.h"
#include "core/UiThread.h"
#include "editor/ApiMng.h"
#include "editor/ControlCatalogue.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <utility>

std::atomic<int> g_bCataloguesLoaded{0};

namespace {

// A required catalogue failed: the program cannot work without it. Ends at once, from whichever
// thread, without clean-up (settings are written as they change, so nothing is lost).
[[noreturn]] void FailStart(const QString& message)
{
    QuvMessageBox(message);
    std::_Exit(kCatalogueFailureExitCode);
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
