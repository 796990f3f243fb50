// Base of objects that own one worker thread.
//  - Derive, implement Run(user); a body that loops polls ShouldStop() (the stop flag or g_bAppExiting).
//    The thread is one of the program's registered workers: Terminate() and the program's end also set
//    its stop token, so the body's blocking calls (tools, transfers, waits) return at once.
//  - Start(user) starts the thread and returns true; false when the thread could not be created or when
//    the object's thread is still running (an object runs one thread at a time; start it again once idle).
//  - Terminate() asks the body to stop and returns at once: threads cannot be killed safely, so the body
//    is expected to notice the stop flag. The object stays "running" until the body returns.
//  - Wait(ms) waits for the body to return (-1: no limit); true when idle.
//  - Destruction requests a stop and waits for the body. A derived class whose Run uses its own members
//    must call StopAndWait() in its own destructor, so the body ends before those members are destroyed.
//  - An exception leaving Run is caught and reported on stderr; the thread then ends as if Run returned.
#pragma once

#include "platform/Workers.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class xThread {
public:
    xThread();
    virtual ~xThread();
    xThread(const xThread&) = delete;
    xThread& operator=(const xThread&) = delete;

    bool Start(void* user = nullptr);
    void Terminate();
    bool Wait(int timeoutMs = -1);
    void StopAndWait();

    bool IsRunning() const { return m_running.load(); }
    // 1 while a stop is requested or no body runs, 0 while the body runs undisturbed.
    int StopFlag() const { return m_stop.load(); }
    bool ShouldStop() const;
    void* RunningOwner() const { return m_owner.load(); }

protected:
    virtual void Run(void* user) = 0;
    // Called on the worker thread after Run returns.
    virtual void OnExit(int code) {}

private:
    void ThreadEntry();

    std::atomic<int> m_stop{1};
    void* m_user = nullptr;
    std::atomic<void*> m_owner{nullptr};
    std::atomic<bool> m_running{false};
    WorkerPtr m_worker;
    std::mutex m_mutex; // guards m_worker and the idle/running change
    std::condition_variable m_idle;
};
