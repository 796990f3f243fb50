#include "core/BackgroundThreads.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {
// Never destroyed: a body may release its token while static objects are being torn down.
struct Counter {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};
Counter& TheCounter()
{
    static Counter* counter = new Counter;
    return *counter;
}
} // namespace

BackgroundThreadToken::BackgroundThreadToken()
{
    Counter& c = TheCounter();
    std::lock_guard<std::mutex> lock(c.mutex);
    ++c.running;
}

BackgroundThreadToken::~BackgroundThreadToken()
{
    Counter& c = TheCounter();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (--c.running == 0)
        c.idle.notify_all();
}

void StartBackgroundThread(std::function<void()> body)
{
    auto token = std::make_shared<BackgroundThreadToken>();
    std::thread([body = std::move(body), token = std::move(token)]() mutable {
        body();
        body = nullptr; // what the body holds goes before the token
        token.reset();
    }).detach();
}

int RunningBackgroundThreads()
{
    Counter& c = TheCounter();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.running;
}

bool WaitForBackgroundThreads(int timeoutMs)
{
    Counter& c = TheCounter();
    std::unique_lock<std::mutex> lock(c.mutex);
    return c.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&c] { return c.running == 0; });
}

int FinishProgram(int exitCode, int waitMs)
{
    if (WaitForBackgroundThreads(waitMs))
        return exitCode;
    std::fflush(nullptr);
    _exit(exitCode);
}
