// Hands work from worker threads to the interface thread.
// RunOnUiThread waits for the result ("send"); PostToUiThread does not wait ("post").
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <type_traits>
#include <utility>

inline bool IsUiThread()
{
    return !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs f on the interface thread and returns its result; a direct call when already there.
template <typename F>
auto RunOnUiThread(F&& f) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    if (IsUiThread())
        return f();
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(f), Qt::BlockingQueuedConnection);
    } else {
        R result{};
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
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
