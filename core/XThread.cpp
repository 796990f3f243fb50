#include "core/XThread.h"

#include "core/AppGlobals.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

xThread::xThread() = default;

xThread::~xThread()
{
    StopAndWait();
}

bool xThread::ShouldStop() const
{
    return m_stop.load() != 0 || g_bAppExiting.load();
}

bool xThread::Start(void* user)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_running.load())
        return false;
    if (m_worker) {
        // The previous body has returned; collect its thread before starting the next one.
        if (m_worker->OnThisThread())
            return false;
        m_worker->Wait();
        m_worker.reset();
    }
    m_user = user;
    // Cleared here rather than on the new thread, so a stop requested right after Start is not lost.
    m_stop.store(0);
    m_running.store(true);
    m_worker = StartWorker("xThread", [this](std::stop_token) { ThreadEntry(); });
    if (!m_worker) {
        m_running.store(false);
        m_stop.store(1);
        return false;
    }
    m_owner.store(user);
    return true;
}

void xThread::ThreadEntry()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::srand(static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id()) +
                                     std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
    // The worker's token, set by Terminate or by the program's end, is the stop flag too.
    std::stop_callback onStop(CurrentStopToken(), [this] { m_stop.store(1); });
    try {
        Run(m_user);
        OnExit(0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "worker thread ended by an exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "worker thread ended by an unknown exception\n");
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_owner.store(nullptr);
    m_stop.store(1);
    m_running.store(false);
    m_idle.notify_all();
}

void xThread::Terminate()
{
    if (!m_running.load())
        return;
    m_owner.store(nullptr);
    m_stop.store(1);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_worker)
        m_worker->RequestStop();
}

bool xThread::Wait(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_running.load() && m_worker && m_worker->OnThisThread())
        return false; // the body cannot wait for itself
    const auto idle = [this] { return !m_running.load(); };
    if (timeoutMs < 0)
        m_idle.wait(lock, idle);
    else if (!m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle))
        return false;
    if (m_worker && !m_worker->OnThisThread()) {
        m_worker->Wait();
        m_worker.reset();
    }
    return true;
}

void xThread::StopAndWait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_worker)
        return;
    if (m_worker->OnThisThread()) {
        // Destroyed from its own body: nobody can wait, let the thread finish on its own.
        m_worker.reset();
        return;
    }
    m_stop.exchange(1);
    m_worker->RequestStop();
    m_idle.wait(lock, [this] { return !m_running.load(); });
    m_worker->Wait();
    m_worker.reset();
}
