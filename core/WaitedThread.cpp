#include "core/WaitedThread.h"

#include "core/BackgroundThreads.h"

#include <chrono>
#include <cstdio>
#include <exception>

std::shared_ptr<CWaitedThread> g_pDevicePollThread;
std::shared_ptr<CWaitedThread> g_pAutoBackupThread;

CWaitedThread::CWaitedThread(std::function<void()> body) : state_(std::make_shared<State>())
{
    // Taken before the thread starts, so shut-down cannot miss a body that has not begun yet.
    auto token = std::make_shared<BackgroundThreadToken>();
    thread_ = std::thread([state = state_, body = std::move(body), token] {
        try {
            body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "worker thread ended by an exception: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "worker thread ended by an exception\n");
        }
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
        state->cv.notify_all();
    });
}

CWaitedThread::~CWaitedThread()
{
    if (!thread_.joinable())
        return;
    if (Finished())
        thread_.join();
    else
        thread_.detach(); // the body holds its own reference to the shared state
}

bool CWaitedThread::WaitFor(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state_->finished; });
}

bool CWaitedThread::Finished() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->finished;
}
