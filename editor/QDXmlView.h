// The layout-file editor view: one Scintilla control set up for XML (lexer, colours, folding),
// with tag highlighting, indentation after Enter, completion of elements, attributes and values
// from the control catalogue, and the layout formatter, which also runs when a file is opened.
#pragma once

#include "core/CommandTarget.h"
#include "editor/BlockWords.h"
#include "editor/EditorView.h"

#include <QByteArray>
#include <QList>
#include <vector>

class QKeyEvent;

class CQDXmlView : public CEditorView, public ICommandTarget {
    Q_OBJECT
public:
    explicit CQDXmlView(QWidget* parent = nullptr);

    void SetupEditor();
    void SetLineNumberColour();

    void OnInitialUpdate() override;

    // Typing reactions.
    void HighlightTag(int back);
    // The element around a line (1 container, 2 catalogue control, 0 none); `name` gets its tag,
    // with ">" when the line lies in the element's content.
    int GetEnclosingElement(int line, QString& name) const;
    bool ShowTypingCompletion();
    // Re-indents the whole document by its tags; false when a line was too long (nothing changed).
    bool FormatXml();

    bool OnCommand(int id) override;
    std::optional<bool> CommandEnabled(int id) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool OnKeyPress(QKeyEvent* event);
    bool OnKeyRelease(QKeyEvent* event);
    void OnCharAdded(int ch);
    void OnUpdateUi();
    void OnModified(int position, int modificationType);
    void OnAutoCompleted(const QByteArray& text, int position, int length);
    void AutoIndent();
    void RefreshTagHighlight();
};

// Character of the last typed character outside strings and comments of a layout view; read and
// cleared by the next update.
extern int g_nLastTypedChar;

// The "<" and ">" of the tag around a byte column of a line (brackets inside strings and comments
// do not count); -1 for each when there is none.
struct TagPair {
    int open = -1;
    int close = -1;
    bool operator==(const TagPair&) const = default;
};
TagPair TagPairAt(const QByteArray& line, int column);

struct LayoutFormatResult {
    bool ok = true;
    QByteArray text;           // the formatted document (when ok)
    std::vector<int> kept;     // the source line of every output line
};

// Re-indents layout lines (each with its own line end): an end-tag line is written one level out,
// a line starting with an element's start tag indents the following lines. Every line stays a line
// (a blank line after a lone CR keeps its blanks). With `deleteBlank`, blank lines go, and a last
// line of only blanks takes the line end before it along. Lines of 1,024 bytes or more, in the
// input or indented in the output, and an output that outgrows its input stop it without a result.
LayoutFormatResult FormatLayoutLines(const QList<QByteArray>& lines, int tabWidth, bool deleteBlank);
