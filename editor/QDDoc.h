// The document of a script file: loads the file into its view's editor, saves it from there and
// tells the frame when it closes.
#pragma once

#include "editor/Document.h"

class CQDDoc : public CDocument {
    Q_OBJECT
public:
    explicit CQDDoc(QObject* parent = nullptr) : CDocument(DocumentKind::Script, parent) {}

    bool OnOpenDocument(const QString& path) override;
    // Nothing to do (true) when unmodified; otherwise writes the editor's text when the path is the
    // editor's own file and returns what the write did (false for any other path: no save-as).
    bool OnSaveDocument(const QString& path) override;
    void OnCloseDocument() override;
};
