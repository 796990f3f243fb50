// The plug-in library and a project's plug-ins on disk: listing, the update decision, saving the
// project's choice, the dated backup, and staging and swapping in a package.
#include "ArchiveEntries.h"
#include "QuvTest.h"
#include "device/PluginManager.h"
#include "maker/ArchiveExtract.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace quvtest;

namespace {

QString Fixture(const char* name)
{
    return SourceDir() + QStringLiteral("/sim/web/fixtures/") + QString::fromLatin1(name);
}

QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

TEST(PluginFiles, ListsScriptsOnly)
{
    const QString dir = TestTempDir() + "/lib";
    for (const char* name : {"b.lua", "a.lua", "notes.txt", "x.lua.bak", ".hidden.lua"})
        WriteFileBytes(dir + '/' + name, "x");
    QDir().mkpath(dir + "/folder.lua");
    QStringList names;
    for (const PluginFile& f : ListPluginFiles(dir)) {
        names << f.fileName;
        EXPECT_EQ(f.path, dir + '/' + f.fileName);
    }
    EXPECT_EQ(names, (QStringList{".hidden.lua", "a.lua", "b.lua"}));
    EXPECT_TRUE(ListPluginFiles(dir + "/missing").isEmpty());
}

TEST(PluginFiles, UpdateDecision)
{
    const struct {
        const char* installed;
        const char* server;
        bool offered;
    } cases[] = {
        {"1.0.0", "1.0.1", true}, {"1.0.1", "1.0.0", false}, {"1.0.1", "1.0.1", false},
        {"", "1.0.0", true},      {"0.0.1", "1.0", true},    {"0.0.1", "", false},
        {"1.10.0", "1.9.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PluginUpdateAvailable(QString::fromLatin1(c.installed), QString::fromLatin1(c.server)), c.offered)
            << c.installed << " / " << c.server;
}

TEST(PluginFiles, SavingTheChoiceDeletesOnlyScriptsTakenOffTheList)
{
    const QString lib = TestTempDir() + "/lib";
    const QString project = TestTempDir() + "/src/plugin";
    WriteFileBytes(lib + "/a.lua", "library a");
    WriteFileBytes(lib + "/b.lua", "library b");
    WriteFileBytes(project + "/a.lua", "old a");
    WriteFileBytes(project + "/own.lua", "only in the project");
    WriteFileBytes(project + "/gone.lua", "taken off");
    WriteFileBytes(project + "/notes.txt", "not a plug-in");
    QFile::setPermissions(project + "/gone.lua", QFileDevice::ReadOwner);

    EXPECT_TRUE(SaveUsedPlugins(lib, project, {"a.lua", "gone.lua", "own.lua"}, {"a.lua", "b.lua", "own.lua"}));
    EXPECT_EQ(Names(project), (QStringList{"a.lua", "b.lua", "notes.txt", "own.lua"}));
    EXPECT_EQ(ReadFileBytes(project + "/a.lua"), "library a");
    EXPECT_EQ(ReadFileBytes(project + "/b.lua"), "library b");
    EXPECT_EQ(ReadFileBytes(project + "/own.lua"), "only in the project");

    // A project without a plug-in folder gets one.
    const QString fresh = TestTempDir() + "/other/plugin";
    EXPECT_TRUE(SaveUsedPlugins(lib, fresh, {}, {"b.lua"}));
    EXPECT_EQ(Names(fresh), QStringList{"b.lua"});
}

// A library script that cannot be read never replaces the project's copy with what little was read.
TEST(PluginFiles, ALibraryScriptThatCannotBeReadLeavesTheProjectsCopy)
{
    const QString lib = TestTempDir() + "/lib";
    const QString project = TestTempDir() + "/src/plugin";
    QDir().mkpath(lib);
    WriteFileBytes(project + "/a.lua", "the project's a");
    // A file that opens but fails on its first read.
    ASSERT_TRUE(QFile::link("/proc/self/mem", lib + "/a.lua"));
    ASSERT_TRUE(QFileInfo(lib + "/a.lua").isFile());

    EXPECT_FALSE(SaveUsedPlugins(lib, project, {"a.lua"}, {"a.lua"}));
    EXPECT_EQ(ReadFileBytes(project + "/a.lua"), "the project's a");
    EXPECT_EQ(Names(project), QStringList{"a.lua"});
}

TEST(PluginFiles, BackupArchivesTheLibraryAndLeavesIt)
{
    const QString app = TestTempDir() + "/app";
    const QString lib = app + "/plugin";
    QDir().mkpath(lib);
    QString archive;
    EXPECT_TRUE(BackupLibrary(app, lib, &archive)) << "an empty library needs no archive";
    EXPECT_TRUE(archive.isEmpty());
    EXPECT_TRUE(Names(app + "/pluginbak").isEmpty());

    WriteFileBytes(lib + "/a.lua", "a");
    WriteFileBytes(lib + "/a.xml", "<api/>");
    ASSERT_TRUE(BackupLibrary(app, lib, &archive));
    EXPECT_TRUE(QFileInfo(archive).fileName().contains(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.rar$")))
        << archive.toStdString();
    EXPECT_EQ(QFileInfo(archive).absolutePath(), app + "/pluginbak");
    const ArchiveContents contents = ReadArchive(archive);
    ASSERT_TRUE(contents.ok);
    EXPECT_EQ(contents.Names(), (QStringList{"a.lua", "a.xml"}));
    EXPECT_EQ(Names(lib), (QStringList{"a.lua", "a.xml"}));
}

// The backup holds the library's folders and what they hold, empty ones too: extracted, it gives
// the library back as it was.
TEST(PluginFiles, TheBackupOfALibraryWithFoldersRestoresItWhole)
{
    const QString app = TestTempDir() + "/app";
    const QString lib = app + "/plugin";
    WriteFileBytes(lib + "/main.lua", "require('data.table')");
    WriteFileBytes(lib + "/.hidden.lua", "hidden");
    WriteFileBytes(lib + "/data/table.lua", LuaDataTable(200000));
    WriteFileBytes(lib + "/data/图片/深/deep.lua", "deep");
    QDir().mkpath(lib + "/empty");
    const std::string library = TreeListing(lib);

    QString archive, error;
    ASSERT_TRUE(BackupLibrary(app, lib, &archive, &error)) << error.toStdString();
    EXPECT_TRUE(TreeListing(lib) == library) << "the backup leaves the library";
    const QString restored = TestTempDir() + "/restored";
    QDir().mkpath(restored);
    const ArchiveOutcome unpacked = ExtractArchiveSecurely(archive, restored);
    ASSERT_TRUE(unpacked.Ok()) << unpacked.reason.toStdString();
    EXPECT_TRUE(TreeListing(restored) == library) << TreeListing(restored).substr(0, 2000);
}

// A backup that cannot hold the library stops with the reason, and leaves no archive and the
// library as it was.
TEST(PluginFiles, ABackupThatCannotBeMadeSaysWhyAndLeavesNoArchive)
{
    const QString app = TestTempDir() + "/app";
    const QString lib = app + "/plugin";
    const struct {
        const char* what;
        std::function<void()> make;
        QString reason;
    } cases[] = {
        {"pluginbak is a file", [&] { WriteFileBytes(app + "/pluginbak", "x"); },
         QStringLiteral("cannot create %1/pluginbak: %2").arg(app, SystemErrorText(ENOTDIR))},
        {"a link in a folder", [&] { QFile::link("table.lua", lib + "/data/latest.lua"); },
         QStringLiteral("%1/data/latest.lua is a link, which a backup cannot keep").arg(lib)},
        {"a named pipe", [&] { ::mkfifo(QFile::encodeName(lib + "/data/pipe").constData(), 0600); },
         QStringLiteral("%1/data/pipe is neither a file nor a folder, which a backup cannot keep").arg(lib)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(app).removeRecursively();
        WriteFileBytes(lib + "/main.lua", "main");
        WriteFileBytes(lib + "/data/table.lua", "table");
        c.make();
        const std::string before = TreeListing(app);
        QString archive, error;
        EXPECT_FALSE(BackupLibrary(app, lib, &archive, &error));
        EXPECT_EQ(error, c.reason);
        EXPECT_TRUE(archive.isEmpty());
        EXPECT_EQ(TreeListing(app), before);
    }
}

TEST(PluginFiles, StagedPackageReplacesTheLibraryOnlyWhenWhole)
{
    const QString app = TestTempDir() + "/app";
    const QString lib = app + "/plugin";
    WriteFileBytes(lib + "/old.lua", "old");
    const std::string good = ReadFileBytes(Fixture("plugin-good.rar"));
    WriteFileBytes(TestTempDir() + "/truncated.rar", good.substr(0, good.size() - 40));

    const QString unpacker = BuildAppDir() + "/quv-unpack";
    for (const QString& bad : {Fixture("plugin-dotdot.rar"), TestTempDir() + "/truncated.rar"}) {
        SCOPED_TRACE(bad.toStdString());
        const StagedPackage staged = StagePluginPackage(bad, lib, unpacker);
        EXPECT_EQ(staged.outcome.kind, ArchiveOutcome::kRefused);
        EXPECT_FALSE(staged.outcome.reason.isEmpty());
        EXPECT_TRUE(staged.folder.isEmpty());
        EXPECT_EQ(Names(app), QStringList{"plugin"}) << "no staging folder is left behind";
        EXPECT_EQ(Names(lib), QStringList{"old.lua"});
    }

    StagedPackage staged = StagePluginPackage(Fixture("plugin-good.rar"), lib, unpacker);
    ASSERT_TRUE(staged.outcome.Ok()) << staged.outcome.reason.toStdString();
    EXPECT_EQ(Names(lib), QStringList{"old.lua"}) << "staging leaves the library alone";
    QString error;
    ASSERT_TRUE(SwapInLibrary(lib, staged.folder, &error)) << error.toStdString();
    EXPECT_EQ(Names(lib), (QStringList{"demoplug.lua", "demoplug.xml"}));
    EXPECT_EQ(Names(app), QStringList{"plugin"});
    EXPECT_TRUE(QFileInfo(lib).permission(QFileDevice::ReadOther)) << "the library is not left private";

    // Into a program folder that has no library yet.
    const QString bare = TestTempDir() + "/bare/plugin";
    QDir().mkpath(TestTempDir() + "/bare");
    staged = StagePluginPackage(Fixture("plugin-good.rar"), bare, unpacker);
    ASSERT_TRUE(staged.outcome.Ok()) << staged.outcome.reason.toStdString();
    ASSERT_TRUE(SwapInLibrary(bare, staged.folder, &error));
    EXPECT_EQ(Names(bare), (QStringList{"demoplug.lua", "demoplug.xml"}));
}

// A swap that fails says why, with the system's reason, and leaves the library as it was.
TEST(PluginFiles, ASwapThatFailsSaysWhyAndLeavesTheLibrary)
{
    const QString app = TestTempDir() + "/app";
    const QString lib = app + "/plugin";
    const QString elsewhere = TestTempDir() + "/elsewhere";
    WriteFileBytes(elsewhere + "/own.lua", "own");
    WriteFileBytes(app + "/keep.txt", "k");
    // A library that is a link to a folder elsewhere cannot be moved aside onto a folder.
    ASSERT_TRUE(QFile::link(elsewhere, lib));
    const StagedPackage staged = StagePluginPackage(Fixture("plugin-good.rar"), lib, BuildAppDir() + "/quv-unpack");
    ASSERT_TRUE(staged.outcome.Ok()) << staged.outcome.reason.toStdString();
    QString error;
    EXPECT_FALSE(SwapInLibrary(lib, staged.folder, &error));
    EXPECT_EQ(error, QStringLiteral("cannot move %1 aside: %2").arg(lib, SystemErrorText(EISDIR)));
    EXPECT_EQ(LinkText(lib), elsewhere.toStdString());
    EXPECT_EQ(Names(app), (QStringList{"keep.txt", "plugin"}));
    EXPECT_EQ(Names(elsewhere), QStringList{"own.lua"});

    // The staged folder gone before the swap: the old library comes back in place.
    QFile::remove(lib);
    WriteFileBytes(lib + "/old.lua", "old");
    EXPECT_FALSE(SwapInLibrary(lib, app + "/gone", &error));
    EXPECT_EQ(error, QStringLiteral("cannot put the new library in place: %1").arg(SystemErrorText(ENOENT)));
    EXPECT_EQ(Names(lib), QStringList{"old.lua"});
    EXPECT_EQ(Names(app), (QStringList{"keep.txt", "plugin"}));
}


// A package that is sound but cannot be staged says the system's reason, not that it is broken: a
// folder beside the library that cannot be made (a read-only mount), and a disk that fills while
// the package is written (a small memory file system). Nothing is left beside the library.
QUV_TEST_MAKES_MOUNTS(PluginFiles, APackageTheDiskCannotTakeSaysTheSystemsReason);
TEST(PluginFiles, APackageTheDiskCannotTakeSaysTheSystemsReason)
{
    const QString unpacker = BuildAppDir() + "/quv-unpack";
    const QString package = TestTempDir() + "/plugin.rar";
    WriteFileBytes(package, MakeArchive("zip", {{"main.lua", "print(1)"}, {"data.lua", std::string(2 << 20, 'x')}}));

    const QString readOnly = TestTempDir() + "/read-only";
    WriteFileBytes(readOnly + "/plugin/old.lua", "old");
    {
        ReadOnlyMount mount(readOnly);
        if (!mount.Mounted())
            GTEST_SKIP() << "no read-only mount: " << mount.Why().toStdString();
        const StagedPackage staged = StagePluginPackage(package, readOnly + "/plugin", unpacker);
        EXPECT_EQ(staged.outcome.kind, ArchiveOutcome::kNotWritten);
        EXPECT_TRUE(staged.outcome.reason.startsWith("cannot create a folder beside " + readOnly + "/plugin: "))
            << staged.outcome.reason.toStdString();
        EXPECT_TRUE(staged.outcome.reason.contains(QString::fromLocal8Bit(std::strerror(EROFS)))) << staged.outcome.reason.toStdString();
    }
    EXPECT_EQ(Names(readOnly), QStringList{"plugin"});

    const QString small = TestTempDir() + "/small";
    ASSERT_TRUE(QDir().mkpath(small));
    QString why;
    ASSERT_TRUE(EnterOwnMountNamespace(&why)) << why.toStdString();
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    WriteFileBytes(small + "/plugin/old.lua", "old");
    const StagedPackage staged = StagePluginPackage(package, small + "/plugin", unpacker);
    EXPECT_EQ(staged.outcome.kind, ArchiveOutcome::kNotWritten);
    EXPECT_TRUE(staged.outcome.reason.startsWith("cannot write data.lua")) << staged.outcome.reason.toStdString();
    EXPECT_TRUE(staged.outcome.reason.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << staged.outcome.reason.toStdString();
    EXPECT_EQ(Names(small), QStringList{"plugin"});
    EXPECT_EQ(Names(small + "/plugin"), QStringList{"old.lua"});
    ::umount2(QFile::encodeName(small).constData(), MNT_DETACH);
}

// The processor time this process and its children have used so far, in seconds.
double ProcessorSeconds()
{
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

// A program that runs `program` with its arguments under GNU time, which writes the peak of its
// memory in kilobytes to `peakFile`. (A child's own peak as this process sees it starts with this
// process's memory, which a child shares until it runs its program; time's child is started by a
// small process.)
QString MeasuredProgram(const QString& program, const QString& peakFile)
{
    const QString script = TestTempDir() + "/measured-" + QFileInfo(program).fileName();
    WriteFileBytes(script, "#!/bin/sh\nexec /usr/bin/time -q -f %M -o '" + peakFile.toStdString() + "' '" + program.toStdString()
                               + "' \"$@\"\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

// A size of this process's status in bytes: "VmHWM" the peak of its resident memory since the
// last ResetPeakMemory, "VmRSS" its resident memory now; -1 when unknown.
qint64 StatusBytes(const QByteArray& field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}
bool ResetPeakMemory()
{
    QFile clear("/proc/self/clear_refs");
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// What becomes of each of the packages of BoundedPackages().
struct PackageCase {
    const char* name;
    ArchiveOutcome::Kind kind;
    const char* reason; // in the outcome's reason
};

void PrintTo(const PackageCase& c, std::ostream* os)
{
    *os << c.name;
}

const char* const kOverLimit = "would extract to at least 1073741824 bytes, more than 268435456";
const PackageCase kPackages[] = {
    {"SevenZipDeclaringTwoMillionFiles", ArchiveOutcome::kOverMemory, "allocate memory"},
    {"SevenZipDeclaringTenMillionFiles", ArchiveOutcome::kOverMemory, "allocate memory"},
    {"SevenZipDeclaringTwentyMillionFiles", ArchiveOutcome::kOverMemory, "allocate memory"},
    {"TarBzip2OfAGibibyteOfZeros", ArchiveOutcome::kTooLarge, kOverLimit},
    {"TarXzOfAGibibyteOfZeros", ArchiveOutcome::kTooLarge, kOverLimit},
    {"ZipOfTenThousandEntries", ArchiveOutcome::kExtracted, ""},
    {"TarOfTenThousandEntries", ArchiveOutcome::kExtracted, ""},
};

std::string MakePackage(const char* name)
{
    for (const BoundedPackage& p : BoundedPackages())
        if (std::strcmp(p.name, name) == 0)
            return p.make();
    ADD_FAILURE() << "no package " << name;
    return std::string();
}

class PluginPackages : public ::testing::TestWithParam<PackageCase> {};

// Whatever a package's header declares, judging it takes less than a second of processor time (this
// process's and the unpacker's) and less than 100 MB of memory more (this process's peak, and the
// unpacker's whole): hostile packages are refused with their reason and leave nothing behind; the
// ordinary ones install.
TEST_P(PluginPackages, AreJudgedWithinASecondAndAHundredMegabytes)
{
    QUV_SKIP_WITHOUT_TOOL("time");
    const PackageCase& c = GetParam();
    const QString app = TestTempDir() + "/app";
    const QString lib = app + "/plugin";
    WriteFileBytes(lib + "/old.lua", "old");
    const QString package = TestTempDir() + "/plugin.rar";
    WriteFileBytes(package, MakePackage(c.name));
    const QString peakFile = TestTempDir() + "/peak.txt";
    const QString unpacker = MeasuredProgram(BuildAppDir() + "/quv-unpack", peakFile);

    constexpr qint64 kMostMemoryBytes = 100'000'000;
    ASSERT_TRUE(ResetPeakMemory());
    const qint64 resident = StatusBytes("VmRSS");
    const double cpu = ProcessorSeconds();
    const auto started = std::chrono::steady_clock::now();
    StagedPackage staged = StagePluginPackage(package, lib, unpacker);
    QString error;
    const bool swapped = staged.outcome.Ok() && SwapInLibrary(lib, staged.folder, &error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double used = ProcessorSeconds() - cpu;
    const qint64 grown = StatusBytes("VmHWM") - resident;
    const qint64 unpackerPeak = QByteArray::fromStdString(ReadFileBytes(peakFile)).trimmed().toLongLong() * 1024;

    std::printf("%s: %.3f s of processor time (%.3f s on the clock), %lld bytes more at the peak, the unpacker's peak %lld bytes\n",
                c.name, used, seconds, static_cast<long long>(grown), static_cast<long long>(unpackerPeak));
    EXPECT_EQ(staged.outcome.kind, c.kind) << staged.outcome.reason.toStdString();
    EXPECT_TRUE(staged.outcome.reason.contains(QString::fromLatin1(c.reason))) << staged.outcome.reason.toStdString();
    EXPECT_LT(used, 1.0) << "on the clock " << seconds << " s";
    EXPECT_LT(grown, kMostMemoryBytes);
    EXPECT_GT(unpackerPeak, 0);
    EXPECT_LT(unpackerPeak, kMostMemoryBytes);
    if (c.kind == ArchiveOutcome::kExtracted) {
        EXPECT_TRUE(swapped) << error.toStdString();
        EXPECT_EQ(Names(lib).size(), 10000);
        EXPECT_EQ(Names(lib).first(), "d0");
    } else {
        EXPECT_EQ(Names(lib), QStringList{"old.lua"});
    }
    EXPECT_EQ(Names(app), QStringList{"plugin"}) << "nothing is left beside the library";
}

INSTANTIATE_TEST_SUITE_P(Table, PluginPackages, ::testing::ValuesIn(kPackages),
                         [](const ::testing::TestParamInfo<PackageCase>& info) { return std::string(info.param.name); });

} // namespace
