// Extraction of outside archives: the plug-in package fixtures of the simulated web services, a
// truncated and a foreign file, and the entry names that may never be written.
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
        const QString parent = TestTempDir() + "/x-" + QString::fromLatin1(c.name);
        const QString target = parent + "/target";
        ASSERT_TRUE(QDir().mkpath(target));
        QStringList extracted;
        QString error;
        const bool ok = ExtractArchiveSecurely(c.archive, target, &extracted, &error);
        EXPECT_EQ(ok, !c.files.isEmpty()) << error.toStdString();
        EXPECT_EQ(ok, error.isEmpty());
        if (ok) {
            EXPECT_EQ(extracted, c.files);
            EXPECT_EQ(ReadFileBytes(target + "/demoplug.lua").substr(0, 16), "-- demo plug-in\n");
        }
        // Nothing ever lands beside the target.
        EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"target"});
    }
}

} // namespace
