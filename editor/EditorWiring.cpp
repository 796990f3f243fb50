#include "editor/EditorWiring.h"

#include "core/MainFrame.h"
#include "core/SetOnce.h"
#include "editor/CatalogueLoading.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/GotoLineDlg.h"
#include "editor/InfoTip.h"

FrameStep WireEditor(MainFrameServices& s)
{
    SetOnce(s.cataloguesLoaded, "cataloguesLoaded", [] { return g_bCataloguesLoaded.load() == 1; });
    SetOnce(s.reloadCatalogues, "reloadCatalogues", [] { LoadCatalogues(); });
    SetOnce(s.createInfoTips, "createInfoTips", [](CMainFrame* frame) { CreateInfoTips(frame); });
    return [](CMainFrame* frame) { WireEditorFrame(frame); };
}

CDocManager* WireEditorFrame(CMainFrame* frame)
{
    auto* manager = new CDocManager(frame);
    manager->WireFrame();
    MainFrameServices& s = frame->Services();
    SetOnce(s.runGotoLineDialog, "runGotoLineDialog", [frame] {
        CQDJumperLineDlg dialog(qobject_cast<CEditorView*>(frame->ActiveDocumentWindow()), frame);
        return dialog.exec() == QDialog::Accepted;
    });
    return manager;
}
