// The program's worker threads. Every thread the program starts goes through StartWorker: the
// thread is registered for shut-down and its body gets a stop token. Blocking calls (tools, HTTP,
// socket reads, waits) take a token, by default the calling thread's (CurrentStopToken), and
// return at once when it is set. The program's end sets every token (StopAllWorkers) and joins
// every thread (JoinAllWorkers) instead of abandoning them.
//  - A worker's token is set by RequestStop, by StopAllWorkers, or at its start when the program
//    is already stopping. On a thread that is no worker (the interface thread, a test's own
//    thread) CurrentStopToken is the program's token, set by StopAllWorkers.
//  - Wait(ms) waits for the body to return (-1: no limit); a worker cannot wait for itself.
//  - An exception leaving a body is reported on stderr; the thread then ends as if it returned.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

class WorkerThread {
public:
    struct State;
    explicit WorkerThread(std::shared_ptr<State> state);

    const std::string& Name() const;
    void RequestStop();
    std::stop_token Token() const;
    bool Wait(int timeoutMs = -1);
    bool Finished() const;
    bool OnThisThread() const;

private:
    std::shared_ptr<State> state_;
};
using WorkerPtr = std::shared_ptr<WorkerThread>;

// Starts body on a new registered thread; nullptr when no thread could be created.
WorkerPtr StartWorker(std::string name, std::function<void(std::stop_token)> body);

// The one worker of an owner that runs its work on a worker, one run at a time (a command's run, a
// clean-up aside): Start joins the run before, Wait and StopAndWait end with no run held, and the
// owner's end waits for its run. Used from one thread, the owner's. From the run's own thread
// (a window of the run that calls back into its owner) Wait forgets the run without waiting.
class OwnedWorker {
public:
    OwnedWorker() = default;
    ~OwnedWorker() { Wait(); }
    OwnedWorker(const OwnedWorker&) = delete;
    OwnedWorker& operator=(const OwnedWorker&) = delete;

    // Waits for the run before, then starts body on a new worker; false when no thread could be
    // created (nothing runs then).
    bool Start(std::string name, std::function<void(std::stop_token)> body);
    // Sets the run's token: its tools, waits and message boxes end at once.
    void RequestStop();
    // Waits up to timeoutMs (-1: no limit) for the run to return; true, with the run forgotten,
    // once none is left. A run that outlives the limit stays held.
    bool Wait(int timeoutMs = -1);
    void StopAndWait();
    // Whether a run is held that has not returned yet.
    bool Running() const { return worker_ && !worker_->Finished(); }

private:
    WorkerPtr worker_;
};

std::stop_token CurrentStopToken();
// Sleeps up to ms; false when the token was set before the time was up.
bool SleepUnlessStopped(int ms, const std::stop_token& token = CurrentStopToken());

// Sets the program's token and every worker's.
void StopAllWorkers();
bool ProgramStopping();
// Waits up to timeoutMs for every worker body to return and joins their threads; true when none is
// left. The names of those still running go to *stillRunning.
bool JoinAllWorkers(int timeoutMs, std::vector<std::string>* stillRunning = nullptr);
int RunningWorkers();
// The program's end: sets every token, joins every worker within waitMs and returns exitCode. A
// body that ignores its token past the limit is named on stderr and the process ends at once,
// without destroying the static objects it may still use (buffered output is flushed first).
int FinishProgram(int exitCode, int waitMs);
// How long the program's end waits for its workers once their tokens are set.
inline constexpr int kWorkerJoinLimitMs = 1000;

// Shuts a socket down (both ways) when the token is set, which wakes a receive, send or connect
// blocked on it. Destroy it before the socket is closed.
class SocketStopGuard {
public:
    SocketStopGuard(int fd, std::stop_token token);
    ~SocketStopGuard();
    SocketStopGuard(const SocketStopGuard&) = delete;
    SocketStopGuard& operator=(const SocketStopGuard&) = delete;

private:
    std::unique_ptr<std::stop_callback<std::function<void()>>> callback_;
};

// A descriptor that becomes readable once the token is set, for poll() beside the descriptor a
// blocking call waits on; -1 when none could be made (the token is then checked between waits).
class StopWakeFd {
public:
    explicit StopWakeFd(std::stop_token token);
    ~StopWakeFd();
    StopWakeFd(const StopWakeFd&) = delete;
    StopWakeFd& operator=(const StopWakeFd&) = delete;
    int Fd() const { return fd_; }
    bool Stopped() const { return token_.stop_requested(); }

private:
    std::stop_token token_;
    int fd_ = -1;
    std::unique_ptr<std::stop_callback<std::function<void()>>> callback_;
};
