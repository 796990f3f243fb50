#include "editor/EditorWiring.h"

#include "core/SetOnce.h"
#include "editor/CatalogueLoading.h"
#include "editor/DocManager.h"

FrameStep WireEditor(MainFrameServices& s)
{
    SetOnce(s.cataloguesLoaded, "cataloguesLoaded", [] { return g_bCataloguesLoaded.load() == 1; });
    SetOnce(s.reloadCatalogues, "reloadCatalogues", [] { LoadCatalogues(); });
    return [](CMainFrame* frame) {
        auto* manager = new CDocManager(frame);
        manager->WireFrame();
    };
}
