// Base of the two editor views (scripts and layout files): a view filled by one editing
// component. The document manager finds views by their editor's file path.
#pragma once

#include "editor/View.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

class CScintillaWnd;
class QEvent;
class ICommandTarget;

// One entry of an editor's context menu; a null text is a separator.
struct EditorMenuItem {
    const char* text;
    int id;
};

class CEditorView : public CView {
    Q_OBJECT
public:
    explicit CEditorView(QWidget* parent = nullptr);
    ~CEditorView() override;

    CScintillaWnd* Editor() const { return editor_; }
    // Puts the keyboard focus in the editor.
    void FocusEditor();
    // Puts the caret at the start of a 1-based line, scrolled into view, and focuses the editor.
    virtual void GotoLine(int line);
    // Opens every folded block that hides a 1-based line.
    void EnsureLineVisible(int line);

    // Navigation history: records an edit at a document position (where the text was inserted or
    // deleted; the caret has not moved yet), and goes back or forward.
    void RecordEditPosition(long position, bool deleted);
    void OnNavigateBack();
    void OnNavigateForward();

    // The default font of the text (the settings' face, size, boldness) and the tab width.
    void ApplyFont(const QString& face, int size, bool bold, int tabWidth);
    // The caret's line and column in the frame's status bar.
    void UpdateCaretStatus();

    bool m_bTracking = false; // edits are recorded
    int m_nLineCount = 0;     // the line count at the last recording

    // The next first display follows a reload of a file that another program wrote: the opening's
    // formatting is shown, but the file stays as that program left it until the user edits and
    // saves (nothing is written back).
    void KeepFileAtNextUpdate() { keepFile_ = true; }

protected:
    // Whether the first display under way keeps the file as it is: once after KeepFileAtNextUpdate,
    // and always for a file that lies outside the project folder once links are resolved (the open
    // project's folder; a file opened without a project, its own folder). The opening never writes
    // such a file; the output pane says where it really is, and only the author's save writes it.
    bool TakeKeepFile();
    // The text between two positions, and its replacement (one undo step).
    QByteArray Range(long start, long end) const;
    void ReplaceRange(long start, long end, const QByteArray& text);
    // The document follows the editor's save point: modified flag, and the title with "*"; a file
    // left behind by a failed write-back keeps the document modified at the save point too.
    void MarkSavePoint(bool reached);
    // The editing commands both editors have (undo, redo, clipboard, delete, select all, fold all,
    // back and forward): false for any other command.
    bool RunEditCommand(int id);
    std::optional<bool> EditCommandEnabled(int id) const;
    // Gives the frame's information tip the editor's keys, clicks and mouse moves.
    void RelayToInfoTip(QEvent* event);
    // A key the view handles itself wins over the frame's shortcuts: the shortcut event is taken.
    static bool ClaimShortcut(QEvent* event, bool (*ctrlKey)(int), bool (*altKey)(int));
    // The fold levels of some lines and the lines whose folds are collapsed (the line before each
    // run of hidden lines), numbered in the order given; restored on the lines 0, 1, ... of the
    // rewritten text.
    struct FoldMemory {
        std::vector<long> levels;
        std::vector<int> collapsed;
    };
    FoldMemory CaptureFolds(const std::vector<int>& lines) const;
    void RestoreFolds(const FoldMemory& folds);
    // Shows a menu of commands at a screen position, each enabled as the target says.
    void ShowCommandMenu(const QString& name, const QPoint& at, ICommandTarget* target,
                         std::initializer_list<EditorMenuItem> items);

    CScintillaWnd* editor_;

private:
    void Navigate(bool back);
    bool keepFile_ = false;
};

// The output pane's row for a file that an opening leaves as it is because it lies outside the
// folder it may write in: the path, where it really is, and that only a save writes it.
QString OpenedOutsideText(const QString& path, const QString& reaches, const QString& folder);
