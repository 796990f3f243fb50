#include "editor/Document.h"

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

QString FileNameOfPath(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}
