// The MDI child window of every document: it shows the document's view, carries the document's
// title on its tab and owns the document. Closing it by the user asks to save unsaved edits
// (CDocManager::SaveBeforeClosing); CloseWithoutAsking (closing all documents, deleting a file)
// does not.
#pragma once

#include <QMdiSubWindow>

class CDocument;
class CEditorView;
class CView;

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    CChildFrame(CDocument* document, CView* view, QWidget* parent = nullptr);
    ~CChildFrame() override;

    CDocument* GetDocument() const { return document_; }
    CView* GetView() const { return view_; }
    // The view when it is an editor (a script or layout document); null for the start page.
    CEditorView* GetEditorView() const;
    void CloseWithoutAsking();
    // True once the window has accepted its close (it is deleted a moment later).
    bool IsClosed() const { return closed_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CDocument* document_;
    CView* view_;
    bool ask_ = true;
    bool closed_ = false;
};
