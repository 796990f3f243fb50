// The document of a script file: loads the file into its view's editor, saves it from there and
// tells the frame when it closes.
#pragma once

#include "editor/Document.h"
#include "editor/ScriptFile.h"
#include "editor/ScriptScan.h"

#include <QByteArray>
#include <optional>
#include <utility>

class CQDDoc : public CDocument {
    Q_OBJECT
public:
    explicit CQDDoc(QObject* parent = nullptr) : CDocument(DocumentKind::Script, parent) {}

    // Formats the script as it loads (the editor shows the formatted text as the saved state).
    bool OnOpenDocument(const QString& path) override;
    // How the formatting at the last open went, handed over once to the first display.
    struct OpenFormat {
        int longLine = -1;    // 0-based line that stopped the formatting; -1 when formatted
        bool outgrown = false; // it stopped because the output outgrew the file (else: a long line)
        bool changed = false; // the shown text differs from the file's
    };
    std::optional<OpenFormat> TakeOpenFormat() { return std::exchange(openFormat_, std::nullopt); }
    // Writes the shown text over the file on a worker (atomically), where the written text is also
    // scanned; afterwards, on the interface thread, the scan's objects and symbols are taken in (not
    // when the text was edited in the meantime), or a failure is reported (file and reason) and the
    // document counts as modified, unless the file held the text and lacked only the byte-order
    // mark. Then writeBackDone. Nothing follows when the document closed in the meantime.
    void WriteBackInBackground();
    void OnCloseDocument() override;

signals:
    void writeBackDone();

private:
    void WrittenBack(const ScriptWriteBack& result);

    std::optional<OpenFormat> openFormat_;
    bool closed_ = false; // closing: a late write-back result is dropped
};
