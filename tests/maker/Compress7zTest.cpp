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

namespace {

// A tree of files and folders, an empty folder and one file of several read blocks among them, and
// its entries as a backup lists them (folders before what they hold).
QList<PackEntry> WriteTree(const QString& d, const std::string& table)
{
    WriteFileBytes(d + "/a.lua", "a");
    WriteFileBytes(d + "/empty.lua", "");
    WriteFileBytes(d + "/data/table.lua", table);
    WriteFileBytes(d + "/data/sub/深.lua", "deep");
    QDir().mkpath(d + "/data/none");
    return {{d + "/a.lua", "a.lua"},
            {d + "/data", "data", true},
            {d + "/empty.lua", "empty.lua"},
            {d + "/data/none", "data/none", true},
            {d + "/data/sub", "data/sub", true},
            {d + "/data/table.lua", "data/table.lua"},
            {d + "/data/sub/深.lua", "data/sub/深.lua"}};
}

} // namespace

// A tree packs whole under its paths, empty folders and files of many blocks too, and only where no
// archive of the name stands; read back, the archive holds exactly the tree.
TEST(Compress7zTest, ATreePacksWholeUnderItsPathsAndReadsBackAsTheDisk)
{
    std::string table;
    for (int i = 0; table.size() < 300000; ++i)
        table += std::to_string(i * 7919 % 10007) + ",";
    const QString d = Dir(QStringLiteral("tree"));
    const QList<PackEntry> entries = WriteTree(d, table);
    const QString archive = Dir(QStringLiteral("out")) + "/bak.rar";

    QString error;
    ASSERT_TRUE(Pack7zEntries(archive, entries, &error)) << error.toStdString();
    const ArchiveContents c = ReadArchive(archive);
    ASSERT_TRUE(c.ok);
    // (The format puts the files with data first.)
    QStringList names;
    for (const ArchiveEntry& e : c.entries) {
        names << (e.folder ? e.name.chopped(e.name.endsWith('/') ? 1 : 0) + " (folder)" : e.name);
        if (e.name == "data/table.lua")
            EXPECT_TRUE(e.data.toStdString() == table);
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"a.lua", "data (folder)", "data/none (folder)", "data/sub (folder)", "data/sub/深.lua",
                                  "data/table.lua", "empty.lua"}));
    EXPECT_TRUE(ArchiveHoldsEntries(archive, entries, &error)) << error.toStdString();

    // Never over an archive that stands.
    const std::string first = ReadFileBytes(archive);
    EXPECT_FALSE(Pack7zEntries(archive, entries.mid(0, 1), &error));
    EXPECT_TRUE(error.contains(SystemErrorText(EEXIST))) << error.toStdString();
    EXPECT_EQ(ReadFileBytes(archive), first);
    EXPECT_EQ(QDir(Dir(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden), QStringList{"bak.rar"});
}

// An archive that differs from the tree in any one way is found out, and the difference named.
TEST(Compress7zTest, AnArchiveThatDiffersFromTheTreeIsFoundOut)
{
    const std::string table(100000, 't');
    const QString d = Dir(QStringLiteral("tree"));
    const QList<PackEntry> entries = WriteTree(d, table);
    const std::vector<NewArchiveEntry> whole = {{"a.lua", "a"},           {"data", "", true},
                                                {"empty.lua", ""},        {"data/none", "", true},
                                                {"data/sub", "", true},   {"data/table.lua", table},
                                                {"data/sub/深.lua", "deep"}};
    const auto without = [&](size_t i) {
        std::vector<NewArchiveEntry> e = whole;
        e.erase(e.begin() + std::ptrdiff_t(i));
        return e;
    };
    const auto with = [&](size_t i, NewArchiveEntry entry) {
        std::vector<NewArchiveEntry> e = whole;
        e[i] = std::move(entry);
        return e;
    };
    const auto plus = [&](NewArchiveEntry entry) {
        std::vector<NewArchiveEntry> e = whole;
        e.push_back(std::move(entry));
        return e;
    };
    const struct {
        const char* what;
        std::vector<NewArchiveEntry> entries;
        const char* named;
    } cases[] = {
        {"a file missing", without(6), "lacks data/sub/深.lua"},
        {"an empty folder missing", without(3), "lacks data/none"},
        {"a byte differs", with(5, {"data/table.lua", table.substr(0, table.size() - 1) + "x"}), "data/table.lua differs"},
        {"a file cut short", with(5, {"data/table.lua", table.substr(0, 70000)}), "data/table.lua differs"},
        {"a file longer", with(0, {"a.lua", "ab"}), "a.lua differs"},
        {"a folder as a file", with(3, {"data/none", ""}), "holds data/none as a file"},
        {"an entry not packed", plus({"extra.lua", "x"}), "holds extra.lua"},
        {"an entry twice", plus({"a.lua", "a"}), "holds a.lua"},
    };
    const QString archive = Dir(QStringLiteral("out")) + "/bak.rar";
    WriteFileBytes(archive, MakeArchive("7zip", whole));
    QString error;
    ASSERT_TRUE(ArchiveHoldsEntries(archive, entries, &error)) << error.toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(archive, MakeArchive("7zip", c.entries));
        error.clear();
        EXPECT_FALSE(ArchiveHoldsEntries(archive, entries, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.named))) << error.toStdString();
    }

    // A file that changed on disk since it was packed.
    WriteFileBytes(archive, MakeArchive("7zip", whole));
    WriteFileBytes(d + "/data/sub/深.lua", "DEEP");
    EXPECT_FALSE(ArchiveHoldsEntries(archive, entries, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("data/sub/深.lua differs"))) << error.toStdString();
    // Not an archive at all.
    WriteFileBytes(archive, "not an archive");
    EXPECT_FALSE(ArchiveHoldsEntries(archive, entries, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot read ") + archive)) << error.toStdString();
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
