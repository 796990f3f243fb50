#include "editor/QDDoc.h"

#include "editor/ComObjects.h"

#include "core/MainFrame.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/ScintillaWnd.h"

using Sci = QsciScintillaBase;

bool CQDDoc::OnOpenDocument(const QString& path)
{
    CEditorView* view = GetView();
    if (!view || !view->Editor()->LoadFile(path))
        return false;
    SetPathName(path);
    SetModifiedFlag(false);
    if (CMainFrame* frame = EditorFrame())
        frame->SetStatusText(QStringLiteral("就绪"), QStringLiteral("项目已打开"));
    return true;
}

bool CQDDoc::OnSaveDocument(const QString& path)
{
    if (!IsModified())
        return true;
    CEditorView* view = GetView();
    if (!view)
        return true;
    CScintillaWnd* editor = view->Editor();
    if (path.compare(editor->GetFilePath(), Qt::CaseInsensitive) != 0)
        return false;
    if (!editor->SaveFile(path))
        return false;
    CMainFrame* frame = EditorFrame();
    ComObjects().ScanComObjects(path);
    if (frame) {
        frame->UpdateFileSymbols(path);
        frame->SetFileSizeText(static_cast<int>(editor->Call(Sci::SCI_GETLENGTH)));
    }
    return true;
}

void CQDDoc::OnCloseDocument()
{
    if (CMainFrame* frame = EditorFrame())
        frame->RemoveNavigationEntries(GetPathName());
}
