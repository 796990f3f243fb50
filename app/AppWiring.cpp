#include "app/AppWiring.h"

#include "core/AppGlobals.h"
#include "core/LayoutPreviewDlg.h"
#include "core/QDApp.h"
#include "core/SetOnce.h"
#include "core/StartupLoading.h"
#include "device/DebugCommands.h"
#include "device/DeviceDialogsWiring.h"
#include "device/DeviceLinkWiring.h"
#include "editor/CatalogueLoading.h"
#include "editor/EditorWiring.h"
#include "imagetools/ImageToolsWiring.h"
#include "online/OnlineWiring.h"
#include "project/ProjectWiring.h"
#include "project/StartPage.h"

void WireApplication(MainFrameServices& s, AppHooks& hooks)
{
    // Program folder, catalogues, backup folders and settings.
    SetOnce(hooks.loadStartupData, "loadStartupData", [] {
        LoadStartupData(LoadCatalogues);
        return !g_strAppDir.isEmpty();
    });
    // The tool windows, made hidden at start-up: the image assistant, then the layout preview.
    const ImageToolWindows imageTools = WireImageTools(s);
    SetOnce(hooks.createToolWindows, "createToolWindows", [imageTools] {
        imageTools.create();
        CreateLayoutPreview();
    });
    SetOnce(hooks.destroyToolWindows, "destroyToolWindows", [imageTools] {
        imageTools.destroy();
        DestroyLayoutPreview();
    });
    WireDeviceLink(s, hooks);
    WireDeviceDialogs(s);
    WireOnlineServices(s, hooks);
    const FrameStep editor = WireEditor(s);
    const ProjectWiring projects = WireProjects(s, hooks);
    const FrameStep debugger = WireDebugger(s, hooks, projects.variableList);
    SetOnce(hooks.frameCreated, "frameCreated", [editor, projects, debugger](CMainFrame* frame) {
        editor(frame);                 // documents: the panes below open and save through them
        projects.frameCreated(frame);  // output and project panes, file commands
        WireStartPage(frame);          // a document of the editors' area
        debugger(frame);               // compile and debug commands, on the output pane's variable list
    });
}

void WireApplication(CQDApp& app)
{
    WireApplication(app.services, app.hooks);
}
