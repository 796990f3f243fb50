// The worker registry: stop tokens reach every worker and the program's end joins them all.
#include "QuvTest.h"
#include "platform/Workers.h"

#include <atomic>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdexcept>
#include <thread>

namespace {

// A body that sleeps a minute unless its token ends the sleep.
void SleepAMinute(std::stop_token stop)
{
    SleepUnlessStopped(60000, stop);
}

} // namespace

TEST(Workers, StopAllEndsEveryBlockedWorkerAndTheProgramEndJoinsThem)
{
    std::atomic<int> ended{0};
    std::vector<WorkerPtr> workers;
    for (const char* name : {"a", "b", "c"})
        workers.push_back(StartWorker(name, [&ended](std::stop_token stop) {
            SleepAMinute(stop);
            ++ended;
        }));
    // One more that knows nothing of its token: it waits in the shared helper through the thread's own token.
    workers.push_back(StartWorker("implicit", [&ended](std::stop_token) {
        SleepUnlessStopped(60000);
        ++ended;
    }));
    EXPECT_EQ(RunningWorkers(), 4);
    EXPECT_FALSE(JoinAllWorkers(50)); // joining alone stops nothing

    // The sleeps last a minute: only the stop ends them within the limit (a worker left running
    // would end the process).
    EXPECT_EQ(FinishProgram(7, quvtest::kEventLimitMs), 7);
    EXPECT_EQ(ended.load(), 4);
    EXPECT_EQ(RunningWorkers(), 0);
    for (const WorkerPtr& w : workers)
        EXPECT_TRUE(w->Finished());
    EXPECT_TRUE(ProgramStopping());
    EXPECT_TRUE(CurrentStopToken().stop_requested()); // this thread is no worker: the program's token

    // A worker started once the program stops starts with its token set.
    std::atomic<bool> sawStop{false};
    WorkerPtr late = StartWorker("late", [&sawStop](std::stop_token stop) { sawStop = stop.stop_requested(); });
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->Wait(5000));
    EXPECT_TRUE(sawStop.load());
}

TEST(Workers, RequestStopEndsOnlyThatWorker)
{
    WorkerPtr one = StartWorker("one", SleepAMinute);
    WorkerPtr two = StartWorker("two", SleepAMinute);
    one->RequestStop();
    EXPECT_TRUE(one->Wait(5000));
    EXPECT_FALSE(two->Wait(100));
    EXPECT_FALSE(ProgramStopping());
    two->RequestStop();
    EXPECT_TRUE(two->Wait(5000));
    EXPECT_TRUE(JoinAllWorkers(5000));
}

TEST(Workers, AStubbornWorkerIsNamedAndAThrowingOneStillEnds)
{
    std::atomic<bool> release{false};
    WorkerPtr stubborn = StartWorker("stubborn", [&release](std::stop_token) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    WorkerPtr thrower = StartWorker("thrower", [](std::stop_token) { throw std::runtime_error("boom"); });
    EXPECT_TRUE(thrower->Wait(5000));
    StopAllWorkers();
    std::vector<std::string> left;
    EXPECT_FALSE(JoinAllWorkers(100, &left));
    EXPECT_EQ(left, std::vector<std::string>{"stubborn"});
    release = true;
    EXPECT_TRUE(JoinAllWorkers(5000, &left));
    EXPECT_TRUE(left.empty());
}

TEST(Workers, AWorkerCannotWaitForItselfAndKnowsItsOwnThread)
{
    std::atomic<int> answers{0};
    WorkerPtr self;
    std::atomic<bool> ready{false};
    WorkerPtr w = StartWorker("self", [&](std::stop_token) {
        while (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        answers = (self->OnThisThread() ? 1 : 0) + (self->Wait(1000) ? 0 : 2);
    });
    self = w;
    ready = true;
    EXPECT_TRUE(w->Wait(5000));
    EXPECT_EQ(answers.load(), 3);
    EXPECT_FALSE(w->OnThisThread());
}

// An owner's one run: a wait with a limit that the run outlives keeps it (a later stop still
// reaches it), StopAndWait ends it and leaves none, and the next Start runs again.
TEST(Workers, AnOwnedWorkerHoldsItsRunUntilItHasReturned)
{
    OwnedWorker owner;
    EXPECT_FALSE(owner.Running());
    std::atomic<int> ended{0};
    ASSERT_TRUE(owner.Start("owned", [&ended](std::stop_token stop) {
        SleepAMinute(stop);
        ++ended;
    }));
    EXPECT_TRUE(owner.Running());
    EXPECT_FALSE(owner.Wait(50));
    EXPECT_TRUE(owner.Running());
    owner.StopAndWait();
    EXPECT_FALSE(owner.Running());
    EXPECT_EQ(ended.load(), 1);

    ASSERT_TRUE(owner.Start("owned again", [&ended](std::stop_token) { ++ended; }));
    EXPECT_TRUE(owner.Wait(quvtest::kEventLimitMs));
    EXPECT_FALSE(owner.Running());
    EXPECT_EQ(ended.load(), 2);
}

TEST(Workers, WakeDescriptorBecomesReadableWhenTheTokenIsSet)
{
    std::stop_source source;
    StopWakeFd wake(source.get_token());
    ASSERT_GE(wake.Fd(), 0);
    pollfd p{wake.Fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    std::thread([&source] { source.request_stop(); }).join();
    EXPECT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_TRUE(wake.Stopped());
    // Made after the stop, it is readable at once.
    StopWakeFd late(source.get_token());
    pollfd q{late.Fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&q, 1, 0), 1);
}

// The sleep tells a stop from the end of its time, so a loop of sleeps ends with its token.
TEST(Workers, SleepReportsAStop)
{
    std::stop_source source;
    EXPECT_TRUE(SleepUnlessStopped(1, source.get_token()));
    WorkerPtr w = StartWorker("sleeper", [](std::stop_token) {
        while (SleepUnlessStopped(10)) {
        }
    });
    ASSERT_TRUE(w);
    source.request_stop();
    EXPECT_FALSE(SleepUnlessStopped(60000, source.get_token()));
    w->RequestStop();
    EXPECT_TRUE(w->Wait(5000));
}
