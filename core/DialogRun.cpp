#include "core/DialogRun.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <atomic>

namespace {
std::atomic<bool> g_programEnding{false};
} // namespace

void BeginProgramEnd(int exitCode)
{
    NoteProgramEnd();
    QCoreApplication::exit(exitCode);
}

void NoteProgramEnd()
{
    g_programEnding.store(true);
}

bool ProgramEndBegun()
{
    return g_programEnding.load();
}

void ResetProgramEndForTests()
{
    g_programEnding.store(false);
}

int RunDialog(QDialog& dialog, int unanswered)
{
    if (ProgramEndBegun())
        return unanswered;
    const QPointer<QDialog> alive(&dialog);
    bool closedItself = false;
    QObject watch;
    QObject::connect(&dialog, &QDialog::finished, &watch, [&closedItself] { closedItself = true; });
    dialog.exec();
    // An answer given in the same pass of the event loop as the end's start counts for nothing.
    if (!alive || !closedItself || ProgramEndBegun())
        return unanswered;
    // What done() left; a message box closed by the window manager sets its answer after done().
    return dialog.result();
}

bool DialogAccepted(QDialog& dialog)
{
    return RunDialog(dialog) == QDialog::Accepted;
}
