#include "QuvTest.h"
#include "WriterTestSupport.h"
#include "platform/WriterTemp.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace writertest;

// The temporary file stands in its folder only once it is named: unnamed until then where the file
// system allows, named from its start where it has no unnamed files. Named, it is hidden and the
// writer's, and holds what was written with the mode it was made with, also where the file system
// has no links (a copy then). It goes with its object unless it is kept.
TEST(WriterTemp, ItStandsInItsFolderOnlyOnceNamedAndGoesUnlessKept)
{
    const struct {
        const char* name;
        unsigned lacks;
        bool namedFromItsStart;
    } systems[] = {
        {"every call", 0, false},
        {"no hard links", fslacks::kHardLinks, false},
        {"no unnamed files", fslacks::kUnnamedFiles, true},
    };
    int n = 0;
    for (const auto& system : systems)
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(std::string(system.name) + (keep ? ", kept" : ""));
            SetFileSystemLacksForTest(system.lacks);
            const QString dir = Dir(QStringLiteral("temp%1").arg(++n));
            QString kept;
            {
                writer::WriterTemp temp;
                ASSERT_EQ(temp.Create(QFile::encodeName(dir), 0640), 0);
                EXPECT_EQ(Entries(dir).size(), system.namedFromItsStart ? 1 : 0);
                ASSERT_EQ(temp.Write("new"), 0);
                ASSERT_EQ(temp.GiveName(Durability::Disk), 0);
                const QStringList named = Entries(dir);
                ASSERT_EQ(named.size(), 1);
                EXPECT_TRUE(IsWriterTempName(named[0])) << named[0].toStdString();
                EXPECT_EQ(QFileInfo(QFile::decodeName(temp.FileName())).fileName(), named[0]);
                EXPECT_EQ(Holds(dir + "/" + named[0]), "new");
                EXPECT_EQ(Mode(dir + "/" + named[0]), 0640u);
                if (keep)
                    kept = QFile::decodeName(temp.Keep());
            }
            EXPECT_EQ(Entries(dir), keep ? QStringList{QFileInfo(kept).fileName()} : QStringList{});
        }
    SetFileSystemLacksForTest(0);
}
