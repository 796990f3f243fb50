// Extraction of outside archives: the plug-in package fixtures of the simulated web services, a
// truncated and a foreign file, and the entry names that may never be written.
#include "ArchiveEntries.h"
#include "QuvTest.h"
#include "maker/ArchiveExtract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <stop_token>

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
    const ArchiveOutcome outcome = ExtractArchiveSecurely(archive, x.target);
    x.ok = outcome.Ok();
    x.files = outcome.files;
    x.error = outcome.reason;
    x.tooLarge = outcome.kind == ArchiveOutcome::kTooLarge ? outcome.amount : 0;
    x.tooMany = outcome.kind == ArchiveOutcome::kTooMany ? outcome.amount : 0;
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
        {"over 256 MiB", write("huge.tar", quvtest::TarListingOnly("a.lua", kMostExtractedBytes + 1)),
         "would extract to at least 268435457 bytes, more than 268435456"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Extraction x = ExtractFresh(c.name, c.archive);
        EXPECT_EQ(x.ok, !*c.reason) << x.error.toStdString();
        EXPECT_TRUE(x.error.contains(QString::fromLatin1(c.reason))) << x.error.toStdString();
        EXPECT_EQ(x.tooLarge, x.error.contains("268435456") ? kMostExtractedBytes + 1 : 0);
        EXPECT_EQ(x.tooMany, 0);
        if (x.ok) {
            EXPECT_EQ(x.files, QStringList{"main.lua/b.lua"});
            EXPECT_EQ(ReadFileBytes(x.target + "/main.lua/b.lua"), "y");
        }
        EXPECT_EQ(x.beside, QStringList{"target"});
    }
}

// An archive that would make more files and folders than a package may is refused from its headers
// before anything is written, in every format, the folders that its paths imply counted; one of as
// many as it may make extracts.
TEST(ArchiveExtract, EntriesPastTheLimitAreRefusedBeforeAnythingIsWritten)
{
    const int most = static_cast<int>(kMostArchiveEntries);
    // `files` files in folders of 99 files each, the folders named by the files' paths alone.
    const auto inFolders = [](int files) {
        std::vector<NewArchiveEntry> entries;
        for (int i = 0; i < files; ++i)
            entries.push_back({"d" + std::to_string(i / 99) + "/f" + std::to_string(i) + ".lua", ""});
        return entries;
    };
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
        {"as many in implied folders, zip", MakeArchive("zip", inFolders(most / 100 * 99), true), most / 100 * 99},
        {"one more in implied folders, zip",
         [&] {
             std::vector<NewArchiveEntry> entries = inFolders(most / 100 * 99);
             entries.push_back({"d0/more.lua", ""});
             return MakeArchive("zip", entries, true);
         }(),
         0},
        {"a chain of implied folders, tar",
         [&] {
             std::vector<NewArchiveEntry> entries = EmptyEntries(most - 1900, 0);
             entries.push_back({DeepPath(1900, "deep.lua"), "x"});
             return MakeArchive("pax", entries);
         }(),
         0},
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
        EXPECT_EQ(x.error, QStringLiteral("the archive would make at least 10001 files and folders, more than 10000"));
        EXPECT_TRUE(QDir(x.target).isEmpty()) << "nothing was written";
        EXPECT_EQ(x.beside, QStringList{"target"});
    }
}

// A relative path of exactly `bytes` bytes, of names of 200 bytes and a last one of what is left.
std::string PathOfBytes(qsizetype bytes)
{
    std::string path;
    while (bytes - qsizetype(path.size()) > 201)
        path += std::string(200, 'p') + '/';
    return path + std::string(size_t(bytes) - path.size(), 'x');
}

// Paths the system does not take (over 4,095 bytes with the target folder in front, a name over 255
// bytes) are refused from the listing before anything is written, however deep they go, with the
// reason and a message of a few lines. Names count in bytes, not characters.
TEST(ArchiveExtract, PathsTheSystemDoesNotTakeAreRefusedBeforeAnythingIsWritten)
{
    // The bytes the written paths have in front of an entry's name: the target folder and a "/".
    const auto front = [](const char* name) {
        const QString target = TestTempDir() + "/x-" + QString::fromLatin1(name) + "/target";
        EXPECT_TRUE(QDir().mkpath(target));
        return QFile::encodeName(QFileInfo(target).canonicalFilePath()).size() + 1;
    };
    std::string name255; // 255 bytes in 85 characters
    for (int i = 0; i < 85; ++i)
        name255 += "\xE5\x90\x8D";
    const std::string pathReason = "longer than the 4095 the system takes";
    const std::string nameReason = "holds a name of 256 bytes, longer than the 255 the system takes";
    const struct {
        const char* name;
        const char* format;
        std::vector<NewArchiveEntry> entries;
        std::string reason; // empty: extracted
    } cases[] = {
        {"16,000 folders deep", "pax", {{DeepPath(16000, "x.lua"), "1"}}, pathReason},
        {"four at 8,000 after a plain file", "zip",
         {{"main.lua", "1"},
          {"b1/" + DeepPath(8000, "x.lua"), "1"},
          {"b2/" + DeepPath(8000, "x.lua"), "1"},
          {"b3/" + DeepPath(8000, "x.lua"), "1"},
          {"b4/" + DeepPath(8000, "x.lua"), "1"}},
         pathReason},
        {"a path of 4,097 bytes", "7zip", {{"main.lua", "1"}, {PathOfBytes(4097), "1"}}, pathReason},
        {"one byte past with the target", "pax", {{PathOfBytes(kMostPathBytes - front("one byte past with the target") + 1), "1"}},
         pathReason},
        {"the longest with the target", "pax", {{PathOfBytes(kMostPathBytes - front("the longest with the target")), "1"}}, ""},
        {"a name of 256 bytes", "pax", {{"main.lua", "1"}, {"%1/" + name255 + "a/x.lua", "1"}}, nameReason},
        {"a name of 255 bytes", "pax", {{"sub/" + name255, "1"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = TestTempDir() + "/long-" + QString::number(&c - cases);
        WriteFileBytes(path, MakeArchive(c.format, c.entries));
        const Extraction x = ExtractFresh(c.name, path);
        EXPECT_EQ(x.ok, c.reason.empty()) << x.error.toStdString();
        EXPECT_TRUE(x.error.contains(QString::fromStdString(c.reason))) << x.error.toStdString();
        EXPECT_LT(x.error.size(), 300) << "the name is shown whole";
        EXPECT_EQ(x.tooLarge, 0);
        EXPECT_EQ(x.tooMany, 0);
        EXPECT_EQ(x.beside, QStringList{"target"});
        if (!x.ok) {
            EXPECT_TRUE(QDir(x.target).isEmpty()) << "nothing was written";
            continue;
        }
        const QString name = QString::fromStdString(c.entries[0].name);
        EXPECT_EQ(x.files, QStringList{name});
        EXPECT_EQ(ReadFileBytes(x.target + "/" + name), "1");
    }
}

// The extraction writes only into an empty folder (a link left in it could lead a path out of it),
// and a stopped extraction writes nothing more: refused with the reason, nothing written.
TEST(ArchiveExtract, AFolderThatHoldsSomethingOrAStopRefusesTheExtraction)
{
    const QString package = TestTempDir() + "/sub.zip";
    WriteFileBytes(package, MakeArchive("zip", {{"sub/x.lua", "1"}}));
    std::stop_source stopped;
    stopped.request_stop();
    const struct {
        const char* name;
        const char* link;  // made in the target as "sub", to the outside folder
        const char* file;  // made in the target
        std::stop_token stop;
        const char* reason;
    } cases[] = {
        {"a link in the target", "sub", nullptr, {}, "the target folder is not empty"},
        {"a file in the target", nullptr, "old.lua", {}, "the target folder is not empty"},
        {"stopped", nullptr, nullptr, stopped.get_token(), "the extraction was stopped"},
        {"empty", nullptr, nullptr, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = TestTempDir() + "/held-" + QString::fromLatin1(c.name);
        const QString outside = TestTempDir() + "/outside-" + QString::fromLatin1(c.name);
        ASSERT_TRUE(QDir().mkpath(target));
        ASSERT_TRUE(QDir().mkpath(outside));
        if (c.link) {
            ASSERT_TRUE(QFile::link(outside, target + "/" + c.link));
        }
        if (c.file)
            WriteFileBytes(target + "/" + c.file, "old");
        const QStringList before = QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        const ArchiveOutcome outcome = ExtractArchiveSecurely(package, target, c.stop);
        EXPECT_EQ(outcome.Ok(), !*c.reason) << outcome.reason.toStdString();
        EXPECT_EQ(outcome.reason, QString::fromLatin1(c.reason));
        EXPECT_TRUE(QDir(outside).isEmpty()) << "written through the link";
        if (*c.reason) {
            EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
        } else {
            EXPECT_EQ(ReadFileBytes(target + "/sub/x.lua"), "1");
        }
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


// The unpacking program's report: an outcome written reads back as itself, and anything that is
// not written exactly so (as a program that is not the unpacker, or one cut short, would write it)
// is no report.
TEST(ArchiveExtract, TheUnpackersReportReadsOnlyAsWritten)
{
    ArchiveOutcome many;
    many.kind = ArchiveOutcome::kTooMany;
    many.amount = 10001;
    many.reason = QStringLiteral("名字 would make 10001");
    const QByteArray written = FormatArchiveReport(many);
    EXPECT_EQ(written, "quv-unpack 1 too-many 10001 " + many.reason.toUtf8().toHex() + "\n");
    const std::optional<ArchiveOutcome> read = ParseArchiveReport(written);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, ArchiveOutcome::kTooMany);
    EXPECT_EQ(read->amount, 10001);
    EXPECT_EQ(read->reason, many.reason);

    const struct {
        const char* name;
        QByteArray bytes;
        bool reads;
    } cases[] = {
        {"extracted, no reason", "quv-unpack 1 extracted 0 \n", true},
        {"the largest amount", "quv-unpack 1 too-large 9223372036854775807 61\n", true},
        {"past the largest amount", "quv-unpack 1 too-large 9223372036854775808 61\n", false},
        {"a leading zero", "quv-unpack 1 time 030 \n", false},
        {"a sign", "quv-unpack 1 time +30 \n", false},
        {"upper-case hexadecimal", "quv-unpack 1 refused 0 4A\n", false},
        {"half a byte", "quv-unpack 1 refused 0 4\n", false},
        {"not UTF-8", "quv-unpack 1 refused 0 ff\n", false},
        {"an unknown kind", "quv-unpack 1 done 0 \n", false},
        {"another version", "quv-unpack 2 extracted 0 \n", false},
        {"no line end", "quv-unpack 1 extracted 0 ", false},
        {"more after the line", "quv-unpack 1 extracted 0 \nquv-unpack 1 extracted 0 \n", false},
        {"a field more", "quv-unpack 1 extracted 0 61 62\n", false},
        {"a field less", "quv-unpack 1 extracted 0\n", false},
        {"what a library printed first", "warning\nquv-unpack 1 extracted 0 \n", false},
        {"nothing", "", false},
        {"a reason over the limit", "quv-unpack 1 refused 0 " + QByteArray(2 * kMostReportReasonBytes + 2, '6') + "\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseArchiveReport(c.bytes).has_value(), c.reads) << c.name;
}

} // namespace
