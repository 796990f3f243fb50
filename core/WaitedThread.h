// A worker thread that shut-down waits for with a time limit. The object stays valid whether or not
// the thread has ended, so a bounded wait on it is always safe. A body still running when the object
// is destroyed is left to end with the process.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CWaitedThread {
public:
    explicit CWaitedThread(std::function<void()> body);
    ~CWaitedThread();
    CWaitedThread(const CWaitedThread&) = delete;
    CWaitedThread& operator=(const CWaitedThread&) = delete;

    // Waits up to timeoutMs for the body to return; true when it has.
    bool WaitFor(int timeoutMs);
    bool Finished() const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool finished = false;
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// The two threads that shut-down waits for (2,000 ms each): the device poll and the automatic backup.
extern std::shared_ptr<CWaitedThread> g_pDevicePollThread;
extern std::shared_ptr<CWaitedThread> g_pAutoBackupThread;
