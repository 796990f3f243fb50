// What keeps a test from waiting for its entry's time limit: a window that holds the interface
// thread while nobody answers it, and a call that never gives that thread back.
#pragma once

#include <QApplication>
#include <memory>
#include <string>

namespace quvtest {

// The application of every test process: the toolkit's own, which counts how deeply the deliveries
// of events on the interface thread are nested, so that the guard below can tell a window's own
// loop waiting from a test's code at work inside it.
class TestApplication : public QApplication {
public:
    TestApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// How long a window may wait in its own loop, with nothing done inside it, before the guard fails
// its test (a test's answer comes within a few of its checks, tens of milliseconds apart).
inline constexpr int kUnansweredWindowLimitMs = 5000;

// Starts, once for the process, the guard of the windows that hold the interface thread: a modal
// window run in a loop of its own (a message box, a file dialog, the toolkit's own box inside it,
// any dialog run with exec) that waits there for kUnansweredWindowLimitMs with nothing run inside
// it fails the running test, naming its kind, title and texts, and is closed, so that the code
// that opened it goes on. A test that answers a window does so inside its loop (its code then runs
// there, and the wait starts again once it returns). A window that shows the program's own work
// (a busy bar, a download, a rebuild of the packing template, a reinstall of the runtime) waits
// for that work while the timer that watches it runs, not for an answer.
void GuardUnansweredWindows();

// Fails the running test with `why` from any thread, has gtest report that test and the run as
// ended (on the output, and in the result file that --gtest_output asks for) and ends the process
// with status 1: for a watchdog whose test holds the interface thread for good.
[[noreturn]] void FailRunningTestAndEnd(const std::string& why);

// Watches the calling thread for as long as it lives: when it has not gone after `limitMs`, another
// thread fails the running test naming `what` and ends the process (FailRunningTestAndEnd), since a
// call that holds this thread for good can be told only from another.
class HangWatchdog {
public:
    HangWatchdog(int limitMs, std::string what);
    ~HangWatchdog();
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quvtest
