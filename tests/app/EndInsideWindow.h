// The program's end run from inside a window that a worker asked the interface thread to show, as
// the handler of a lost display runs it: the toolkit's last words come inside that window's own
// loop, so the interface thread never returns to the worker's call while the end waits for the
// workers.
#pragma once

#include "core/QDApp.h"
#include "platform/Workers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace quvtest {

struct EndInsideWindowOutcome {
    bool shown = false; // the window came
    int finished = 0;   // what the join of the workers gave: 3 when every worker was joined
};

// Runs the event loop, starting with `start`, until a window for which `isTheWindow` holds is the
// shown active modal window; inside that window's loop it then runs the shut-down (tool windows
// kept, as without a display) and the join of every worker within its limit (FinishProgram with 3),
// and leaves every loop. `otherWindow` gets each other modal window shown before it. A window that
// never comes ends the loop after waitMs; an end that does not return within waitMs ends the
// process, saying so.
inline EndInsideWindowOutcome EndInsideWindow(const AppHooks& hooks, const std::function<bool(QWidget*)>& isTheWindow,
                                              const std::function<void()>& start, int waitMs,
                                              const std::function<void(QWidget*)>& otherWindow = {})
{
    // A hang of the end holds the interface thread: only another thread can tell.
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    const auto end = [&] {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        changed.notify_all();
    };
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return ended; })) {
            std::fprintf(stderr, "the program's end did not return from inside the window\n");
            std::_Exit(1);
        }
    });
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
        AppHooks shutDown = hooks;
        shutDown.destroyToolWindows = nullptr;
        CQDApp::Shutdown(shutDown, 1);
        outcome.finished = FinishProgram(3, kWorkerJoinLimitMs);
        end();
        QCoreApplication::exit(0); // the window's loop and the caller's
    });
    watch.start(20);
    // Only so that a window that never comes cannot hang the caller.
    QTimer::singleShot(waitMs, qApp, [&] {
        if (!outcome.shown)
            qApp->quit();
    });
    QTimer::singleShot(0, qApp, start);
    qApp->exec();
    end();
    watchdog.join();
    return outcome;
}

} // namespace quvtest
