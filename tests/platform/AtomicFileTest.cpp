#include "QuvTest.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using quvtest::ReadFileBytes;
using quvtest::TestTempDir;
using quvtest::WriteFileBytes;

namespace {

QString Dir(const QString& name)
{
    const QString d = TestTempDir() + QLatin1Char('/') + name;
    QDir().mkpath(d);
    return d;
}

unsigned Mode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// The file gets exactly the new bytes and keeps its permissions; a new file is rw-r--r--; nothing else
// is left in the folder.
TEST(AtomicFile, ReplacesOrCreatesAndKeepsPermissions)
{
    const QString dir = Dir("w");
    WriteFileBytes(dir + "/old.sh", "a longer old content");
    ASSERT_TRUE(QFile::setPermissions(dir + "/old.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    EXPECT_EQ(WriteFileAtomically(dir + "/old.sh", "new"), 0);
    EXPECT_EQ(WriteFileAtomically(dir + "/new.txt", QByteArray("\0x", 2)), 0);
    EXPECT_EQ(WriteFileAtomically(dir + "/empty", ""), 0);

    EXPECT_EQ(ReadFileBytes(dir + "/old.sh"), "new");
    EXPECT_EQ(Mode(dir + "/old.sh"), 0700u);
    EXPECT_EQ(ReadFileBytes(dir + "/new.txt"), std::string("\0x", 2));
    EXPECT_EQ(Mode(dir + "/new.txt"), 0644u);
    EXPECT_EQ(QFileInfo(dir + "/empty").size(), 0);
    EXPECT_EQ(Entries(dir), (QStringList{"empty", "new.txt", "old.sh"}));
}

// Written piece by piece, the file appears whole at Commit and not before.
TEST(AtomicFile, PiecesAppearTogetherAtCommit)
{
    const QString dir = Dir("p");
    WriteFileBytes(dir + "/a.7z", "old");
    AtomicFile file(dir + "/a.7z");
    ASSERT_EQ(file.Open(), 0);
    EXPECT_EQ(file.Write("one,"), 0);
    EXPECT_EQ(file.Write("two,"), 0);
    EXPECT_EQ(ReadFileBytes(dir + "/a.7z"), "old");
    EXPECT_EQ(file.Commit("three"), 0);
    EXPECT_EQ(ReadFileBytes(dir + "/a.7z"), "one,two,three");
    EXPECT_EQ(Entries(dir), QStringList{"a.7z"});
}

// A link stays a link: the file it leads to gets the bytes.
TEST(AtomicFile, WritesThroughALink)
{
    const QString dir = Dir("l");
    WriteFileBytes(dir + "/real.ini", "old");
    ASSERT_TRUE(QFile::link(dir + "/real.ini", dir + "/link.ini"));
    EXPECT_EQ(WriteFileAtomically(dir + "/link.ini", "new"), 0);
    EXPECT_TRUE(QFileInfo(dir + "/link.ini").isSymLink());
    EXPECT_EQ(ReadFileBytes(dir + "/real.ini"), "new");
    EXPECT_EQ(Entries(dir), (QStringList{"link.ini", "real.ini"}));
}

// Failures name their cause and leave the old file and the folder as they were.
TEST(AtomicFile, FailuresLeaveTheOldFileAndNoTemporaryFile)
{
    EXPECT_EQ(WriteFileAtomically(TestTempDir() + "/missing/x.txt", "x"), ENOENT);
    EXPECT_EQ(WriteFileAtomically(QString(), "x"), ENOENT);

    const QString dir = Dir("f");
    WriteFileBytes(dir + "/keep.txt", "old");
    {
        AtomicFile dropped(dir + "/keep.txt");
        ASSERT_EQ(dropped.Open(), 0);
    } // destroyed without Commit
    AtomicFile unopened(dir + "/keep.txt");
    EXPECT_EQ(unopened.Commit("never opened"), EBADF);
    // A folder in the target's place cannot be replaced by a file.
    QDir().mkpath(dir + "/sub");
    EXPECT_NE(WriteFileAtomically(dir + "/sub", "x"), 0);
    EXPECT_EQ(ReadFileBytes(dir + "/keep.txt"), "old");
    EXPECT_EQ(Entries(dir), (QStringList{"keep.txt", "sub"}));

    if (::geteuid() != 0) { // root may write anywhere
        ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
        EXPECT_EQ(WriteFileAtomically(dir + "/keep.txt", "new"), EACCES);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(ReadFileBytes(dir + "/keep.txt"), "old");
    }
}
