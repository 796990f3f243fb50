// Hands work from worker threads to the interface thread.
// RunOnUiThread waits for the result ("send"); ShowOnUiThread does too, for a call that shows a
// window; PostToUiThread does not wait ("post").
#pragma once

#include "platform/Workers.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

inline bool IsUiThread()
{
    return !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
}

namespace uithread {
// One call handed to the interface thread. The call and its result live in state shared by the
// caller and the queued call, so a caller that stops waiting leaves nothing behind that the call
// still writes to.
template <typename F>
auto Send(F&& f, bool leaveWindowUp) -> std::invoke_result_t<std::decay_t<F>&>
{
    using Fn = std::decay_t<F>;
    using R = std::invoke_result_t<Fn&>;
    using Slot = std::conditional_t<std::is_void_v<R>, int, R>;
    enum class Stage { Queued, Running, Done, Dropped };
    struct Call {
        explicit Call(F&& fn) : f(std::forward<F>(fn)) {}
        std::mutex mutex;
        std::condition_variable_any cv;
        Stage stage = Stage::Queued;
        Fn f;
        Slot result{};
    };
    auto call = std::make_shared<Call>(std::forward<F>(f));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [call] {
            {
                std::lock_guard lock(call->mutex);
                if (call->stage == Stage::Dropped)
                    return; // the caller has gone before the call began
                call->stage = Stage::Running;
            }
            Slot result{};
            if constexpr (std::is_void_v<R>)
                call->f();
            else
                result = call->f();
            std::lock_guard lock(call->mutex);
            call->result = std::move(result);
            call->stage = Stage::Done;
            call->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(call->mutex);
    call->cv.wait(lock, CurrentStopToken(), [&] { return call->stage == Stage::Done; });
    if (call->stage == Stage::Queued)
        call->stage = Stage::Dropped;
    else if (call->stage == Stage::Running && !leaveWindowUp)
        call->cv.wait(lock, [&] { return call->stage == Stage::Done; });
    if constexpr (!std::is_void_v<R>)
        return call->stage == Stage::Done ? std::move(call->result) : R{};
}
} // namespace uithread

// Runs f on the interface thread and returns its result; a direct call when already there. From a
// worker, the wait ends at once when the worker's stop token is set before f has begun: f is then
// never run and the result is R{} (the interface thread no longer serves calls at shut-down). A call
// that has begun is waited for, as f may use what lives in the caller.
template <typename F>
auto RunOnUiThread(F&& f) -> std::invoke_result_t<F>
{
    if (IsUiThread())
        return f();
    // f goes by reference: the caller waits for any call that has begun.
    return uithread::Send([&f]() -> decltype(auto) { return f(); }, false);
}

// Runs f, which shows a window (a dialog, a message box) and returns the user's answer, on the
// interface thread; a direct call when already there. From a worker, the wait ends at once when the
// worker's stop token is set, also while the window is up: the program's end may run inside that
// window's own loop, on the interface thread, and wait for this worker. The answer is then R{} (the
// window's cancel). f is kept by the call until it is done: it must own what it uses (capture by
// value), as the caller may have gone when the window closes.
template <typename F>
auto ShowOnUiThread(F f) -> std::invoke_result_t<F&>
{
    if (IsUiThread())
        return f();
    return uithread::Send(std::move(f), true);
}

// Queues f for the interface thread and returns at once. Calls keep their order.
template <typename F>
void PostToUiThread(F&& f)
{
    if (!QCoreApplication::instance()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(f), Qt::QueuedConnection);
}
