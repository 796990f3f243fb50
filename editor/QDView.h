// The script editor view: one Scintilla control dressed for the script language (Lua lexer,
// keyword sets, colours and font from the editor settings, margins, folding, breakpoint and
// debug-line markers, completion images), and its reactions while typing: completion lists, call
// tips, indentation after Enter, bracket matching, highlighting of the word at the caret, the tab's
// modified mark, breakpoint marks, and the formatter.
#pragma once

#include "core/CommandTarget.h"
#include "editor/EditorView.h"

#include <QByteArray>
#include <QRect>
#include <memory>

class CXSuperTooltip;
class QKeyEvent;

class CQDView : public CEditorView, public ICommandTarget {
    Q_OBJECT
public:
    explicit CQDView(QWidget* parent = nullptr);
    ~CQDView() override;

    void SetupEditor();
    void UpdateLineNumberMargin();
    void ApplyForeColors();
    void ApplyBackColors();

    void OnInitialUpdate() override;
    void OnActivateView(bool activate) override;

    // Typing reactions.
    bool ShowCompletion();
    void MatchBraces(int adjust);
    void HighlightSameWord();
    // The screen rectangle of the completion list, its top moved down by the highlighted item's y.
    QRect GetAutoCompletionRect() const;
    bool IsAutoCompletionActive();

    // Goes to a 1-based line and selects the first occurrence of the text on it.
    void GotoLineAndSelect(int line, const QString& text);

    // Puts "--" before the selected lines, or takes it away; one undo step.
    void CommentLines();
    void UncommentLines();
    // Jumps to the definition of the selected name or the word at the caret (back history first).
    void GotoDefinition();
    // Lists every occurrence of the selected text or the word before the caret in the project's
    // source files in the output pane's find list.
    void FindReferences();

    // Hover help: the editor's tool in the view's rich tooltip.
    void SetHoverTip(const QString& text);
    // Shows the description of the highlighted completion item beside the list.
    void DescribeCompletionItem(const QByteArray& item);
    CXSuperTooltip* HoverTooltip() const { return tooltip_.get(); }


    // The whole-script formatter; false when a line was too long (reported in the output pane).
    bool FormatDocument();

    // Breakpoint marks and the frame's breakpoint table.
    void ToggleBreakpoint(int line);
    void DeleteAllBreakpoints();
    void RecordBreakpoints();
    void RestoreBreakpoints();
    // The breakpoint key of this document: its path, trimmed and lower-cased (and cut to the
    // length a record of the table keeps).
    QString BreakpointKey() const;

    // Commands routed from the frame while this view is active.
    bool OnCommand(int id) override;
    std::optional<bool> CommandEnabled(int id) override;


protected:
    // The editor's keys and clicks come here before the editor sees them.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool OnKeyPress(QKeyEvent* event);
    bool OnKeyRelease(QKeyEvent* event);
    void OnHover(const QPoint& position);
    void HideItemDescription();
    void OnLeftButtonUp();
    void UpdateBraceHighlight();
    void CommentOrUncomment(bool comment);
    // The selection when it has 1 to 1,023 bytes, else the word around the position (empty when
    // that is 1,024 bytes or longer).
    QByteArray SelectionOrWord(long position) const;
    void OnCharAdded(int ch);
    void OnUpdateUi(int updated);
    bool IsActiveView() const;
    // Caret position and file size of the active view in the status bar.
    void UpdateStatusPanes();
    void OnPendingChar();
    void OnModified(int position, int modificationType);
    void OnMarginClick(int position, int margin);
    void OnSavePoint(bool reached);
    void OnAutoCompleted(const QByteArray& text, int position, int length);
    void ResourceCompletion(long caret, long lineStart, const QByteArray& line);
    void ShowList(const QString& list, int typedLength, bool colonSeparated);
    void CallTipAtParen(long caret);
    void CallTipAtComma(long caret);
    void ShowCallTip(long position, const QByteArray& tip, int parameter);
    void AutoIndent();
    // The text of the word around position (SCI_WORDSTARTPOSITION / SCI_WORDENDPOSITION).
    QByteArray WordAround(long position, long* start = nullptr) const;

    bool shown_ = false; // first display done: the marks are the file's breakpoints
    // The first display ran while the view was hidden, at a size it never shows with: the caret is
    // scrolled into view again once the view is on screen.
    bool scrollCaretWhenShown_ = false;
    int anchorX_ = 0;
    int anchorY_ = 0;
    QByteArray describedItem_;
    std::unique_ptr<CXSuperTooltip> tooltip_;
    bool statusPending_ = false;
};

// True when `column` lies beyond the line's end, inside a double-quoted string, or after a "//"
// comment start (backslash skips the next byte).
bool IsInStringOrComment(const QByteArray& line, int column);
// The call-tip text of a function name ending with "(" or a double quote: the catalogue's
// prototype, else the project's custom function signature.
bool BuildCallTipText(const QString& word, QByteArray& tip);
// Byte range [start, end) of parameter k (1-based) in a call tip; false when it has no such one.
bool CallTipParameterRange(const QByteArray& tip, int k, int* start, int* end);

// The hover help of a catalogue function's example text: its prototype section and its
// description section, each with the "|" separators removed, line by line.
QString HoverHelpText(const QString& example);
// The description of a completion item: the hover help and, after it, the example section.
QString CompletionItemText(const QString& example);
// The hover word around a byte column of a line: ASCII letters, digits, bytes from 128 up, "_"
// and "."; empty when the byte there is none of them.
QByteArray HoverWordAt(const QByteArray& line, int column);

// Typing state shared by all script views.
extern int g_nScriptLastChar;
extern QByteArray g_strCallTipText;
// Offset in g_strCallTipText just after the highlighted parameter; -1 when no tip or no highlight.
extern int g_nCallTipParamEnd;
