#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "core/XThread.h"
#include "platform/Workers.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A worker whose body the test supplies.
class Worker : public xThread {
public:
    explicit Worker(std::function<void(Worker&, void*)> body) : body_(std::move(body)) {}
    ~Worker() override { StopAndWait(); }
    std::atomic<int> exits{0};

protected:
    void Run(void* user) override { body_(*this, user); }
    void OnExit(int code) override { exits += (code == 0) ? 1 : 100; }

private:
    std::function<void(Worker&, void*)> body_;
};

void LoopUntilStopped(Worker& w, void*)
{
    while (!w.ShouldStop())
        std::this_thread::yield();
}

} // namespace

TEST(XThread, ShortBodyRunsOnceWithTheUserPointerAndLeavesTheObjectIdle)
{
    int value = 0;
    Worker w([](Worker&, void* user) { *static_cast<int*>(user) = 42; });
    EXPECT_EQ(w.StopFlag(), 1);
    ASSERT_TRUE(w.Start(&value));
    ASSERT_TRUE(w.Wait(10000));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(w.exits.load(), 1);
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.StopFlag(), 1);
    EXPECT_EQ(w.RunningOwner(), nullptr);
    // Idle again: it may be started once more.
    value = 0;
    ASSERT_TRUE(w.Start(&value));
    ASSERT_TRUE(w.Wait(10000));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(w.exits.load(), 2);
}

TEST(XThread, SecondStartWhileRunningIsRefused)
{
    std::atomic<int> bodies{0};
    Worker w([&](Worker& self, void* u) {
        ++bodies;
        LoopUntilStopped(self, u);
    });
    int owner = 0;
    ASSERT_TRUE(w.Start(&owner));
    EXPECT_TRUE(w.IsRunning());
    EXPECT_EQ(w.RunningOwner(), &owner);
    EXPECT_FALSE(w.Start(nullptr));
    w.Terminate();
    ASSERT_TRUE(w.Wait(10000));
    EXPECT_EQ(bodies.load(), 1);
}

TEST(XThread, TerminateReturnsAtOnceAndTheLoopingBodyEnds)
{
    Worker w(LoopUntilStopped);
    w.Terminate(); // idle: changes nothing
    EXPECT_EQ(w.StopFlag(), 1);
    EXPECT_FALSE(w.IsRunning());

    ASSERT_TRUE(w.Start());
    EXPECT_EQ(w.StopFlag(), 0);
    w.Terminate();
    EXPECT_EQ(w.StopFlag(), 1);
    EXPECT_EQ(w.RunningOwner(), nullptr);
    ASSERT_TRUE(w.Wait(10000));
    EXPECT_FALSE(w.IsRunning());
}

TEST(XThread, DestructionStopsALoopingBody)
{
    std::atomic<bool> ended{false};
    {
        Worker w([&](Worker& self, void* u) {
            LoopUntilStopped(self, u);
            ended = true;
        });
        ASSERT_TRUE(w.Start());
    }
    EXPECT_TRUE(ended.load());
}

TEST(XThread, AppExitFlagStopsTheBody)
{
    Worker w(LoopUntilStopped);
    ASSERT_TRUE(w.Start());
    EXPECT_FALSE(w.Wait(20));
    g_bAppExiting = true;
    const bool ended = w.Wait(10000);
    g_bAppExiting = false;
    EXPECT_TRUE(ended);
}

TEST(XThread, ExceptionInBodyEndsTheThreadCleanly)
{
    Worker w([](Worker&, void*) { throw std::runtime_error("boom"); });
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.Wait(10000));
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.StopFlag(), 1);
    EXPECT_EQ(w.exits.load(), 0);
    EXPECT_TRUE(w.Start());
    EXPECT_TRUE(w.Wait(10000));
}

TEST(XThread, TerminateAndTheProgramEndCutABlockingCallInTheBodyShort)
{
    // The body waits a minute in a stoppable wait; Terminate, and then the program's end for a
    // second body, end that wait at once, and the stop flag reads as set inside the body. Each wait
    // below ends well before the minute: only the stop ends the body within it.
    std::atomic<int> flagSeen{-1};
    const auto body = [&](Worker& self, void*) {
        SleepUnlessStopped(60000);
        flagSeen = self.StopFlag();
    };
    Worker w(body);
    ASSERT_TRUE(w.Start());
    EXPECT_FALSE(w.Wait(20));
    w.Terminate();
    ASSERT_TRUE(w.Wait(quvtest::kEventLimitMs));
    EXPECT_EQ(flagSeen.load(), 1);

    flagSeen = -1;
    ASSERT_TRUE(w.Start());
    EXPECT_FALSE(w.Wait(20));
    EXPECT_EQ(FinishProgram(0, quvtest::kEventLimitMs), 0);
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(flagSeen.load(), 1);
    // Started once the program stops, a body sees the stop at once.
    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(w.Wait(quvtest::kEventLimitMs));
    EXPECT_EQ(flagSeen.load(), 1);
}
