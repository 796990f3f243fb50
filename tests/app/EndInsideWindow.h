// The program's end run from inside a window that a worker asked the interface thread to show, as
// the handler of a lost display runs it: the toolkit's last words come inside that window's own
// loop, so the interface thread never returns to the worker's call while the end waits for the
// workers.
#pragma once

#include "ModalGuard.h"
#include "QuvTest.h"
#include "core/QDApp.h"
#include "platform/Workers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace quvtest {

struct EndInsideWindowOutcome {
    bool shown = false; // the window came
    int finished = 0;   // what the join of the workers gave: 3 when every worker was joined
};

// How long the end run inside the window may take, whenever the window came: the shut-down's own
// limits and the workers' join limit, with room for a loaded machine.
inline constexpr int kEndInsideWindowLimitMs = kEventLimitMs;

// Runs the event loop, starting with `start`, until a window for which `isTheWindow` holds is the
// shown active modal window; inside that window's loop it then runs the shut-down (tool windows
// kept, as without a display) and the join of every worker within its limit (FinishProgram with 3),
// and leaves every loop. `otherWindow` gets each other modal window shown before it. A window that
// has not come after windowLimitMs ends the loop (the outcome says it was not shown). The end has
// a limit of its own, kEndInsideWindowLimitMs from the moment the window came: an end that has not
// returned by then fails the test, which gtest reports, and ends the process (the end holds the
// interface thread, which nothing can give back).
inline EndInsideWindowOutcome EndInsideWindow(const AppHooks& hooks, const std::function<bool(QWidget*)>& isTheWindow,
                                              const std::function<void()>& start, int windowLimitMs,
                                              const std::function<void(QWidget*)>& otherWindow = {})
{
    EndInsideWindowOutcome outcome;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (!isTheWindow(w)) {
            if (otherWindow)
                otherWindow(w);
            return;
        }
        watch.stop();
        outcome.shown = true;
        const HangWatchdog watchdog(kEndInsideWindowLimitMs, "the program's end did not return from inside the window");
        AppHooks shutDown = hooks;
        shutDown.destroyToolWindows = nullptr;
        CQDApp::Shutdown(shutDown, 1);
        outcome.finished = FinishProgram(3, kWorkerJoinLimitMs);
        QCoreApplication::exit(0); // the window's loop and the caller's
    });
    watch.start(20);
    // Only so that a window that never comes cannot hang the caller.
    QTimer windowLimit;
    windowLimit.setSingleShot(true);
    QObject::connect(&windowLimit, &QTimer::timeout, [&] {
        if (!outcome.shown)
            qApp->quit();
    });
    windowLimit.start(windowLimitMs);
    QTimer::singleShot(0, qApp, start);
    qApp->exec();
    return outcome;
}

} // namespace quvtest
