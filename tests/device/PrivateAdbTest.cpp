// Shut-down ends the program's own bridge copy and nothing else.
#include "QuvTest.h"
#include "device/AdbRunner.h"
#include "platform/Processes.h"

#include <QFile>
#include <gtest/gtest.h>
#include <csignal>

namespace {

// Starts a copy of `sleep` under the given path; the copy keeps running until it is ended.
pid_t StartCopyOfSleep(const QString& path)
{
    if (!quvtest::CopyProgram(QStringLiteral("sleep"), path))
        return -1;
    return proc::SpawnProcess(path, {QStringLiteral("60")}, proc::kNull, proc::kNull, proc::kNull);
}

bool Exited(pid_t pid, int timeoutMs)
{
    int code = 0;
    return proc::WaitForChild(pid, timeoutMs, &code);
}

} // namespace

TEST(PrivateAdb, OnlyTheProgramFoldersCopyIsEnded)
{
    const QString appDir = quvtest::TestAppDir();
    const pid_t own = StartCopyOfSleep(appDir + "/android/qadb");
    const pid_t other = StartCopyOfSleep(quvtest::TestTempDir() + "/elsewhere/qadb");
    ASSERT_GT(own, 0);
    ASSERT_GT(other, 0);
    ASSERT_TRUE(quvtest::WaitUntil([&] { return proc::ProcessExePath(own).endsWith("/android/qadb"); }, quvtest::kWorkLimitMs));

    EXPECT_FALSE(EndPrivateAdbProcesses(appDir)); // one was found and ended
    EXPECT_TRUE(Exited(own, quvtest::kEventLimitMs));
    EXPECT_TRUE(EndPrivateAdbProcesses(appDir)); // none left
    EXPECT_FALSE(Exited(other, 0));              // a bridge of the same name elsewhere runs on
    ::kill(other, SIGKILL);
    EXPECT_TRUE(Exited(other, quvtest::kEventLimitMs));
}

TEST(PrivateAdb, NoPrivateCopyMeansNothingToEnd)
{
    EXPECT_TRUE(EndPrivateAdbProcesses(quvtest::TestAppDir()));
    EXPECT_TRUE(EndPrivateAdbProcesses(QString()));
}
