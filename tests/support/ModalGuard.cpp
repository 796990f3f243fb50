#include "ModalGuard.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quvtest {

namespace {

// How deeply the deliveries of events are nested on this thread now.
thread_local int t_notifyDepth = 0;

// The windows that close themselves once the work they show is done.
constexpr const char* kWorkWindows[] = {"CMyProgressDlg", "CDlg_DownFile", "CDlg_Unpacket", "CMyUpdataApkDlg"};

// Whether the window waits for the program's work: a work window while the timer that watches
// that work runs (before its work starts, and after a failure it stays up for, it waits for an
// answer as any other).
bool WaitsForWork(const QWidget* window)
{
    if (std::none_of(std::begin(kWorkWindows), std::end(kWorkWindows), [window](const char* kind) { return window->inherits(kind); }))
        return false;
    const QList<QTimer*> timers = window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    return std::any_of(timers.cbegin(), timers.cend(), [](const QTimer* t) { return t->isActive(); });
}

// The window's kind, title and texts, as a failure names them.
std::string Describe(QWidget* window)
{
    QStringList parts{QString::fromLatin1(window->metaObject()->className())};
    if (!window->windowTitle().isEmpty())
        parts << QLatin1Char('"') + window->windowTitle() + QLatin1Char('"');
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
        parts << box->text();
        if (!box->informativeText().isEmpty())
            parts << box->informativeText();
    } else if (auto* files = qobject_cast<QFileDialog*>(window)) {
        parts << QStringLiteral("folder ") + files->directory().path() << QStringLiteral("choice ") + files->selectedFiles().join(u", ");
    } else {
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty())
                parts << label->text();
        }
    }
    return parts.join(QStringLiteral(" | ")).toStdString();
}

void Close(QWidget* window)
{
    auto* dialog = qobject_cast<QDialog*>(window);
    if (dialog) {
        dialog->reject(); // as Esc closes it
        if (dialog->isVisible())
            dialog->done(QDialog::Rejected);
    }
    if (window->isVisible())
        window->hide(); // its loop, if any, ends with it
}

class UnansweredWindowGuard : public QObject {
public:
    explicit UnansweredWindowGuard(QObject* parent) : QObject(parent)
    {
        qApp->installEventFilter(this);
        timer_.setInterval(kCheckMs);
        connect(&timer_, &QTimer::timeout, this, [this] { Check(); });
        timer_.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            NoteShown(static_cast<QWidget*>(watched));
        return false;
    }

private:
    static constexpr int kCheckMs = 100;
    // A check that comes this much later than the last one found the window waiting: the thread
    // was held meanwhile (a test's code at work that let no events through).
    static constexpr int kHeldMs = 1000;

    // Where a window's loop runs: how deeply the deliveries of events are nested and how many loops
    // run when it is shown. A window run with exec() delivers its events at that depth, in one more
    // loop; code of a test's at work inside it delivers them deeper.
    struct Shown {
        QPointer<QWidget> window;
        int depth;
        int loops;
    };

    void NoteShown(QWidget* window)
    {
        shown_.erase(std::remove_if(shown_.begin(), shown_.end(), [window](const Shown& s) { return !s.window || s.window == window; }),
                     shown_.end());
        shown_.push_back({window, t_notifyDepth, QThread::currentThread()->loopLevel()});
    }

    // Whether this check runs in the window's own loop with nothing else at work on this thread.
    bool WaitingInItsOwnLoop(QWidget* window) const
    {
        const auto it = std::find_if(shown_.cbegin(), shown_.cend(), [window](const Shown& s) { return s.window == window; });
        return it != shown_.cend() && t_notifyDepth == it->depth && QThread::currentThread()->loopLevel() == it->loops + 1;
    }

    void Check()
    {
        QWidget* window = QApplication::activeModalWidget();
        if (!window || !window->isVisible() || WaitsForWork(window) || !WaitingInItsOwnLoop(window)) {
            waiting_ = nullptr;
            return;
        }
        if (window != waiting_ || lastCheck_.elapsed() > kHeldMs) {
            waiting_ = window;
            since_.start();
        }
        lastCheck_.start();
        if (since_.elapsed() < kUnansweredWindowLimitMs)
            return;
        waiting_ = nullptr;
        ADD_FAILURE() << "nobody answered a window for " << kUnansweredWindowLimitMs / 1000 << " s: " << Describe(window);
        Close(window);
    }

    QTimer timer_;
    std::vector<Shown> shown_;
    QPointer<QWidget> waiting_;
    QElapsedTimer since_;     // since when it has waited
    QElapsedTimer lastCheck_; // the last check that found it waiting
};

} // namespace

TestApplication::TestApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TestApplication::notify(QObject* receiver, QEvent* event)
{
    ++t_notifyDepth;
    struct Leave {
        ~Leave() { --t_notifyDepth; }
    } leave;
    return QApplication::notify(receiver, event);
}

void GuardUnansweredWindows()
{
    static UnansweredWindowGuard* guard = new UnansweredWindowGuard(qApp);
    (void)guard;
}

void FailRunningTestAndEnd(const std::string& why)
{
    static std::mutex once;
    once.lock(); // a second caller waits here until the first has ended the process
    ADD_FAILURE() << why;
    ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    ::testing::TestEventListeners& listeners = unit.listeners();
    if (const ::testing::TestInfo* test = unit.current_test_info()) {
        if (::testing::TestEventListener* printer = listeners.default_result_printer())
            printer->OnTestEnd(*test);
    }
    if (::testing::TestEventListener* results = listeners.default_xml_generator())
        results->OnTestIterationEnd(unit, 0);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

struct HangWatchdog::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool gone = false;
    std::thread thread;
};

HangWatchdog::HangWatchdog(int limitMs, std::string what) : state_(std::make_unique<State>())
{
    State* state = state_.get();
    state->thread = std::thread([state, limitMs, what = std::move(what)] {
        std::unique_lock lock(state->mutex);
        if (state->changed.wait_for(lock, std::chrono::milliseconds(limitMs), [state] { return state->gone; }))
            return;
        lock.unlock();
        FailRunningTestAndEnd(what + " within " + std::to_string(limitMs) + " ms");
    });
}

HangWatchdog::~HangWatchdog()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->gone = true;
    }
    state_->changed.notify_all();
    state_->thread.join();
}

} // namespace quvtest
