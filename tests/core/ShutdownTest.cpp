#include "QuvTest.h"

#include "core/PrivateMessages.h"
#include "core/QDApp.h"
#include "core/AppGlobals.h"
#include "core/Settings.h"
#include "platform/Workers.h"

#include <QElapsedTimer>
#include <QStringList>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {
// A worker body that polls the exit flag, or ignores it for up to `stubbornMs`.
std::function<void()> Body(int stubbornMs)
{
    return [stubbornMs] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            if (g_bAppExiting.load() && t.elapsed() >= stubbornMs)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
}

struct ShutdownCase {
    const char* name;
    int pollMs;        // how long the device poll ignores the exit flag
    int backupMs;      // the same for the automatic backup
    int adbAttempts;   // attempts until our adb server is gone (-1: it never goes)
    int minMs, maxMs;  // bounds of the whole shut-down
};
} // namespace

class Shutdown : public ::testing::TestWithParam<ShutdownCase> {
protected:
    void TearDown() override
    {
        g_bAppExiting.store(false);
        SetPrivateMessagesClosed(false);
        g_pDevicePollThread.reset();
        g_pAutoBackupThread.reset();
    }
};

TEST_P(Shutdown, FinishesWithinItsLimits)
{
    const ShutdownCase c = GetParam();
    g_bAppExiting.store(false);
    g_pDevicePollThread = StartWorker("poll", [body = Body(c.pollMs)](std::stop_token) { body(); });
    g_pAutoBackupThread = StartWorker("backup", [body = Body(c.backupMs)](std::stop_token) { body(); });
    QStringList steps;
    int attempts = 0;
    AppHooks hooks;
    hooks.stopLogReader = [&] {
        EXPECT_TRUE(g_bAppExiting.load()); // the flag is set first
        steps << "logReader";
    };
    hooks.stopVersionManager = [&] { steps << "versions"; };
    hooks.endOwnAdbServer = [&] {
        ++attempts;
        return c.adbAttempts >= 0 && attempts >= c.adbAttempts;
    };
    hooks.destroyToolWindows = [&] { steps << "toolWindows"; };

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(CQDApp::Shutdown(hooks, 3), 3);
    const qint64 took = clock.elapsed();
    EXPECT_EQ(steps, (QStringList{"logReader", "versions", "toolWindows"}));
    EXPECT_GE(took, c.minMs);
    EXPECT_LE(took, c.maxMs);
    EXPECT_EQ(g_pDevicePollThread, nullptr);
    EXPECT_EQ(g_pAutoBackupThread, nullptr);
    if (c.adbAttempts > 0)
        EXPECT_EQ(attempts, c.adbAttempts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Shutdown,
    ::testing::Values(ShutdownCase{"threads_end_at_once", 0, 0, 1, 0, 500},
                      ShutdownCase{"adb_server_ends_after_retries", 0, 0, 3, 0, 500},
                      ShutdownCase{"adb_server_survives_200ms", 0, 0, -1, 195, 700},
                      ShutdownCase{"poll_thread_ignores_the_flag", 60000, 0, 1, 1950, 2700},
                      ShutdownCase{"both_threads_ignore_the_flag", 60000, 60000, 1, 3900, 4800},
                      ShutdownCase{"backup_thread_ends_late_but_in_time", 0, 700, 1, 650, 1500}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Shutdown, ReleasesWorkersBlockedOnTheFrame)
{
    // A worker that sends to the frame while the interface thread is shutting down gets 0 back.
    QObject frame;
    std::atomic<bool> back{false};
    std::thread worker([&] {
        SendPrivateMessage(&frame, WM_QD_PROGRESS, 0, 0, "x");
        back = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    CQDApp::Shutdown(AppHooks{}, 0);
    worker.join();
    EXPECT_TRUE(back.load());
    g_bAppExiting.store(false);
    SetPrivateMessagesClosed(false);
    QCoreApplication::removePostedEvents(&frame);
}

TEST(ShutdownDeathTest, ALostDisplayStopsAndJoinsEveryWorkerBeforeTheToolkitExits)
{
    // The toolkit warns, then calls exit(): by then no worker may run, neither one waiting on its
    // token nor one blocked on a message to the interface thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CQDApp::EndCleanlyOnDisplayLoss();
            QObject frame;
            const WorkerPtr waiting = StartWorker("waiting", [](std::stop_token t) { SleepUnlessStopped(60000, t); });
            const WorkerPtr sending = StartWorker("sending", [&frame](std::stop_token) {
                SendPrivateMessage(&frame, WM_QD_PROGRESS, 0, 0, "x");
            });
            qWarning("The X11 connection broke: %s (code %d)", "I/O error", 1);
            std::_Exit(waiting && sending && waiting->Finished() && sending->Finished() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "The X11 connection broke");
}
