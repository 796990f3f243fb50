#include "core/XThread.h"

#include "core/AppGlobals.h"
#include "core/BackgroundThreads.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>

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
    if (m_thread.joinable()) {
        // The previous body has returned; collect its thread before starting the next one.
        if (m_thread.get_id() == std::this_thread::get_id())
            return false;
        m_thread.join();
    }
    m_user = user;
    // Cleared here rather than on the new thread, so a stop requested right after Start is not lost.
    m_stop.store(0);
    m_running.store(true);
    try {
        // Taken before the thread starts, so shut-down cannot miss a body that has not begun yet.
        auto token = std::make_shared<BackgroundThreadToken>();
        m_thread = std::thread([this, token] { ThreadEntry(); });
    } catch (const std::system_error&) {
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
}

bool xThread::Wait(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_running.load() && m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id())
        return false; // the body cannot wait for itself
    const auto idle = [this] { return !m_running.load(); };
    if (timeoutMs < 0)
        m_idle.wait(lock, idle);
    else if (!m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle))
        return false;
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

void xThread::StopAndWait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id()) {
        // Destroyed from its own body: nobody can wait, let the thread finish on its own.
        m_thread.detach();
        return;
    }
    m_stop.exchange(1);
    m_idle.wait(lock, [this] { return !m_running.load(); });
    m_thread.join();
}
