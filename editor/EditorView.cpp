#include "editor/EditorView.h"

#include "editor/ScintillaWnd.h"

#include <QVBoxLayout>
#include <algorithm>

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

void CEditorView::GotoLine(int line)
{
    using Sci = QsciScintillaBase;
    // Going to the 1-based number itself brings the line after the target into view as well.
    editor_->Call(Sci::SCI_GOTOLINE, static_cast<unsigned long>(std::max(0, line)));
    FocusEditor();
    editor_->Call(Sci::SCI_GOTOPOS,
                  static_cast<unsigned long>(editor_->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(std::max(0, line - 1)))));
}
