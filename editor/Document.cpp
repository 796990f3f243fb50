#include "editor/Document.h"

#include "core/MessageBox.h"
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

bool CDocument::SaveModified()
{
    if (!modified_)
        return true;
    const int answer = QuvMessageBox(QStringLiteral("是否保存对 %1 的修改?").arg(pathName_), MB_YESNOCANCEL | MB_ICONQUESTION);
    return answer == IDNO || (answer == IDYES && DoFileSave());
}

QString FileNameOfPath(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}
