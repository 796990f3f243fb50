// A test program for skip_reporting_test.py, which runs it with filters: a test that passes, one
// that skips, one that only root may run, one that fails when asked, and a fixture whose tests declare needs, one never met and
// one always met; its set-up says on the output whether it ran. And a test that starts a debug
// bridge server and then ends as it is asked.
#include "QuvTest.h"
#include "platform/TcpPortOwner.h"

#include <QProcess>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

TEST(SkipProbe, Passes)
{
    SUCCEED();
}

TEST(SkipProbe, Skips)
{
    GTEST_SKIP() << "skips always";
}

TEST(SkipProbe, OnlyRootMayRunIt)
{
    QUV_SKIP_UNLESS_ROOT("it stands for a test that gives a file to another user");
}

TEST(SkipProbe, FailsWhenAsked)
{
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("QUV_SKIP_PROBE_FAIL"));
}

class SkipProbeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUV_SKIP_UNMET_NEEDS();
        std::puts("the fixture was set up");
    }
};

QUV_TEST_NEEDS(SkipProbeFixture, NeedsWhatNoMachineHas, "needs what no machine has", [] { return false; });
TEST_F(SkipProbeFixture, NeedsWhatNoMachineHas)
{
    std::puts("the test ran");
}

QUV_TEST_NEEDS(SkipProbeFixture, NeedsWhatEveryMachineHas, "needs nothing", [] { return true; });
TEST_F(SkipProbeFixture, NeedsWhatEveryMachineHas)
{
    std::puts("the test ran");
}

// Starts the bridge's server on `port` and waits for its client; false when the client failed.
// The server keeps its key and log in QUV_SKIP_PROBE_LATE_HOME, which outlives this process's folders.
bool StartBridgeServer(int port)
{
    const QByteArray home = qgetenv("QUV_SKIP_PROBE_LATE_HOME");
    if (home.isEmpty())
        return false;
    ::setenv("HOME", home.constData(), 1);
    ::setenv("TMPDIR", home.constData(), 1);
    const std::string portText = std::to_string(port);
    char adb[] = "adb", option[] = "-P", command[] = "start-server";
    char* const argv[] = {adb, option, const_cast<char*>(portText.c_str()), command, nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, adb, nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int g_port = 0;

// Starts a debug bridge server on a port of this process's own, as the tests of the phone do, says
// the port, and ends as QUV_SKIP_PROBE_END says: "end" as a test does, "watchdog" as a test's
// watchdog ends its process (_Exit from another thread), "crash" by abort(), "wait" waits until it is
// killed; "hung" stops the server where it is (it answers nothing, as a server that hangs) and ends
// as a test does; "late" ends as a test does and starts the server again at the program's end,
// after the tests' clean-up and once this process's folders are gone.
TEST(SkipProbe, StartsABridgeServerAndEnds)
{
    const QByteArray how = qgetenv("QUV_SKIP_PROBE_END");
    if (how.isEmpty())
        GTEST_SKIP() << "run by the harness's test, which says how it ends";
    QUV_SKIP_WITHOUT_TOOL("adb");
    const int port = quvtest::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    QProcess adb;
    adb.setProcessChannelMode(QProcess::ForwardedChannels);
    adb.start(QStringLiteral("adb"), {QStringLiteral("-P"), QString::number(port), QStringLiteral("start-server")});
    ASSERT_TRUE(adb.waitForFinished(quvtest::kEventLimitMs));
    ASSERT_EQ(adb.exitCode(), 0);
    std::printf("bridge server on port %d\n", port);
    std::fflush(stdout);
    // The harness looks at the server before the probe goes on to its end (a line, or the end of
    // its input): an end at once could take the server away before the harness saw it.
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
    if (how == "hung") {
        const int server = GetTcpPortOwner(port);
        ASSERT_GT(server, 0);
        ASSERT_EQ(::kill(server, SIGSTOP), 0);
    } else if (how == "late") {
        g_port = port;
        std::atexit([] { StartBridgeServer(g_port); });
    }
    if (how == "watchdog")
        std::thread([] { std::_Exit(1); }).join();
    else if (how == "crash")
        std::abort();
    else if (how == "wait")
        for (;;)
            ::pause();
}

// A need for a test that does not exist, declared only when asked.
[[maybe_unused]] const bool strayNeed = qEnvironmentVariableIsSet("QUV_SKIP_PROBE_STRAY_NEED")
    && quvtest::DeclareTestNeed("SkipProbeFixture", "NoSuchTest", "misspelt", [] { return false; });

} // namespace
