#include "core/BackgroundThreads.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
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
