// Extraction of outside archives: the plug-in package fixtures of the simulated web services, a
// truncated and a foreign file, and the entry names that may never be written.
#include "ArchiveEntries.h"
#include "QuvTest.h"
#include "maker/ArchiveExtract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

QString Fixture(const char* name)
{
    return SourceDir() + QStringLiteral("/sim/web/fixtures/") + QString::fromLatin1(name);
}

struct Extraction {
    bool ok = false;
    QStringList files;
    QString error;
    QString target;
    QStringList beside; // what the target's parent holds afterwards
    qint64 tooLarge = -1;
    qint64 tooMany = -1;
};

// Extracts into a fresh target folder of its own.
Extraction ExtractFresh(const char* name, const QString& archive)
{
    Extraction x;
    const QString parent = TestTempDir() + "/x-" + QString::fromLatin1(name);
    x.target = parent + "/target";
    EXPECT_TRUE(QDir().mkpath(x.target));
    x.ok = ExtractArchiveSecurely(archive, x.target, &x.files, &x.error, &x.tooLarge, &x.tooMany);
    x.beside = QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    return x;
}

TEST(ArchiveExtract, EntryNames)
{
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"demo.lua", true},     {"sub/demo.lua", true}, {"sub/", true},         {"../x.lua", false},
        {"a/../../x", false},   {"a/..", false},        {"./a.lua", false},     {"/etc/x", false},
        {"C:/x.lua", false},    {"..\\x.lua", false},   {"", false},            {"..", false},
        {"a..b.lua", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeArchivePath(QString::fromLatin1(c.name)), c.safe) << c.name;
}

TEST(ArchiveExtract, GoodBrokenAndHostilePackages)
{
    const std::string good = ReadFileBytes(Fixture("plugin-good.rar"));
    ASSERT_FALSE(good.empty());
    WriteFileBytes(TestTempDir() + "/truncated.rar", good.substr(0, good.size() / 2));
    WriteFileBytes(TestTempDir() + "/text.rar", "not an archive at all\n");
    const struct {
        const char* name;
        QString archive;
        QStringList files; // empty: refused
    } cases[] = {
        {"good", Fixture("plugin-good.rar"), {"demoplug.lua", "demoplug.xml"}},
        {"climbs out", Fixture("plugin-dotdot.rar"), {}},
        {"truncated", TestTempDir() + "/truncated.rar", {}},
        {"no archive", TestTempDir() + "/text.rar", {}},
        {"missing", TestTempDir() + "/missing.rar", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Extraction x = ExtractFresh(c.name, c.archive);
        EXPECT_EQ(x.ok, !c.files.isEmpty()) << x.error.toStdString();
        EXPECT_EQ(x.ok, x.error.isEmpty());
        if (x.ok) {
            EXPECT_EQ(x.files, c.files);
            EXPECT_EQ(ReadFileBytes(x.target + "/demoplug.lua").substr(0, 16), "-- demo plug-in\n");
        }
        // Nothing ever lands beside the target.
        EXPECT_EQ(x.beside, QStringList{"target"});
    }
}

// Archives that read without an error but are not the listing they claim to be, and archives that
// would grow beyond what a package may: refused whole, with the reason, nothing left beside the
// target.
TEST(ArchiveExtract, ArchivesThatAreNotWhatTheyList)
{
    using quvtest::MakeArchive;
    const auto write = [](const char* name, const std::string& bytes) {
        const QString path = TestTempDir() + "/" + name;
        WriteFileBytes(path, bytes);
        return path;
    };
    const quvtest::NewArchiveEntry folder{"main.lua", "", true};
    const struct {
        const char* name;
        QString archive;
        const char* reason; // empty: extracted
    } cases[] = {
        {"checksum fails", Fixture("plugin-entry-bad-crc.zip"), "bad CRC"},
        {"local header disagrees", Fixture("plugin-sizes-disagree.rar"), "Inconsistent"},
        {"file then folder", Fixture("plugin-file-then-folder-same-name.tar"), "would replace an earlier entry"},
        {"folder then file", write("folder-file.tar", MakeArchive("ustar", {folder, {"main.lua", "x"}})),
         "would replace an earlier entry"},
        {"file twice", write("twice.zip", MakeArchive("zip", {{"a.lua", "1"}, {"a.lua", "2"}})), "would replace an earlier entry"},
        {"file under a file", write("under.tar", MakeArchive("ustar", {{"main.lua", "x"}, {"main.lua/b.lua", "y"}})),
         "lies under the file main.lua"},
        {"folder named twice", write("folders.tar", MakeArchive("ustar", {folder, folder, {"main.lua/b.lua", "y"}})), ""},
        {"over 1 GiB", write("huge.tar", quvtest::TarListingOnly("a.lua", kMostExtractedBytes + 1)),
         "would extract to at least 1073741825 bytes, more than 1073741824"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Extraction x = ExtractFresh(c.name, c.archive);
        EXPECT_EQ(x.ok, !*c.reason) << x.error.toStdString();
        EXPECT_TRUE(x.error.contains(QString::fromLatin1(c.reason))) << x.error.toStdString();
        EXPECT_EQ(x.tooLarge, x.error.contains("1073741824") ? kMostExtractedBytes + 1 : 0);
        EXPECT_EQ(x.tooMany, 0);
        if (x.ok) {
            EXPECT_EQ(x.files, QStringList{"main.lua/b.lua"});
            EXPECT_EQ(ReadFileBytes(x.target + "/main.lua/b.lua"), "y");
        }
        EXPECT_EQ(x.beside, QStringList{"target"});
    }
}

// An archive of more entries than a package may hold is refused from its headers before anything is
// written, in every format; one of as many as it may hold extracts.
TEST(ArchiveExtract, EntriesPastTheLimitAreRefusedBeforeAnythingIsWritten)
{
    const int most = static_cast<int>(kMostArchiveEntries);
    const struct {
        const char* name;
        std::string bytes;
        qint64 files; // extracted; 0: refused as too many
    } cases[] = {
        {"as many as may be, zip", MakeArchive("zip", EmptyEntries(most, 0)), most},
        {"one more, zip", MakeArchive("zip", EmptyEntries(most + 1, 0)), 0},
        {"folders count too, tar", MakeArchive("ustar", EmptyEntries(most - 5, 6)), 0},
        {"data before the empties, 7zip",
         [&] {
             std::vector<NewArchiveEntry> entries = EmptyEntries(most, 0);
             entries.insert(entries.begin(), {"data.lua", LuaDataTable(1 << 20)});
             return MakeArchive("7zip", entries);
         }(),
         0},
        {"200,000, gzipped tar", MakeArchive("ustar", EmptyEntries(200000, 0), false, true), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = TestTempDir() + "/many-" + QString::number(&c - cases);
        WriteFileBytes(path, c.bytes);
        const Extraction x = ExtractFresh(c.name, path);
        EXPECT_EQ(x.ok, c.files > 0) << x.error.toStdString();
        EXPECT_EQ(x.files.size(), c.files);
        EXPECT_EQ(x.tooLarge, 0);
        if (c.files > 0) {
            EXPECT_EQ(x.tooMany, 0);
            continue;
        }
        EXPECT_EQ(x.tooMany, kMostArchiveEntries + 1);
        EXPECT_EQ(x.error, QStringLiteral("the archive holds at least 10001 entries, more than 10000"));
        EXPECT_TRUE(QDir(x.target).isEmpty()) << "nothing was written";
        EXPECT_EQ(x.beside, QStringList{"target"});
    }
}

// Lua data tables compress a hundred times and more: how much an archive grows sets no limit, only
// what its files come to.
TEST(ArchiveExtract, TablesThatCompressHundredsOfTimesExtract)
{
    const std::string table = quvtest::LuaDataTable(2 << 20);
    for (const char* format : {"zip", "7zip"}) {
        SCOPED_TRACE(format);
        const std::string bytes = quvtest::MakeArchive(format, {{"data.lua", table}, {"main.lua", "local t = require('data')\n"}});
        ASSERT_GE(table.size(), 300 * bytes.size());
        const QString path = TestTempDir() + "/table." + format;
        WriteFileBytes(path, bytes);
        const Extraction x = ExtractFresh(format, path);
        ASSERT_TRUE(x.ok) << x.error.toStdString();
        EXPECT_EQ(x.files, (QStringList{"data.lua", "main.lua"}));
        EXPECT_EQ(ReadFileBytes(x.target + "/data.lua"), table);
        EXPECT_EQ(x.tooLarge, 0);
    }
}

} // namespace
