#include "core/PrivateMessages.h"

#include "platform/Workers.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

struct PrivateMessageWait {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    qintptr result = 0;
};

namespace {
std::atomic<bool> g_closed{false};

bool OnThreadOf(QObject* target)
{
    return QThread::currentThread() == target->thread();
}
} // namespace

PrivateMessageEvent::PrivateMessageEvent(int message, qintptr w, qintptr l, const QString& t)
    : QEvent(static_cast<QEvent::Type>(message)), wParam(w), lParam(l), text(t)
{
}

PrivateMessageEvent::~PrivateMessageEvent()
{
    // An event dropped without being handled (receiver gone) must still release its sender.
    if (wait_) {
        std::lock_guard<std::mutex> lock(wait_->mutex);
        wait_->done = true;
        wait_->cv.notify_all();
    }
}

bool IsPrivateMessage(const QEvent* event)
{
    const int t = static_cast<int>(event->type());
    return t >= WM_QD_DEBUGPAUSED && t <= WM_QD_RUNNERTEXT;
}

void SetPrivateMessagesClosed(bool closed)
{
    g_closed.store(closed);
}

qintptr SendPrivateMessage(QObject* target, int message, qintptr wParam, qintptr lParam, const QString& text)
{
    if (!target || g_closed.load())
        return 0;
    if (OnThreadOf(target)) {
        PrivateMessageEvent ev(message, wParam, lParam, text);
        QCoreApplication::sendEvent(target, &ev);
        return ev.result;
    }
    auto wait = std::make_shared<PrivateMessageWait>();
    auto* ev = new PrivateMessageEvent(message, wParam, lParam, text);
    ev->wait_ = wait;
    QCoreApplication::postEvent(target, ev);
    // A sender whose thread is told to stop gives up too: its receiver may be waiting for it to end.
    const std::stop_token stop = CurrentStopToken();
    std::unique_lock<std::mutex> lock(wait->mutex);
    while (!wait->done) {
        wait->cv.wait_for(lock, std::chrono::milliseconds(50));
        if (!wait->done && (g_closed.load() || stop.stop_requested())) {
            wait->abandoned = true;
            return 0;
        }
    }
    return wait->result;
}

void PostPrivateMessage(QObject* target, int message, qintptr wParam, qintptr lParam, const QString& text)
{
    if (!target)
        return;
    QCoreApplication::postEvent(target, new PrivateMessageEvent(message, wParam, lParam, text));
}

bool DispatchPrivateMessage(PrivateMessageEvent* event, const std::function<qintptr(PrivateMessageEvent&)>& handler)
{
    if (!event->wait_) {
        event->result = handler(*event);
        return true;
    }
    // The sender waits on this lock while the handler runs, so it cannot give up half-way and
    // leave the handler reading data on a stack that is gone.
    const std::shared_ptr<PrivateMessageWait> wait = event->wait_;
    std::unique_lock<std::mutex> lock(wait->mutex);
    if (wait->abandoned)
        return false;
    wait->result = handler(*event);
    event->result = wait->result;
    wait->done = true;
    wait->cv.notify_all();
    return true;
}
