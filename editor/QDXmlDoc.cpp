#include "editor/QDXmlDoc.h"

#include "core/DialogRun.h"
#include "core/MainFrame.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/ScintillaWnd.h"
#include "editor/ScriptFile.h"

#include <QFileDialog>

std::function<QString(const QString& path)> CQDXmlDoc::chooseSaveAsPath = [](const QString& path) {
    const QString chosen = QFileDialog::getSaveFileName(EditorFrame(), QString(), path);
    return ProgramEndBegun() ? QString() : chosen; // the program's end chooses nothing
};

bool CQDXmlDoc::OnOpenDocument(const QString& path)
{
    CEditorView* view = GetEditorView();
    if (!view || !view->Editor()->LoadFile(path))
        return false;
    SetPathName(path);
    SetModifiedFlag(false);
    return true;
}

bool CQDXmlDoc::SaveAs()
{
    CEditorView* view = GetEditorView();
    if (!view)
        return false;
    CScintillaWnd* editor = view->Editor();
    const QString target = chooseSaveAsPath ? chooseSaveAsPath(editor->GetFilePath()) : QString();
    if (target.isEmpty() || !editor->SaveFile(target, true))
        return false;
    SetPathName(target);
    return true;
}

void CQDXmlDoc::OnCloseDocument()
{
    if (CMainFrame* frame = EditorFrame())
        frame->RemoveNavigationEntries(GetPathName());
}
