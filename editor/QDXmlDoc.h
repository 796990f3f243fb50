// The document of a layout file (".twin", ".xml"): loads the file into its view's editor, saves it
// from there (a read-only file asks where to save instead) and tells the frame when it closes.
#pragma once

#include "editor/Document.h"

#include <functional>

class CQDXmlDoc : public CDocument {
    Q_OBJECT
public:
    explicit CQDXmlDoc(QObject* parent = nullptr) : CDocument(DocumentKind::Layout, parent) {}

    bool OnOpenDocument(const QString& path) override;
    // Nothing to do (true) when unmodified; otherwise one write of the editor's text, and what it
    // did. A file that may not be written brings the save-as prompt, and the document then shows
    // the new file; false when the prompt is cancelled.
    bool OnSaveDocument(const QString& path) override;
    void OnCloseDocument() override;

    // The save-as prompt: the chosen path, empty when cancelled. Tests replace it.
    static std::function<QString(const QString& path)> chooseSaveAsPath;
};
