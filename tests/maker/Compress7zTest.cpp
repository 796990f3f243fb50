#include "ArchiveEntries.h"
#include "QuvTest.h"
#include "maker/Compress7z.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace quvtest;

namespace {

QString Dir(const QString& name)
{
    const QString d = TestTempDir() + QLatin1Char('/') + name;
    QDir().mkpath(d);
    return d;
}

} // namespace

TEST(Compress7zTest, ParsesTheCommandString)
{
    struct Case {
        const char* argument;
        bool ok;
        const char* archive;
        QStringList files;
    };
    const Case cases[] = {
        {"u*/p/tap.rc*/p/a.lua*/p/编译/ui.twin", true, "/p/tap.rc", {"/p/a.lua", "/p/编译/ui.twin"}},
        {"u*/p/tap.rc", true, "/p/tap.rc", {}},
        {"u*/p/up.rc**/p/a.t*", true, "/p/up.rc", {"/p/a.t"}}, // empty items, trailing "*"
        {"u*/p/a b.rc*/p/x y.t", true, "/p/a b.rc", {"/p/x y.t"}},
        {"a*/p/tap.rc*/p/a.lua", false, "", {}},
        {"u", false, "", {}},
        {"u**/p/a.lua", false, "", {}},
        {"", false, "", {}},
    };
    for (const Case& c : cases) {
        QString archive;
        QStringList files;
        const bool ok = ParseCompress7zArgument(QString::fromUtf8(c.argument), &archive, &files);
        EXPECT_EQ(ok, c.ok) << c.argument;
        if (ok && c.ok) {
            EXPECT_EQ(archive, QString::fromUtf8(c.archive)) << c.argument;
            EXPECT_EQ(files, c.files) << c.argument;
        }
    }
}

TEST(Compress7zTest, PacksFilesUnderTheirOwnNamesInOrder)
{
    const QString d = Dir(QStringLiteral("src"));
    WriteFileBytes(d + "/rx.lua", std::string("\x1bLua\x54\x00 binary\xff", 14));
    WriteFileBytes(d + "/ui.twin", "\xEF\xBB\xBF<Layout/>");
    WriteFileBytes(d + "/图片.png", "png");
    WriteFileBytes(d + "/empty.txt", "");
    QFile::setPermissions(d + "/图片.png", QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    const QString archive = Dir(QStringLiteral("out")) + "/tap.rc";

    QString error;
    ASSERT_TRUE(Compress7z("u*" + archive + "*" + d + "/ui.twin*" + d + "/rx.lua*" + d + "/图片.png*" + d
                               + "/empty.txt*",
                           &error))
        << error.toStdString();

    const ArchiveContents c = ReadArchive(archive);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.Names(), (QStringList{"ui.twin", "rx.lua", "图片.png", "empty.txt"}));
    EXPECT_EQ(c.entries[1].data, QByteArray("\x1bLua\x54\x00 binary\xff", 14));
    EXPECT_EQ(c.entries[0].data, QByteArray("\xEF\xBB\xBF<Layout/>"));
    EXPECT_EQ(c.entries[2].perm, 0440u);
    EXPECT_TRUE(c.entries[3].data.isEmpty());
    // The packed file itself is untouched.
    EXPECT_EQ(QFile::permissions(d + "/图片.png") & 0x7077, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    QFile::setPermissions(d + "/图片.png", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(Compress7zTest, AFailureLeavesTheOldArchiveAndNoPartialFile)
{
    const QString d = Dir(QStringLiteral("src"));
    const QString outDir = Dir(QStringLiteral("out"));
    WriteFileBytes(d + "/a.lua", "a");
    WriteFileBytes(outDir + "/tap.rc", "old archive");

    struct Case {
        const char* what;
        QStringList files;
    };
    const Case cases[] = {
        {"missing file", {d + "/a.lua", d + "/missing.lua"}},
        {"a folder", {d}},
        {"duplicate names", {d + "/a.lua", d + "/a.lua"}},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(Pack7z(outDir + "/tap.rc", c.files, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_EQ(ReadFileBytes(outDir + "/tap.rc"), "old archive") << c.what;
        EXPECT_EQ(QDir(outDir).entryList(QDir::Files | QDir::Hidden), QStringList{"tap.rc"}) << c.what;
    }
    QString error;
    EXPECT_FALSE(Compress7z("x*" + outDir + "/tap.rc*" + d + "/a.lua", &error));
    EXPECT_FALSE(Pack7z(d + "/no/such/folder/tap.rc", {d + "/a.lua"}, &error));
}

TEST(Compress7zTest, AnEmptyListMakesAnEmptyReadableArchive)
{
    const QString archive = Dir(QStringLiteral("out")) + "/bak.rar";
    ASSERT_TRUE(Compress7z("u*" + archive + "*"));
    const ArchiveContents c = ReadArchive(archive);
    EXPECT_TRUE(c.ok);
    EXPECT_TRUE(c.entries.empty());
}

// An archive of two names is written into itself; a packing cut short once the archive began to
// change says so, naming the copy that holds the whole new archive.
TEST(Compress7zTest, APackingCutShortInTheArchiveNamesTheCopyOfIt)
{
    const QString d = Dir(QStringLiteral("src"));
    WriteFileBytes(d + "/a.lua", std::string(100000, 'a'));
    const QString outDir = Dir(QStringLiteral("out"));
    const QString archive = outDir + "/tap.rc";
    WriteFileBytes(archive, "old archive");
    ASSERT_EQ(::link(QFile::encodeName(archive).constData(), QFile::encodeName(outDir + "/second.rc").constData()), 0);
    QString error;
    bool packed = true;
    {
        const CutShortWritesIntoFiles cut;
        packed = Pack7z(archive, {d + "/a.lua"}, &error);
    }
    EXPECT_FALSE(packed);
    const QStringList copies = WriterFilesIn(outDir);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(error, QStringLiteral("cannot write %1: %2\n新的内容完整地保存在 %3").arg(archive, SystemErrorText(EFBIG), copies[0]));
    const ArchiveContents c = ReadArchive(copies[0]);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.Names(), QStringList{"a.lua"});
}
