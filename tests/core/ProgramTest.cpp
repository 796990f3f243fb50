#include "QuvTest.h"

#include "core/AppGlobals.h"
#include "core/Settings.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace {

bool WaitWhileRunning(QProcess& quv, const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(quvtest::kWorkLimitMs);
    while (!condition() && !deadline.hasExpired() && quv.state() == QProcess::Running)
        QTest::qWait(50);
    return condition();
}

} // namespace

// The real program: starts, shows its frame with the debugger block, writes its file types, and on
// SIGTERM shuts down cleanly, removing the block.
TEST(Program, StartsAndShutsDownCleanly)
{
    quvtest::SeedTestAppDir();
    // Not the first start: no welcome dialog waits for a click.
    InitAppDir();
    ASSERT_TRUE(InitSettingsFile());
    ASSERT_TRUE(WriteSetting("OPEN", "FRIST", "FALSE").ok());
    const QString exe = quvtest::BuildAppDir() + "/Quv";
    ASSERT_TRUE(QFile::exists(exe));
    QProcess quv;
    quv.setProcessChannelMode(QProcess::ForwardedChannels);
    quv.start(exe, {});
    ASSERT_TRUE(quv.waitForStarted(quvtest::kWorkLimitMs));
    const QString block = QStringLiteral("/dev/shm/FMapdebuger%1").arg(quv.processId());
    const QString desktop =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/applications/quv.desktop";
    ASSERT_TRUE(WaitWhileRunning(quv, [&] { return QFile::exists(block) && QFile::exists(desktop); }))
        << "no debugger block or desktop entry";
    EXPECT_EQ(QFile(block).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    quv.terminate();
    ASSERT_TRUE(quv.waitForFinished(quvtest::kWorkLimitMs));
    EXPECT_EQ(quv.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quv.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(block));
}

// On the first start the welcome dialog waits for a click before the frame exists; SIGTERM closes
// it and the program ends instead of going on to its main loop.
TEST(Program, TerminateDuringTheWelcomeDialogEndsTheProgram)
{
    quvtest::SeedTestAppDir();
    const QString settings = InitAppDir() + "/MainSettings.ini";
    QFile::remove(settings);
    QProcess quv;
    quv.setProcessChannelMode(QProcess::ForwardedChannels);
    quv.start(quvtest::BuildAppDir() + "/Quv", {});
    ASSERT_TRUE(quv.waitForStarted(quvtest::kWorkLimitMs));
    // The settings file appears during start-up loading, after the signal handler is in place.
    ASSERT_TRUE(WaitWhileRunning(quv, [&] { return QFile::exists(settings); }));

    quv.terminate();
    ASSERT_TRUE(quv.waitForFinished(quvtest::kWorkLimitMs));
    EXPECT_EQ(quv.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quv.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(QStringLiteral("/dev/shm/FMapdebuger%1").arg(quv.processId())));
}
