// Base of every document's view in the frame's tabbed area: the widget a child window shows for
// its document. The editors derive from CEditorView; a view without an editing component (the
// start page) derives from this class directly, so nothing that works on "the active editor"
// mistakes it for one.
#pragma once

#include <QWidget>

class CDocument;

class CView : public QWidget {
    Q_OBJECT
public:
    explicit CView(QWidget* parent = nullptr) : QWidget(parent) {}

    CDocument* GetDocument() const { return document_; }
    void SetDocument(CDocument* document) { document_ = document; }

    // After the document has loaded its file.
    virtual void OnInitialUpdate() {}
    // The view's child frame became active (true) or inactive (false).
    virtual void OnActivateView(bool activate) {}

protected:
    CDocument* document_ = nullptr;
};
