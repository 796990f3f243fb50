// The one way the program shows a message box. Every caller, on any thread, goes through
// QuvMessageBox so that tests can answer the questions instead of a person.
#pragma once

#include <QString>
#include <functional>

// Button and icon flags and answers keep their classic numeric values; stored settings and
// callers compare against them.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Shows a modal message box and returns the answer (IDOK, IDCANCEL, IDYES, IDNO).
// The caption is "QUV" when empty. From a worker thread the box runs on the interface
// thread and the worker waits for the answer. A box that none of its buttons closed (the
// program's end) answers IDCANCEL, whatever its buttons; one with only OK answers IDOK.
// Once the program's end has begun no box is shown.
int QuvMessageBox(const QString& text, unsigned type = MB_OK, const QString& caption = QString());

// The run that holds the busy flag. The command that starts a run notes its kind as it sets the flag;
// one run holds the flag at a time, so the kind noted last is the one under way while the flag is set.
enum class BusyWork { Debug, Compile, Build, Install };
void NoteBusyWork(BusyWork work);

// The answer to a command that would start a run, switch or restore the project while a compile,
// build, install or debug run is under way; it names the run ("正在调试中,先等待调试结束" for a debug run).
void ShowBusyMessage();

// A test replaces the dialog: the hook receives every box and returns the answer.
// It runs on the calling thread. Pass an empty function to restore the real dialog.
using MessageBoxHook = std::function<int(const QString& text, const QString& caption, unsigned type)>;
void SetMessageBoxHook(MessageBoxHook hook);
