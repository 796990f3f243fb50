#include "QuvTest.h"
#include "core/AppGlobals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using quvtest::ReadFileBytes;
using quvtest::TestTempDir;
using quvtest::WriteFileBytes;

TEST(AppDir, OverrideWinsAndLosesItsTrailingSlash)
{
    const QString exe = TestTempDir() + QStringLiteral("/exe");
    QDir().mkpath(exe);
    const QString over = TestTempDir() + QStringLiteral("/程序/");
    EXPECT_EQ(ResolveAppDir(over, exe, TestTempDir() + QStringLiteral("/data")), TestTempDir() + QStringLiteral("/程序"));
    EXPECT_TRUE(QFileInfo(over).isDir());
    // No override: a writable executable folder is the program folder.
    EXPECT_EQ(ResolveAppDir(QString(), exe + QStringLiteral("/"), TestTempDir() + QStringLiteral("/data")), exe);
}

TEST(AppDir, InitAppDirTakesTheEnvironmentOverride)
{
    EXPECT_EQ(InitAppDir(), QDir(quvtest::TestAppDir()).absolutePath());
    EXPECT_EQ(g_strAppDir, InitAppDir());
    EXPECT_FALSE(ExecutableDir().isEmpty());
}

TEST(AppDir, ReadOnlyInstallIsCopiedOnceIntoTheUserDataFolder)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "every folder is writable for root";
    const QString exe = TestTempDir() + QStringLiteral("/installed");
    const QString data = TestTempDir() + QStringLiteral("/data");
    WriteFileBytes(exe + QStringLiteral("/api.xml"), "<api/>");
    WriteFileBytes(exe + QStringLiteral("/plugin/a.lua"), "x=1");
    QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    const QString user = ResolveAppDir(QString(), exe, data);
    EXPECT_EQ(user, data + QStringLiteral("/quv"));
    EXPECT_EQ(ReadFileBytes(user + QStringLiteral("/plugin/a.lua")), "x=1");

    // A second start keeps what the user's copy holds.
    WriteFileBytes(user + QStringLiteral("/api.xml"), "<mine/>");
    EXPECT_EQ(ResolveAppDir(QString(), exe, data), user);
    EXPECT_EQ(ReadFileBytes(user + QStringLiteral("/api.xml")), "<mine/>");
    QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The per-user copy is whole or absent: a first start that fails (or is cut short) half-way must
// not leave a folder that later starts take for a complete program folder without its catalogues.
TEST(AppDir, UserCopyIsWholeOrAbsent)
{
    const QString exe = TestTempDir() + QStringLiteral("/installed");
    const QString user = TestTempDir() + QStringLiteral("/data/quv");
    WriteFileBytes(exe + QStringLiteral("/a.txt"), "a");
    WriteFileBytes(exe + QStringLiteral("/plugin/a.lua"), "x=1");
    WriteFileBytes(exe + QStringLiteral("/z.xml"), "<api/>");
    // A file that cannot be copied (a named pipe) makes the copy fail.
    const QString pipe = exe + QStringLiteral("/m.pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_FALSE(SeedAppDir(exe, user));
    EXPECT_FALSE(QFileInfo::exists(user));

    // The next start copies again; what an interrupted start left behind is not taken over.
    ASSERT_TRUE(QFile::remove(pipe));
    WriteFileBytes(TestTempDir() + QStringLiteral("/data/quv.seeding/stale.txt"), "old");
    EXPECT_TRUE(SeedAppDir(exe, user));
    EXPECT_EQ(ReadFileBytes(user + QStringLiteral("/plugin/a.lua")), "x=1");
    EXPECT_EQ(ReadFileBytes(user + QStringLiteral("/z.xml")), "<api/>");
    EXPECT_FALSE(QFileInfo::exists(user + QStringLiteral("/stale.txt")));
    EXPECT_TRUE(QDir(TestTempDir() + QStringLiteral("/data")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                    == QStringList{QStringLiteral("quv")});
}
