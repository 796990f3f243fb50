// The one way a dialog whose answer starts work is run, and the mark of the program's end.
//
// The program's end (a terminate signal at logout, the main window's close) makes every running
// event loop return, the main loop and each open dialog's. A dialog's exec() then returns without
// any of its buttons having closed it, with the result it had (0, which some dialogs give their
// confirming button), and the code after it runs on. RunDialog tells such an end from an answer:
// only a dialog that closed itself (done(): its buttons, Enter, Escape, the window manager's close
// through reject()) answers, and nothing answers once the program's end has begun.
#pragma once

class QDialog;

// Begins the program's end: marks it (NoteProgramEnd) and makes every running event loop return.
void BeginProgramEnd(int exitCode);
// Marks the program's end without touching the event loops (the shut-down marks it too).
void NoteProgramEnd();
// Whether the program's end has begun.
bool ProgramEndBegun();
// A test that ended the program and starts it anew in the same process.
void ResetProgramEndForTests();

// Runs `dialog` modally and returns its result when the dialog closed itself before the program's
// end began, else `unanswered` (also when the dialog is gone). Once the end has begun the dialog is
// not shown at all.
int RunDialog(QDialog& dialog, int unanswered = 0);
// Whether the dialog was accepted by itself (RunDialog gave QDialog::Accepted).
bool DialogAccepted(QDialog& dialog);
