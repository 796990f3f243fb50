// The editors' navigation history: where the user edited and where go-to-definition jumped from,
// kept on the frame's back and forward stacks (CMainFrame::BackStack / ForwardStack). Recording
// an edit keeps the entries of the same file on their lines as lines come and go, and keeps each
// stack small.
#pragma once

#include "core/MainFrame.h"

#include <QList>

using NavigationStack = QList<CMainFrame::NavigationEntry>;

// One edit as an editor reports it.
struct NavigationEdit {
    QString path;
    int line = 0;        // 0-based line of the edit
    int column = 0;      // byte column of the edit in that line
    int lineLength = 0;  // the line's length without its line end
    int lineDelta = 0;   // the file's line count now minus at the previous recording
    bool lineBreak = false; // the edited character is a line end: no entry is made for it
    bool place = true;   // false: only move the entries of the file, record no place
};

// Entries on deleted lines are dropped, later entries of the file follow the line count, and the
// edit's place becomes the newest back entry (or updates it when it is on the same line). A stack
// that held more than 100 entries keeps its newest 50.
void RecordNavigationEdit(NavigationStack& back, NavigationStack& forward, const NavigationEdit& edit);
