// The open documents of the frame's tabbed area and the lookups by path that the rest of the
// program uses: find, activate, open, close and rename the editor of a file, save all editors,
// and go to a place in an open editor. Paths are matched with IsSamePath (trimmed, letter case
// ignored). Script documents are searched before layout documents, each in the order they were
// opened. Interface thread only.
#pragma once

#include "editor/Document.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class CMainFrame;
class CChildFrame;
class CEditorView;
class CQDView;

class CDocManager : public QObject {
    Q_OBJECT
public:
    // One manager per frame; it becomes the program's manager (Instance()).
    explicit CDocManager(CMainFrame* frame);
    ~CDocManager() override;
    static CDocManager* Instance();
    CMainFrame* Frame() const { return frame_; }

    // Opens a file through a document template: a script editor, or (when the layout editor has
    // given its template) a layout editor. Null when the file is refused.
    CChildFrame* OpenScriptDocument(const QString& path);
    CChildFrame* OpenXmlDocument(const QString& path);
    // The layout editor's template: makes the child window of a layout file, null when refused.
    void SetXmlTemplate(std::function<CChildFrame*(const QString& path)> open) { openXml_ = std::move(open); }

    // Shows a child window made elsewhere (the start page) as a document of the area; returns it.
    CChildFrame* AddDocument(CChildFrame* child) { return AddChild(child); }

    // Open documents of one kind, in the order they were opened.
    QList<CChildFrame*> Documents(DocumentKind kind) const;

    void ActivateScriptDocument(const QString& path);
    void ActivateXmlDocument(const QString& path);
    void ActivateDocument(const QString& path);
    CEditorView* GetScriptView(const QString& path);
    CEditorView* GetXmlView(const QString& path);
    CEditorView* GetFirstEditorView() const;
    // The editor of the frame's active document window (CMainFrame::ActiveDocumentFrame, which
    // stays so while a tool window such as the find dialog has the focus); null when there is none,
    // it is closing, or it is not an editor (the start page).
    CEditorView* ActiveEditorView() const;
    // The view showing a path, without activating or opening anything.
    CEditorView* FindView(const QString& path, DocumentKind kind) const;
    CChildFrame* FindChild(const QString& path, DocumentKind kind) const;

    void CloseAllDocuments();
    // Reads a document's file again into its editor, as opening it does; unsaved edits are dropped
    // and the caret stays on its line. A file that can no longer be read closes the editor without
    // asking, so that its older text never goes back over the file; false then. With `keepFile`
    // (a file that another program wrote) the file is not written back, formatted or not.
    bool ReloadDocument(CChildFrame* child, bool keepFile = false);
    void CloseDocumentByPath(const QString& path);
    void RenameOpenDocument(const QString& oldPath, const QString& newPath);
    // Saves every script and layout editor (SaveDocument, as 保存). False when one was not saved,
    // so the caller stops.
    bool SaveAllDocuments();
    // The one save of an editor, whichever way it is asked for: 保存, Ctrl+S and the save before a
    // command (Command), 是 to the question of a closing tab or main window (Closing), the write-back
    // of what an opening formatted (Opening, through CDocument::DoFileSave).
    //  - Unsaved edits of the user's are written. They go over a file that another program changed
    //    since it was read or saved only when the user agrees; a file that another program removed
    //    is made anew where its folder (through any link, as the write goes) still stands; something
    //    other than a regular file in its place is never written over. Closing a layout editor whose
    //    file may not be written asks where to save instead.
    //  - Without unsaved edits nothing of the user's is at stake. Command: a file that another
    //    program changed is read again, as after a restore, and stays as that program wrote it (a
    //    file that can no longer be read closes its editor); where only the opening's formatting is
    //    missing from the file, it is written when it can be, without a word when it cannot (the
    //    opening said so, and the file holds the same code). Closing: nothing is written. Opening:
    //    the formatted text is written over the file as it was read (a failure says so; a layout
    //    file that may not be written asks where to save instead).
    //  - The command's way refreshes the file's symbols and COM hints; the others do so for a
    //    script that they wrote.
    // False when the editor was not saved (a write failed, its folder is gone, something other than
    // a file stands in its place, or the user declined or cancelled).
    bool SaveDocument(CChildFrame* child, SaveWay way = SaveWay::Command);
    // Before an editor's tab or the main window closes: an editor with unsaved edits of the user's
    // asks "是否保存对 … 的修改?"; 是 saves it (SaveDocument, Closing) and 否 lets the edits go. An editor
    // whose only difference from its file is the opening's own formatting closes without a
    // question and without a write. False when the user cancelled or the save did not happen, so
    // the close stops and the editor keeps its edits.
    bool SaveBeforeClosing(CChildFrame* child);
    void GoToEditorPosition(const QString& path, int first, int second, int line);
    // Activates or opens the script editor of a path and puts the debug arrow on the 1-based line.
    void ShowDebugLine(const QString& path, int line);
    // Removes the debug arrow from every script editor.
    void ClearDebugLines();

    // A document window has closed, whichever way (its tab, 关闭, closing all documents, its file
    // deleted): the frame's panes that show the active editor are told (CMainFrame::EditorClosed).
    void DocumentClosed(CChildFrame* child);

    // Asks for every editor with unsaved edits whether to save it, as its closing tab does
    // (SaveBeforeClosing); false when the user cancelled or a save did not happen, so the caller stops.
    bool SaveModified();
    // Applies the current editor settings (font, tab width, colours) to every open script editor,
    // and the font and tab width to every layout editor.
    void ApplyEditorSettings();
    // The font and tab width of the settings to every open editor; the text colours and the
    // background and margin colours to every open script editor.
    void ApplyEditorFont();
    void ApplyEditorForeColors();
    void ApplyEditorBackColors();

    // Joins the manager to the frame's services and commands; closing the frame asks to save
    // modified documents.
    void WireFrame();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Writes the unsaved edits of one editor (SaveDocument); false when they were not written.
    bool SaveEditedDocument(CChildFrame* child, SaveWay way);
    // The way's save of a layout file that may not be written is the save-as prompt.
    static bool SavesElsewhere(CChildFrame* child, SaveWay way);
    void Activate(CChildFrame* child);
    CChildFrame* AddChild(CChildFrame* child);
    void OnSubWindowActivated();
    void OnChildActivated(CChildFrame* now);

    CMainFrame* frame_;
    std::function<CChildFrame*(const QString& path)> openXml_;
    QPointer<CChildFrame> activeChild_;
};

// The frame of the program's document manager; null when there is none.
CMainFrame* EditorFrame();
