#include "platform/Workers.h"
#include "platform/WorkerStartsForTest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

struct WorkerThread::State {
    std::string name;
    std::stop_source stop;
    bool finished = false; // guarded by the registry's mutex
};

namespace {

struct Entry {
    std::shared_ptr<WorkerThread::State> state;
    std::thread thread;
};

// Never destroyed: a worker may end while static objects are being torn down.
struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Entry> entries;
    std::stop_source program;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

thread_local WorkerThread::State* t_current = nullptr;

// Takes the threads of finished bodies out of the list; the caller joins them without the lock.
std::vector<std::thread> TakeFinished(Registry& r)
{
    std::vector<std::thread> done;
    auto keep = std::partition(r.entries.begin(), r.entries.end(), [](const Entry& e) { return !e.state->finished; });
    for (auto it = keep; it != r.entries.end(); ++it)
        done.push_back(std::move(it->thread));
    r.entries.erase(keep, r.entries.end());
    return done;
}

void JoinAll(std::vector<std::thread>& threads)
{
    for (std::thread& t : threads)
        if (t.joinable() && t.get_id() != std::this_thread::get_id())
            t.join();
        else if (t.joinable())
            t.detach(); // never expected: a thread's own entry cannot count as finished while it runs
}

} // namespace

WorkerThread::WorkerThread(std::shared_ptr<State> state) : state_(std::move(state)) {}

const std::string& WorkerThread::Name() const { return state_->name; }

void WorkerThread::RequestStop() { state_->stop.request_stop(); }

std::stop_token WorkerThread::Token() const { return state_->stop.get_token(); }

bool WorkerThread::Finished() const
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return state_->finished;
}

bool WorkerThread::OnThisThread() const { return t_current == state_.get(); }

bool WorkerThread::Wait(int timeoutMs)
{
    if (OnThisThread())
        return false;
    Registry& r = TheRegistry();
    std::unique_lock lock(r.mutex);
    const auto done = [this] { return state_->finished; };
    if (timeoutMs < 0) {
        r.changed.wait(lock, done);
        return true;
    }
    return r.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

namespace {
std::atomic<bool> g_noWorkerStarts{false};
} // namespace

void SetNoWorkerStartsForTest(bool none)
{
    g_noWorkerStarts = none;
}

WorkerPtr StartWorker(std::string name, std::function<void(std::stop_token)> body)
{
    if (g_noWorkerStarts)
        return nullptr;
    Registry& r = TheRegistry();
    auto state = std::make_shared<WorkerThread::State>();
    state->name = std::move(name);
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(r.mutex);
        finished = TakeFinished(r);
        if (r.program.stop_requested())
            state->stop.request_stop();
        // Registered before the thread starts, so shut-down never misses a body that has not begun.
        r.entries.push_back(Entry{state, {}});
        try {
            r.entries.back().thread = std::thread([state, body = std::move(body)]() mutable {
                t_current = state.get();
                try {
                    body(state->stop.get_token());
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "worker %s ended by an exception: %s\n", state->name.c_str(), e.what());
                } catch (...) {
                    std::fprintf(stderr, "worker %s ended by an exception\n", state->name.c_str());
                }
                body = nullptr; // what the body holds goes before the worker counts as finished
                t_current = nullptr;
                Registry& reg = TheRegistry();
                std::lock_guard done(reg.mutex);
                state->finished = true;
                reg.changed.notify_all();
            });
        } catch (const std::system_error&) {
            r.entries.pop_back();
            state.reset();
        }
    }
    JoinAll(finished);
    return state ? std::make_shared<WorkerThread>(std::move(state)) : nullptr;
}

bool OwnedWorker::Start(std::string name, std::function<void(std::stop_token)> body)
{
    Wait();
    worker_ = StartWorker(std::move(name), std::move(body));
    return worker_ != nullptr;
}

void OwnedWorker::RequestStop()
{
    if (worker_)
        worker_->RequestStop();
}

bool OwnedWorker::Wait(int timeoutMs)
{
    if (worker_ && !worker_->OnThisThread() && !worker_->Wait(timeoutMs))
        return false;
    worker_.reset();
    return true;
}

void OwnedWorker::StopAndWait()
{
    RequestStop();
    Wait();
}

std::stop_token CurrentStopToken()
{
    if (t_current)
        return t_current->stop.get_token();
    return TheRegistry().program.get_token();
}

bool SleepUnlessStopped(int ms, const std::stop_token& token)
{
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The wait gives the predicate's value on a stop as on a time-out; the token tells them apart.
    cv.wait_for(lock, token, std::chrono::milliseconds(std::max(ms, 0)), [] { return false; });
    return !token.stop_requested();
}

void StopAllWorkers()
{
    Registry& r = TheRegistry();
    std::vector<std::shared_ptr<WorkerThread::State>> states;
    {
        std::lock_guard lock(r.mutex);
        r.program.request_stop();
        for (const Entry& e : r.entries)
            states.push_back(e.state);
    }
    // Outside the lock: a stop callback may start or wait for something of its own.
    for (const auto& s : states)
        s->stop.request_stop();
}

bool ProgramStopping() { return TheRegistry().program.stop_requested(); }

bool JoinAllWorkers(int timeoutMs, std::vector<std::string>* stillRunning)
{
    Registry& r = TheRegistry();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::vector<std::thread> finished;
    bool all;
    {
        std::unique_lock lock(r.mutex);
        const auto allDone = [&r] {
            return std::all_of(r.entries.begin(), r.entries.end(), [](const Entry& e) {
                return e.state->finished || e.state.get() == t_current;
            });
        };
        all = r.changed.wait_until(lock, deadline, allDone);
        finished = TakeFinished(r);
        if (stillRunning) {
            stillRunning->clear();
            for (const Entry& e : r.entries)
                if (e.state.get() != t_current)
                    stillRunning->push_back(e.state->name);
        }
    }
    JoinAll(finished);
    return all;
}

int RunningWorkers()
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return static_cast<int>(std::count_if(r.entries.begin(), r.entries.end(),
                                          [](const Entry& e) { return !e.state->finished; }));
}

int FinishProgram(int exitCode, int waitMs)
{
    StopAllWorkers();
    std::vector<std::string> stragglers;
    if (JoinAllWorkers(waitMs, &stragglers))
        return exitCode;
    for (const std::string& name : stragglers)
        std::fprintf(stderr, "shut-down: worker %s did not stop in time\n", name.c_str());
    std::fflush(nullptr);
    _exit(exitCode);
}

SocketStopGuard::SocketStopGuard(int fd, std::stop_token token)
{
    if (fd >= 0)
        callback_ = std::make_unique<std::stop_callback<std::function<void()>>>(
            std::move(token), std::function<void()>([fd] { ::shutdown(fd, SHUT_RDWR); }));
}

SocketStopGuard::~SocketStopGuard() = default;

StopWakeFd::StopWakeFd(std::stop_token token) : token_(std::move(token))
{
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0)
        return;
    const int fd = fd_;
    callback_ = std::make_unique<std::stop_callback<std::function<void()>>>(token_, std::function<void()>([fd] {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }));
}

StopWakeFd::~StopWakeFd()
{
    callback_.reset(); // waits for a callback running on another thread before the descriptor goes
    if (fd_ >= 0)
        ::close(fd_);
}
