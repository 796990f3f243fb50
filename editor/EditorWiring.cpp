#include "editor/EditorWiring.h"

#include "core/QDApp.h"
#include "editor/CatalogueLoading.h"
#include "editor/DocManager.h"

void WireEditor(CQDApp& app)
{
    app.services.cataloguesLoaded = [] { return g_bCataloguesLoaded.load() == 1; };
    app.services.reloadCatalogues = [] { LoadCatalogues(); };
    auto previous = app.hooks.frameCreated;
    app.hooks.frameCreated = [previous](CMainFrame* frame) {
        if (previous)
            previous(frame);
        auto* manager = new CDocManager(frame);
        manager->WireFrame();
    };
}
