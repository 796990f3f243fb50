#include "QuvTest.h"
#include "WriterTestSupport.h"
#include "platform/InPlaceWrite.h"
#include "platform/WriterTemp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace writertest;
using quvtest::ReadFileBytes;
using quvtest::WriteFileBytes;

namespace {

// The copy of `content` in `folder`, as the writer makes it: unnamed, the writer's alone, flushed.
void MakeCopy(writer::WriterTemp& copy, const QString& folder, const QByteArray& content)
{
    ASSERT_EQ(copy.Create(QFile::encodeName(folder), 0600), 0);
    ASSERT_EQ(copy.Write(content), 0);
    ASSERT_EQ(copy.Flush(Durability::Disk), 0);
}

ino_t Inode(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// What the writer's files in the watched folder hold when the file is about to change.
QString g_watched;
QList<QByteArray> g_copiesAtRoomTaken;

void NoteCopiesWhenRoomIsTaken(WriterStep step)
{
    if (step != WriterStep::RoomTaken)
        return;
    for (const QString& copy : quvtest::WriterFilesIn(g_watched))
        g_copiesAtRoomTaken << QByteArray::fromStdString(ReadFileBytes(copy)) + " " + QByteArray::number(Mode(copy), 8);
}

} // namespace

// The new content goes into the file itself: the same file (both of its names show it), longer or
// shorter than before, and before its first byte changes the copy has a name of the writer's and
// holds the new content whole. Once it is written, the copy's name is the caller's to remove.
TEST(InPlaceWrite, TheContentGoesIntoTheFileFromANamedCopy)
{
    const struct {
        const char* name;
        QByteArray old, now;
    } cases[] = {
        {"longer", "old", QByteArray(100000, 'n')},
        {"shorter", QByteArray(100000, 'o'), "new"},
        {"empty", "old", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = Dir(QStringLiteral("into%1").arg(++n));
        const QString file = dir + "/main.t";
        WriteFileBytes(file, c.old.toStdString());
        ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir + "/other.t").constData()), 0);
        const ino_t inode = Inode(file);
        writer::WriterTemp copy;
        MakeCopy(copy, dir, c.now);
        g_watched = dir;
        g_copiesAtRoomTaken.clear();
        SetWriterStepHookForTest(NoteCopiesWhenRoomIsTaken);
        const writer::IntoFileResult result = writer::WriteIntoFile(QFile::encodeName(file), 0644, copy, Durability::Disk);
        SetWriterStepHookForTest(nullptr);
        EXPECT_EQ(result.error, 0) << SystemErrorText(result.error).toStdString();
        EXPECT_TRUE(result.kept.isEmpty());
        EXPECT_TRUE(QByteArray::fromStdString(ReadFileBytes(file)) == c.now);
        EXPECT_TRUE(QByteArray::fromStdString(ReadFileBytes(dir + "/other.t")) == c.now);
        EXPECT_EQ(Inode(file), inode);
        EXPECT_TRUE(g_copiesAtRoomTaken == QList<QByteArray>{c.now + " 600"}) << g_copiesAtRoomTaken.size() << " copies";
        copy = writer::WriterTemp();
        EXPECT_EQ(Entries(dir), (QStringList{"main.t", "other.t"}));
    }
}

// Where the file is no longer there to write (gone, or something else in its place), nothing is
// written, the result says why, and the copy stays the caller's, unkept.
TEST(InPlaceWrite, NothingIsWrittenWhereTheFileIsNoLongerThere)
{
    const struct {
        const char* name;
        std::function<void(const QString&)> make; // what stands at the file's path instead
        int error;
    } cases[] = {
        {"nothing", [](const QString&) {}, ENOENT},
        {"a link to another file",
         [](const QString& p) {
             WriteFileBytes(p + ".other", "other");
             QFile::link(p + ".other", p);
         },
         ELOOP},
        {"a folder", [](const QString& p) { QDir().mkpath(p); }, EISDIR},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = Dir(QStringLiteral("gone%1").arg(++n));
        const QString file = dir + "/main.t";
        c.make(file);
        const auto tree = Tree(dir);
        writer::WriterTemp copy;
        MakeCopy(copy, dir, "new");
        const writer::IntoFileResult result = writer::WriteIntoFile(QFile::encodeName(file), 0644, copy, Durability::Disk);
        EXPECT_EQ(result.error, c.error) << SystemErrorText(result.error).toStdString();
        EXPECT_FALSE(result.touched);
        EXPECT_TRUE(result.kept.isEmpty());
        EXPECT_TRUE(copy.IsOpen());
        copy = writer::WriterTemp();
        EXPECT_EQ(Tree(dir), tree);
    }
}

// A write into the file cut short once the file began to change leaves the new content whole in
// the copy, which stays, the writer's alone, and the result names it.
TEST(InPlaceWrite, AWriteCutShortKeepsTheCopy)
{
    const QString dir = Dir("cut");
    const QString file = dir + "/main.t";
    WriteFileBytes(file, "old");
    const QByteArray now(64 * 1024, 'n');
    writer::WriterTemp copy;
    MakeCopy(copy, dir, now);
    writer::IntoFileResult result;
    {
        const quvtest::CutShortWritesIntoFiles cut;
        result = writer::WriteIntoFile(QFile::encodeName(file), 0644, copy, Durability::Disk);
    }
    EXPECT_EQ(result.error, EFBIG) << SystemErrorText(result.error).toStdString();
    EXPECT_TRUE(result.touched);
    const QString kept = QFile::decodeName(result.kept);
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(QFileInfo(kept).absolutePath(), dir);
    EXPECT_TRUE(IsWriterTempName(QFileInfo(kept).fileName()));
    EXPECT_TRUE(QByteArray::fromStdString(ReadFileBytes(kept)) == now);
    EXPECT_EQ(Mode(kept), 0600u);
    copy = writer::WriterTemp();
    EXPECT_TRUE(QFileInfo::exists(kept)) << "the kept copy stays";
}
