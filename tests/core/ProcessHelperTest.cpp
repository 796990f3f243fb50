#include "QuvTest.h"
#include "core/ProcessHelper.h"
#include "platform/Workers.h"

#include <atomic>
#include <QFile>
#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

const QString kSh = QStringLiteral("/bin/sh");

QString Sh(const char* script, int capacity = 1024, int timeoutMs = 20000, CaptureResult* r = nullptr)
{
    return RunAndCapture(kSh, {QStringLiteral("-c"), QString::fromUtf8(script)}, capacity, timeoutMs, r);
}

// A copy of sleep under a name no other process has (test processes run side by side), for lookups
// by name.
QString FixtureName()
{
    return QStringLiteral("quv_fixture_sleep_%1").arg(QCoreApplication::applicationPid());
}

QString FixtureSleep()
{
    const QString path = quvtest::TestTempDir() + u'/' + FixtureName();
    if (!QFile::exists(path))
        EXPECT_TRUE(quvtest::CopyProgram(QStringLiteral("sleep"), path));
    return path;
}

} // namespace

TEST(RunAndCapture, OutputAndErrorsAreJoinedCutAndDecoded)
{
    struct Case {
        const char* script;
        int capacity;
        QString expected;
    };
    const Case cases[] = {
        {"printf 'out\\n'; printf 'err\\n' >&2; printf 'end'", 1024, QStringLiteral("out\nerr\nend")},
        {"printf abcdefghij", 5, QStringLiteral("abcd")},                 // capacity - 1 bytes
        {"printf 'ab\\000cd'", 1024, QStringLiteral("ab")},              // stops at the first NUL
        {"printf '\\344\\270\\255\\346\\226\\207'", 1024, QStringLiteral("中文")},
        {"printf '\\344\\270\\255\\346\\226\\207'", 5, QStringLiteral("中")}, // a cut character is dropped
        {"printf '\\326\\320\\316\\304'", 1024, QStringLiteral("中文")},      // GBK output
        {"printf ''", 1024, QString()},
        {"head -c 300000 /dev/zero | tr '\\000' x", 0, QString(300000, QChar(u'x'))}, // no capacity: all of it
    };
    for (const auto& c : cases) {
        CaptureResult r;
        EXPECT_EQ(Sh(c.script, c.capacity, 20000, &r), c.expected) << c.script;
        EXPECT_TRUE(r.started);
        EXPECT_FALSE(r.timedOut) << c.script;
        EXPECT_EQ(r.exitCode, 0) << c.script;
    }
}

TEST(RunAndCapture, ArgumentsReachTheProgramLiterally)
{
    CaptureResult r;
    const QString out = RunAndCapture(QStringLiteral("printf"),
                                      {QStringLiteral("%s|"), QStringLiteral("a b"), QStringLiteral("$(id)"),
                                       QStringLiteral(";rm -rf x"), QStringLiteral("'\"")},
                                      1024, 10000, &r);
    EXPECT_EQ(out, QStringLiteral("a b|$(id)|;rm -rf x|'\"|"));
    EXPECT_EQ(Sh("exit 3", 1024, 10000, &r), QString());
    EXPECT_EQ(r.exitCode, 3);
    // A time-out of 0 stands for the default, not for "no time at all".
    EXPECT_EQ(Sh("printf ok", 64, 0, &r), QStringLiteral("ok"));
    EXPECT_FALSE(r.timedOut);
}

TEST(RunAndCapture, MissingProgramGivesEmptyTextAndNotStarted)
{
    CaptureResult r;
    EXPECT_EQ(RunAndCapture(QStringLiteral("quv-no-such-tool"), {}, 100, 1000, &r), QString());
    EXPECT_FALSE(r.started);
    EXPECT_EQ(RunAndCapture(quvtest::TestTempDir() + QStringLiteral("/none"), {}, 100, 1000, &r), QString());
    EXPECT_FALSE(r.started);
}

TEST(RunAndCapture, TimeOutKillsTheToolAndKeepsItsEarlyOutput)
{
    // The tool sleeps for minutes: only the time-out ends the call within the limit.
    const QString sleeper = FixtureSleep();
    CaptureResult r;
    QString out;
    WorkerPtr caller = StartWorker("tool", [&](std::stop_token) {
        out = RunAndCapture(kSh, {QStringLiteral("-c"), QStringLiteral("printf early; exec \"$0\" 600"), sleeper}, 1024, 500, &r);
    });
    ASSERT_TRUE(caller->Wait(quvtest::kEventLimitMs));
    EXPECT_EQ(out, QStringLiteral("early"));
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(GetProcessIdByName(FixtureName()), 0); // killed and collected
}

TEST(RunAndCapture, BackgroundChildHoldingTheOutputDoesNotHoldTheCaller)
{
    // Tools such as the debug bridge leave a server running that inherited the output. The shell
    // names its child in a file: the shell may return before the child has become the sleeper.
    const QString sleeper = FixtureSleep();
    const QString pidFile = quvtest::TestTempDir() + QStringLiteral("/background.pid");
    const QByteArray script = "\"$0\" 60 & echo $! >\"$1\"; printf started";
    CaptureResult r;
    EXPECT_EQ(RunAndCapture(kSh, {QStringLiteral("-c"), QString::fromUtf8(script), sleeper, pidFile}, 1024, 60000, &r),
              QStringLiteral("started"));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    const pid_t pid = QString::fromStdString(quvtest::ReadFileBytes(pidFile)).trimmed().toInt();
    ASSERT_GT(pid, 0);
    // Still running: it becomes the sleeper, and stays until it is killed.
    EXPECT_TRUE(quvtest::WaitUntil([&] { return GetProcessPath(pid) == sleeper; }, quvtest::kEventLimitMs));
    EXPECT_TRUE(KillProcess(pid));
    EXPECT_TRUE(quvtest::WaitUntil([&] { return GetProcessPath(pid).isEmpty(); }, quvtest::kEventLimitMs));
}

TEST(RunTool, TheStopTokenEndsAHangingToolAtOnce)
{
    // The tool hangs far beyond its time-out; the token set from another thread ends it, with and
    // without its output read, and the caller gets back what it wrote.
    const QString sleeper = FixtureSleep();
    for (const bool capture : {true, false}) {
        std::stop_source stop;
        ToolOptions how;
        how.timeoutMs = 600000;
        how.capture = capture;
        how.stop = stop.get_token();
        CaptureResult r;
        QByteArray out;
        WorkerPtr caller = StartWorker("tool", [&](std::stop_token) {
            out = RunTool(kSh, {QStringLiteral("-c"), QStringLiteral("printf early; exec \"$0\" 600"), sleeper}, how, &r);
        });
        ASSERT_TRUE(quvtest::WaitUntil([] { return GetProcessIdByName(FixtureName()) > 0; }, quvtest::kEventLimitMs));
        stop.request_stop();
        ASSERT_TRUE(caller->Wait(quvtest::kEventLimitMs)) << capture;
        EXPECT_TRUE(r.started);
        EXPECT_TRUE(r.stopped);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, -1);
        EXPECT_EQ(out, capture ? QByteArray("early") : QByteArray()) << capture;
        EXPECT_EQ(GetProcessIdByName(FixtureName()), 0); // killed and collected
    }
    // A token set before the call starts nothing.
    std::stop_source stopped;
    stopped.request_stop();
    ToolOptions how;
    how.stop = stopped.get_token();
    CaptureResult r;
    EXPECT_TRUE(RunTool(QStringLiteral("true"), {}, how, &r).isEmpty());
    EXPECT_FALSE(r.started);
    EXPECT_TRUE(r.stopped);
}

TEST(RunAndWait, StartsWaitsAndReportsStillRunning)
{
    EXPECT_FALSE(RunAndWait(QStringLiteral("quv-no-such-tool"), {}));
    EXPECT_TRUE(RunAndWait(QStringLiteral("true"), {}));
    EXPECT_TRUE(RunAndWait(kSh, {QStringLiteral("-c"), QStringLiteral("exit 5")})); // ended in time
    EXPECT_FALSE(RunAndWait(FixtureSleep(), {QStringLiteral("60")}, 100));
    const pid_t pid = GetProcessIdByName(FixtureName());
    ASSERT_GT(pid, 0); // left running
    EXPECT_TRUE(KillProcess(pid));
    EXPECT_TRUE(quvtest::WaitUntil([] { return GetProcessIdByName(FixtureName()) == 0; }, quvtest::kEventLimitMs));
}

TEST(RunAndWait, TheStopTokenEndsTheWaitAndTheProgramIsLeftRunningAndLaterCollected)
{
    std::atomic<int> ended{-1};
    WorkerPtr caller = StartWorker("waits", [&](std::stop_token) {
        ended = RunAndWait(FixtureSleep(), {QStringLiteral("60")}, 600000) ? 1 : 0;
    });
    ASSERT_TRUE(quvtest::WaitUntil([] { return GetProcessIdByName(FixtureName()) > 0; }, quvtest::kEventLimitMs));
    // The program sleeps a minute and the wait's own limit is longer: only the token ends the wait
    // within the limit.
    caller->RequestStop();
    ASSERT_TRUE(caller->Wait(quvtest::kEventLimitMs));
    EXPECT_EQ(ended.load(), 0);
    const pid_t pid = GetProcessIdByName(FixtureName());
    ASSERT_GT(pid, 0); // left running
    EXPECT_TRUE(KillProcess(pid));
    EXPECT_TRUE(quvtest::WaitUntil([] { return GetProcessIdByName(FixtureName()) == 0; }, quvtest::kEventLimitMs));
    EXPECT_TRUE(JoinAllWorkers(quvtest::kEventLimitMs)); // the collecting worker has ended too
}

TEST(ProcessLookup, ByNamePathAndCommandLine)
{
    const QString sleeper = FixtureSleep();
    EXPECT_FALSE(RunAndWait(sleeper, {QStringLiteral("60"), QStringLiteral(" 1")}, 0));
    const pid_t pid = GetProcessIdByName(FixtureName());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(GetProcessIdByName(FixtureName().toUpper()), 0); // case counts
    EXPECT_EQ(GetProcessIdByName(FixtureName().chopped(1)), 0);       // whole names only
    EXPECT_EQ(GetProcessPath(pid), sleeper);
    EXPECT_EQ(GetProcessArguments(pid), QStringList({sleeper, QStringLiteral("60"), QStringLiteral(" 1")}));
    QString line;
    EXPECT_TRUE(GetProcessCommandLine64(pid, line));
    EXPECT_EQ(line, sleeper + QStringLiteral(" 60 \" 1\""));
    EXPECT_TRUE(KillProcess(pid));
    EXPECT_TRUE(quvtest::WaitUntil([] { return GetProcessIdByName(FixtureName()) == 0; }, quvtest::kEventLimitMs));

    EXPECT_EQ(GetProcessPath(0), QString());
    EXPECT_FALSE(GetProcessCommandLine64(-1, line));
    EXPECT_FALSE(KillProcess(0));
}
