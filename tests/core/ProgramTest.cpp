#include "QuvTest.h"

#include "core/AppGlobals.h"
#include "core/Settings.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

// The real program: starts, shows its frame with the debugger block, writes its file types, and on
// SIGTERM shuts down cleanly, removing the block.
TEST(Program, StartsAndShutsDownCleanly)
{
    quvtest::SeedAppDirFromBuild();
    // Not the first start: no welcome dialog waits for a click.
    InitAppDir();
    ASSERT_TRUE(InitSettingsFile());
    ASSERT_TRUE(WriteSetting("OPEN", "FRIST", "FALSE"));
    const QString exe = quvtest::BuildAppDir() + "/Quv";
    ASSERT_TRUE(QFile::exists(exe));
    QProcess quv;
    quv.setProcessChannelMode(QProcess::ForwardedChannels);
    quv.start(exe, {});
    ASSERT_TRUE(quv.waitForStarted(10000));
    const QString block = QStringLiteral("/dev/shm/FMapdebuger%1").arg(quv.processId());
    const QString desktop =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/applications/quv.desktop";
    QDeadlineTimer deadline(60000);
    while (!(QFile::exists(block) && QFile::exists(desktop)) && !deadline.hasExpired()
           && quv.state() == QProcess::Running)
        QTest::qWait(50);
    ASSERT_TRUE(QFile::exists(block)) << "no debugger block";
    EXPECT_TRUE(QFile::exists(desktop));
    EXPECT_EQ(QFile(block).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    quv.terminate();
    ASSERT_TRUE(quv.waitForFinished(30000));
    EXPECT_EQ(quv.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quv.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(block));
}
