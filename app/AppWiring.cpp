#include "app/AppWiring.h"

#include "core/AppGlobals.h"
#include "core/QDApp.h"
#include "core/StartupLoading.h"
#include "device/DebugCommands.h"
#include "device/DeviceLinkWiring.h"
#include "editor/CatalogueLoading.h"
#include "editor/EditorWiring.h"
#include "online/OnlineWiring.h"
#include "project/ProjectWiring.h"

void WireApplication(CQDApp& app)
{
    // Program folder, catalogues, backup folders and settings.
    app.hooks.loadStartupData = [] {
        LoadStartupData(LoadCatalogues);
        return !g_strAppDir.isEmpty();
    };
    WireDeviceLink(app);
    WireOnlineServices(app);
    WireEditor(app);
    WireProjects(app.services, app.hooks);
    WireDebugger(app);
}
