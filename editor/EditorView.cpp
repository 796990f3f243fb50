#include "editor/EditorView.h"

#include "editor/ScintillaWnd.h"

#include <QVBoxLayout>

CEditorView::CEditorView(QWidget* parent) : QWidget(parent), editor_(new CScintillaWnd(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor_);
    setFocusProxy(editor_);
}

CEditorView::~CEditorView() = default;

void CEditorView::FocusEditor()
{
    editor_->setFocus(Qt::OtherFocusReason);
}
