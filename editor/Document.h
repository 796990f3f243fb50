// Base of the editor documents. A document holds no text of its own: its view's editor holds it.
// The document knows its path, its title (the file name, with "*" while modified) and its kind.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "editor/View.h"

class CEditorView;

enum class DocumentKind { Script, Layout, StartPage };

// How a save of an editor is asked for (CDocManager::SaveDocument).
enum class SaveWay {
    Command, // 保存, Ctrl+S, the save before a command or a project switch
    Closing, // 是 to the question of a closing tab or main window
    Opening, // the write-back of the text that an opening formatted
};

class CDocument : public QObject {
    Q_OBJECT
public:
    explicit CDocument(DocumentKind kind, QObject* parent = nullptr) : QObject(parent), kind_(kind) {}

    DocumentKind Kind() const { return kind_; }
    CView* GetView() const { return view_; }
    // The view when it is an editor (a script or layout document); null for the start page.
    CEditorView* GetEditorView() const;
    void SetView(CView* view) { view_ = view; }

    QString GetPathName() const { return pathName_; }
    void SetPathName(const QString& path);
    QString GetTitle() const { return title_; }
    void SetTitle(const QString& title);
    // The editor's text is not what its file holds (the title's "*"): edited since it was read or
    // saved, or formatted by the opening where the file could not be written. Whether the user
    // edited it, which is what a question about unsaved changes is about, is the editor's
    // HasUnsavedEdits.
    bool IsModified() const { return modified_; }
    void SetModifiedFlag(bool modified);

    virtual bool OnOpenDocument(const QString& path) = 0;
    // The document's window has closed.
    virtual void OnCloseDocument() {}
    // Saves the document's editor as every save of the program does (CDocManager::SaveDocument);
    // false when it was not saved.
    bool DoFileSave(SaveWay way = SaveWay::Command);

signals:
    void titleChanged(const QString& title);

private:
    DocumentKind kind_;
    QPointer<CView> view_;
    QString pathName_;
    QString title_;
    bool modified_ = false;
};

// The file name of a path: the part after the last "/" (or "\").
QString FileNameOfPath(const QString& path);
