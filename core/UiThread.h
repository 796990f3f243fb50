// Hands work from worker threads to the interface thread.
// RunOnUiThread waits for the result ("send"); PostToUiThread does not wait ("post").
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

// Runs f on the interface thread and returns its result; a direct call when already there. From a
// worker, the wait ends at once when the worker's stop token is set before f has begun: f is then
// never run and the result is R{} (the interface thread no longer serves calls at shut-down).
template <typename F>
auto RunOnUiThread(F&& f) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    if (IsUiThread())
        return f();
    enum class Stage { Queued, Running, Done, Dropped };
    struct Call {
        std::mutex mutex;
        std::condition_variable_any cv;
        Stage stage = Stage::Queued;
    };
    auto call = std::make_shared<Call>();
    using Slot = std::conditional_t<std::is_void_v<R>, int, R>;
    Slot result{};
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [call, &f, &result] {
            {
                std::lock_guard lock(call->mutex);
                if (call->stage == Stage::Dropped)
                    return; // the caller has gone: f and result no longer exist
                call->stage = Stage::Running;
            }
            if constexpr (std::is_void_v<R>)
                f();
            else
                result = f();
            std::lock_guard lock(call->mutex);
            call->stage = Stage::Done;
            call->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(call->mutex);
    call->cv.wait(lock, CurrentStopToken(), [&] { return call->stage == Stage::Done; });
    if (call->stage == Stage::Queued)
        call->stage = Stage::Dropped;
    else // begun before the stop: it is waited for, as it uses what lives here
        call->cv.wait(lock, [&] { return call->stage == Stage::Done; });
    if constexpr (!std::is_void_v<R>)
        return result;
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
