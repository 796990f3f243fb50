// Base of the two editor views (scripts and layout files): a widget filled by one editing
// component. The document manager finds views by their editor's file path.
#pragma once

#include <QWidget>

class CScintillaWnd;
class CDocument;

class CEditorView : public QWidget {
    Q_OBJECT
public:
    explicit CEditorView(QWidget* parent = nullptr);
    ~CEditorView() override;

    CScintillaWnd* Editor() const { return editor_; }
    CDocument* GetDocument() const { return document_; }
    void SetDocument(CDocument* document) { document_ = document; }

    // After the document has loaded its file.
    virtual void OnInitialUpdate() {}
    // The view's child frame became active (true) or inactive (false).
    virtual void OnActivateView(bool activate) {}
    // Puts the keyboard focus in the editor.
    void FocusEditor();
    // Puts the caret at the start of a 1-based line, scrolled into view, and focuses the editor.
    virtual void GotoLine(int line);

protected:
    CScintillaWnd* editor_;
    CDocument* document_ = nullptr;
};
