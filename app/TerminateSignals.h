// SIGTERM and SIGINT (logout, Ctrl+C in a terminal) begin the program's end: every running event
// loop returns (the main one and each open dialog's), so that shut-down runs and the shared
// debugger block is removed, and no open dialog counts as answered. A signal that arrives while
// start-up shows a dialog (the first-run welcome) closes that dialog, and the main loop is then not
// entered (ProgramEndBegun()).
#pragma once

class QCoreApplication;

// Installs the handlers, once for the process; the signals are taken on `app`'s thread.
void QuitOnTerminateSignals(QCoreApplication& app);
