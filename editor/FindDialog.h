// The find and replace dialog "查找/替换": one modeless tool window of the main frame, made once and
// shown and hidden, serving the script and layout editors. It searches the current document, all
// open documents or the current project's files, steps through the matches, replaces, and lists
// every match in the output pane's find list. The find and replace texts are kept as histories of
// 15 entries in the settings (section "Found/Replace").
#pragma once

#include "core/FindResult.h"
#include "editor/TextSearch.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>

class CMainFrame;
class CEditorView;
class CScintillaWnd;
class QCheckBox;
class QComboBox;
class QPushButton;

class CDiaTViewFind : public QDialog {
    Q_OBJECT
public:
    enum Scope { CurrentDocument = 0, OpenDocuments = 1, CurrentProject = 2 };

    explicit CDiaTViewFind(CMainFrame* frame);
    ~CDiaTViewFind() override;

    // The find command: shows the dialog (or refreshes it when shown) with the selection of the
    // active editor as its find text, centred on the frame.
    void ShowFind();
    void LoadHistory();
    void TakeSelection();
    void UpdateHistory();

    void OnFindNext();
    void OnFindAll();
    void OnReplace();
    void OnReplaceAll();
    // Find Next in the current document whatever the scope says (F3, Enter in the dialog).
    void FindNextInActiveView();

    QStringList FindHistory() const { return findHistory_; }
    QStringList ReplaceHistory() const { return replaceHistory_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void TakeControls();
    // Takes the controls' values and clears the last results: the active view to search, or null
    // when there is nothing to look for or no view.
    CEditorView* StartCommand();
    CEditorView* ActiveView() const;
    QList<CEditorView*> OpenViews() const;
    SearchOptions Options() const;
    // Fills the frame's result list for the scope; false when the current document's search stopped
    // at a line too long to search.
    bool Search(Scope scope, bool withOptionsOnDisk);
    // Opens the next result (wrapping), replaces there when asked, updates the history.
    void VisitNext(bool replace);
    QList<FindResult>& Results();

    CMainFrame* frame_;
    QComboBox* findBox_;
    QComboBox* replaceBox_;
    QCheckBox* matchCaseBox_;
    QCheckBox* wholeWordBox_;
    QComboBox* scopeBox_;
    QPushButton* findNextButton_;
    QString findText_;
    QString replaceText_;
    bool matchCase_ = false;
    bool wholeWord_ = false;
    QStringList findHistory_;
    QStringList replaceHistory_;
    int resultIndex_ = 0;
};

// The frame's find dialog; null before the frame made it.
CDiaTViewFind* FindDialog();

// The searches of one editor. FindAllInEditor appends {path, the line with its line end, line,
// start, end} for every match and returns false when it stopped at a match on a line of 1,024
// bytes or more. ReplaceNextInEditor replaces the selection when it is a match of the find text,
// then selects the next match after the caret, or puts the caret at the start when there is none.
// ReplaceAllInEditor replaces every match, each as its own undo step, and returns their number.
bool FindAllInEditor(CScintillaWnd* editor, const QByteArray& needle, const SearchOptions& options,
                     QList<FindResult>& results);
void ReplaceNextInEditor(CScintillaWnd* editor, const QByteArray& needle, const QByteArray& replacement,
                         const SearchOptions& options);
int ReplaceAllInEditor(CScintillaWnd* editor, const QByteArray& needle, const QByteArray& replacement,
                       const SearchOptions& options);
// The search of files on disk: after a byte-order mark, unreadable files passed over.
QList<FindResult> FindInFiles(const QStringList& files, const QByteArray& needle, const SearchOptions& options);
