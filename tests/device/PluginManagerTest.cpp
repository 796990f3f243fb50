// The plug-in library and a project's plug-ins on disk: listing, the update decision, saving the
// project's choice, the dated backup, and staging and swapping in a package.
#include "ArchiveEntries.h"
#include "QuvTest.h"
#include "device/PluginManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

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

} // namespace
