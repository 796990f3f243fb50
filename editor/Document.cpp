#include "editor/Document.h"

#include "editor/ChildFrame.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"

CEditorView* CDocument::GetEditorView() const
{
    return qobject_cast<CEditorView*>(view_.data());
}

void CDocument::SetPathName(const QString& path)
{
    pathName_ = path;
    SetTitle(FileNameOfPath(path));
}

void CDocument::SetTitle(const QString& title)
{
    if (title_ == title)
        return;
    title_ = title;
    emit titleChanged(title_);
}

void CDocument::SetModifiedFlag(bool modified)
{
    modified_ = modified;
}

bool CDocument::DoFileSave(SaveWay way)
{
    auto* child = qobject_cast<CChildFrame*>(parent());
    CDocManager* docs = CDocManager::Instance();
    return child && docs && docs->SaveDocument(child, way);
}

QString FileNameOfPath(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}
