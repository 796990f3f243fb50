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
#include <functional>
#include <gtest/gtest.h>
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
    ASSERT_TRUE(ExtractArchiveSecurely(archive, restored, nullptr, &error)) << error.toStdString();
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

    for (const QString& bad : {Fixture("plugin-dotdot.rar"), TestTempDir() + "/truncated.rar"}) {
        SCOPED_TRACE(bad.toStdString());
        QString staged, error;
        EXPECT_FALSE(StagePluginPackage(bad, lib, &staged, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(Names(app), QStringList{"plugin"}) << "no staging folder is left behind";
        EXPECT_EQ(Names(lib), QStringList{"old.lua"});
    }

    QString staged, error;
    ASSERT_TRUE(StagePluginPackage(Fixture("plugin-good.rar"), lib, &staged, &error)) << error.toStdString();
    EXPECT_EQ(Names(lib), QStringList{"old.lua"}) << "staging leaves the library alone";
    ASSERT_TRUE(SwapInLibrary(lib, staged, &error)) << error.toStdString();
    EXPECT_EQ(Names(lib), (QStringList{"demoplug.lua", "demoplug.xml"}));
    EXPECT_EQ(Names(app), QStringList{"plugin"});
    EXPECT_TRUE(QFileInfo(lib).permission(QFileDevice::ReadOther)) << "the library is not left private";

    // Into a program folder that has no library yet.
    const QString bare = TestTempDir() + "/bare/plugin";
    QDir().mkpath(TestTempDir() + "/bare");
    ASSERT_TRUE(StagePluginPackage(Fixture("plugin-good.rar"), bare, &staged, &error));
    ASSERT_TRUE(SwapInLibrary(bare, staged, &error));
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
    QString staged, error;
    ASSERT_TRUE(StagePluginPackage(Fixture("plugin-good.rar"), lib, &staged, &error)) << error.toStdString();
    EXPECT_FALSE(SwapInLibrary(lib, staged, &error));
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

} // namespace
