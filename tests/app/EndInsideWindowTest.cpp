// The harness that runs the program's end from inside a window (EndInsideWindow.h): the wait for
// the window and the end inside it each have their own limit.
#include "EndInsideWindow.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <gtest/gtest.h>
#include <thread>

using namespace quvtest;

namespace {

// A shut-down whose first step takes longer than the whole wait for the window (a slow end of the
// device's session) runs to its end inside a window that came at once: the end's time is its own,
// not what the wait for the window left of a limit they shared.
TEST(EndInsideWindow, AnEndLongerThanTheWaitForTheWindowRunsToItsEnd)
{
    constexpr int kWindowLimitMs = 1000;
    bool sessionEnded = false;
    AppHooks hooks;
    hooks.endDeviceSession = [&sessionEnded] {
        // A step that lasts, not one that waits for something: nothing to wait for but the time.
        for (QDeadlineTimer past(2 * kWindowLimitMs); !past.hasExpired();)
            std::this_thread::sleep_for(past.remainingTimeAsDuration());
        sessionEnded = true;
    };
    const EndInsideWindowOutcome outcome = EndInsideWindow(
        hooks, [](QWidget* w) { return w->objectName() == QStringLiteral("theWindow"); },
        [] {
            QDialog window;
            window.setObjectName(QStringLiteral("theWindow"));
            window.exec();
        },
        kWindowLimitMs);
    EXPECT_TRUE(outcome.shown);
    EXPECT_TRUE(sessionEnded);
    EXPECT_EQ(outcome.finished, 3);
}

} // namespace
