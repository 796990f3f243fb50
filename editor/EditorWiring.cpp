#include "editor/EditorWiring.h"

#include "core/QDApp.h"
#include "editor/DocManager.h"

void WireEditor(CQDApp& app)
{
    auto previous = app.hooks.frameCreated;
    app.hooks.frameCreated = [previous](CMainFrame* frame) {
        if (previous)
            previous(frame);
        auto* manager = new CDocManager(frame);
        manager->WireFrame();
    };
}
