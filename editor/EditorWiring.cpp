#include "editor/EditorWiring.h"

#include "editor/SettingDlg.h"

#include "core/MainFrame.h"
#include "core/SetOnce.h"
#include "core/CommandIds.h"
#include "editor/CatalogueLoading.h"
#include "editor/ChildFrame.h"
#include "editor/DocManager.h"
#include "editor/ClassView.h"
#include "editor/ComObjects.h"
#include "core/AppGlobals.h"
#include "editor/FunDecWnd.h"

#include "core/CommandIds.h"
#include "core/MainFrame.h"
#include "core/UiThread.h"

#include <QDockWidget>
#include <QPointer>

namespace {

// The API library and function-description panes.
void WirePanes(CMainFrame* frame)
{
    MainFrameServices& s = frame->Services();
    // Object descriptions of the program folder; a file that cannot be read is named in the output.
    QPointer<CMainFrame> reporter = frame;
    ComObjects().SetSource(std::make_shared<JsonTypeInfoSource>(g_strAppDir + QStringLiteral("/typeinfo"), [reporter](const QString& text) {
        if (reporter)
            reporter->AddOutput(text);
    }));
    auto* description = new CQDFunDecWnd;
    frame->SetPaneWidget(ID_VIEW_DECFUNWNDS, description);
    QPointer<CQDFunDecWnd> descriptionPane = description;
    SetOnce(s.showFunctionHelp, "showFunctionHelp",
            [descriptionPane](const QString& ns, const QString& name, const QString& prototype, const QString& text,
                              const QString& code) {
                if (descriptionPane)
                    descriptionPane->ShowFunctionHelp(ns, name, prototype, text, code);
            });
    QPointer<CMainFrame> owner = frame;
    CClassView::Hooks hooks;
    hooks.showFunctionHelp = [owner](const QString& ns, const QString& name, const QString& prototype, const QString& text,
                                     const QString& code) {
        if (owner)
            owner->ShowFunctionHelp(ns, name, prototype, text, code);
    };
    hooks.showDescriptionPane = [owner] {
        if (QDockWidget* pane = owner ? owner->Pane(ID_VIEW_DECFUNWNDS) : nullptr) {
            pane->show();
            pane->raise();
        }
    };
    auto* library = new CClassView(hooks);
    frame->SetPaneWidget(ID_VIEW_CLASSVIEW, library);
    QPointer<CClassView> libraryPane = library;
    SetOnce(s.rebuildApiTree, "rebuildApiTree", [libraryPane] {
        PostToUiThread([libraryPane] {
            if (libraryPane) {
                libraryPane->FillApiTree();
                libraryPane->FillPluginTree();
            }
        });
    });
}

} // namespace
#include "editor/EditorView.h"
#include "editor/FindDialog.h"
#include "editor/GotoLineDlg.h"
#include "editor/InfoTip.h"
#include "editor/QDXmlDoc.h"
#include "editor/QDXmlView.h"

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
    WirePanes(frame);
    MainFrameServices& s = frame->Services();
    SetOnce(s.runGotoLineDialog, "runGotoLineDialog", [frame] {
        CQDJumperLineDlg dialog(qobject_cast<CEditorView*>(frame->ActiveDocumentWindow()), frame);
        return dialog.exec() == QDialog::Accepted;
    });
    manager->SetXmlTemplate([](const QString& path) -> CChildFrame* {
        auto* document = new CQDXmlDoc;
        auto* child = new CChildFrame(document, new CQDXmlView);
        if (document->OnOpenDocument(path))
            return child;
        child->CloseWithoutAsking();
        delete child;
        return nullptr;
    });
    // The find dialog lives as long as the frame, shown and hidden.
    auto* find = new CDiaTViewFind(frame);
    // The dialog searches and replaces in editors: with none open, or with the start page in
    // front, the command is greyed.
    frame->SetCommandHandler(ID_EDIT_FIND, [find] { find->ShowFind(); },
                             [manager] { return manager->ActiveEditorView() != nullptr; });
    SetOnce(s.runSettingsDialog, "runSettingsDialog", [frame, manager] {
        CQDSettingDlg dialog(manager, frame);
        dialog.exec();
    });
    return manager;
}
