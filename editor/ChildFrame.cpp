#include "editor/ChildFrame.h"

#include "editor/DocManager.h"
#include "editor/Document.h"
#include "editor/EditorView.h"

#include <QCloseEvent>

CChildFrame::CChildFrame(CDocument* document, CView* view, QWidget* parent)
    : QMdiSubWindow(parent), document_(document), view_(view)
{
    setAttribute(Qt::WA_DeleteOnClose);
    document_->setParent(this);
    document_->SetView(view_);
    view_->SetDocument(document_);
    setWidget(view_);
    setWindowTitle(document_->GetTitle());
    connect(document_, &CDocument::titleChanged, this, &QWidget::setWindowTitle);
}

CEditorView* CChildFrame::GetEditorView() const
{
    return qobject_cast<CEditorView*>(view_);
}

CChildFrame::~CChildFrame()
{
    if (!closed_) {
        closed_ = true;
        document_->OnCloseDocument();
    }
}

void CChildFrame::CloseWithoutAsking()
{
    ask_ = false;
    close();
}

void CChildFrame::closeEvent(QCloseEvent* event)
{
    // Closed by the user (its tab's close button, 关闭, a key): unsaved edits are saved as 保存 saves
    // them, or let go, when the user says so.
    CDocManager* docs = CDocManager::Instance();
    if (ask_ && docs && !docs->SaveBeforeClosing(this)) {
        event->ignore();
        return;
    }
    ask_ = true;
    QMdiSubWindow::closeEvent(event);
    if (event->isAccepted() && !closed_) {
        closed_ = true;
        document_->OnCloseDocument();
        if (docs)
            docs->DocumentClosed(this);
    }
}
