// The document of a layout file (".twin", ".xml"): loads the file into its view's editor, offers to
// save it elsewhere when its file may not be written, and tells the frame when it closes.
#pragma once

#include "editor/Document.h"

#include <functional>

class CQDXmlDoc : public CDocument {
    Q_OBJECT
public:
    explicit CQDXmlDoc(QObject* parent = nullptr) : CDocument(DocumentKind::Layout, parent) {}

    bool OnOpenDocument(const QString& path) override;
    void OnCloseDocument() override;
    // For a file that may not be written: asks where to save instead (the save-as prompt) and
    // writes the editor's text there; the document then shows the new file. False when the prompt
    // is cancelled or the write failed (which says so).
    bool SaveAs();

    // The save-as prompt: the chosen path, empty when cancelled. Tests replace it.
    static std::function<QString(const QString& path)> chooseSaveAsPath;
};
