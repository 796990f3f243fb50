#include "QuvTest.h"
#include "platform/ProfileFile.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using quvtest::ReadFileBytes;
using quvtest::TestTempDir;
using quvtest::Utf16LeWithBom;
using quvtest::WriteFileBytes;

namespace {

QString Ini()
{
    return TestTempDir() + QStringLiteral("/MainSettings.ini");
}

} // namespace

TEST(ProfileFile, WritesReplaceInPlaceOrAppend)
{
    struct Case {
        const char* name;
        bool exists;
        QString before;
        QString section, key, value;
        QString after;
    };
    const Case cases[] = {
        {"missing file", false, {}, "S", "k", "v", "[S]\r\nk=v\r\n"},
        {"only the BOM", true, {}, "S", "k", "v", "[S]\r\nk=v\r\n"},
        {"replace, names match without case", true, "[Editor]\r\n  fontsize = 9\r\nTabWidth=4\r\n", "EDITOR",
         "FontSize", "12", "[Editor]\r\nfontsize=12\r\nTabWidth=4\r\n"},
        {"new key after the section's last entry", true, "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "a", "z", "3",
         "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"new key in a section that ends the file", true, "[A]", "A", "k", "", "[A]\r\nk=\r\n"},
        {"new section after a last line without line end", true, "[A]\r\nx=1", QStringLiteral("配置"),
         QStringLiteral("项目新建位置"), QStringLiteral("/home/用户/项目"),
         QStringLiteral("[A]\r\nx=1\r\n[配置]\r\n项目新建位置=/home/用户/项目\r\n")},
        {"first of two equal sections", true, "[A]\r\nx=1\r\n[B]\r\n[a]\r\nx=2\r\n", "A", "x", "9",
         "[A]\r\nx=9\r\n[B]\r\n[a]\r\nx=2\r\n"},
        {"LF line ends become CR LF", true, "[A]\nx=1\n", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
        {"value keeps inner and outer spaces as given", true, "", "A", " k ", " a b ", "[A]\r\nk= a b \r\n"},
    };
    for (const auto& c : cases) {
        QFile::remove(Ini());
        if (c.exists)
            WriteFileBytes(Ini(), Utf16LeWithBom(c.before));
        EXPECT_TRUE(WriteProfileString(Ini(), c.section, c.key, c.value).ok()) << c.name;
        EXPECT_EQ(ReadFileBytes(Ini()), Utf16LeWithBom(c.after)) << c.name;
    }
}

TEST(ProfileFile, ReadsFollowTheProfileRules)
{
    WriteFileBytes(Ini(), Utf16LeWithBom(QStringLiteral("[Editor]\r\n  FontFace  =  宋体 \t\r\nFontSize=\r\n"
                                                   "; a=comment\r\nnoequals\r\n[editor]\r\nTabWidth=8\r\n"
                                                   "[ Other ]\r\nx=a=b")));
    struct Case {
        const char* section;
        const char* key;
        QString expected;
    };
    const Case cases[] = {
        {"editor", "FONTFACE", QStringLiteral("宋体")},
        {"Editor", "FontSize", QString()},            // present and empty: not the default
        {"Editor", "TabWidth", QStringLiteral("def")}, // only the first [Editor] counts
        {"Editor", "noequals", QStringLiteral("def")},
        {"Other", "x", QStringLiteral("a=b")},         // last line without line end; first "=" splits
        {"Missing", "x", QStringLiteral("def")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadProfileString(Ini(), QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                                    QStringLiteral("def")),
                  c.expected)
            << c.section << "/" << c.key;
    EXPECT_EQ(ReadProfileString(TestTempDir() + QStringLiteral("/none.ini"), "A", "b", "def"), QStringLiteral("def"));
}

TEST(ProfileFile, ReadIsCutToTheBuffer)
{
    const QString longValue = QString(2000, QChar(u'x'));
    ASSERT_TRUE(WriteProfileString(Ini(), "A", "k", longValue).ok());
    EXPECT_EQ(ReadProfileString(Ini(), "A", "k", QString(), 1024), longValue.left(1023));
    // A pair of surrogates is never split by the cut.
    const QString emoji = QString(1022, QChar(u'a')) + QString::fromUtf16(u"\U0001F600");
    ASSERT_TRUE(WriteProfileString(Ini(), "A", "e", emoji).ok());
    EXPECT_EQ(ReadProfileString(Ini(), "A", "e", QString(), 1024), emoji.left(1022));
}

TEST(ProfileFile, FilesWithoutBomAreUtf8OrGbk)
{
    WriteFileBytes(Ini(), "[A]\r\nk=\xE4\xB8\xAD\r\n");
    EXPECT_EQ(ReadProfileString(Ini(), "A", "k"), QStringLiteral("中"));
    WriteFileBytes(Ini(), "[A]\r\nk=\xD6\xD0\r\n");
    EXPECT_EQ(ReadProfileString(Ini(), "A", "k"), QStringLiteral("中"));
    // The next write turns the file into UTF-16LE with BOM.
    ASSERT_TRUE(WriteProfileString(Ini(), "A", "j", "1").ok());
    EXPECT_EQ(ReadFileBytes(Ini()), Utf16LeWithBom(QStringLiteral("[A]\r\nk=中\r\nj=1\r\n")));
}

TEST(ProfileFile, WritesThatWouldBreakTheFileAreRefused)
{
    const std::string before = Utf16LeWithBom(QStringLiteral("[A]\r\nk=1\r\n"));
    WriteFileBytes(Ini(), before);
    struct Case {
        QString section, key, value;
    };
    const Case cases[] = {
        {"A", "k", "1\r\n[B]\r\nevil=1"},
        {"A", "k", "line\nbreak"},
        {"A", "k=x", "1"},
        {"A]", "k", "1"},
        {"A", "", "1"},
        {"", "k", "1"},
        {"A\n", "k", "1"},
        {"A", "[B]", "1"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(WriteProfileString(Ini(), c.section, c.key, c.value).ok()) << c.section.toStdString();
        EXPECT_EQ(ReadFileBytes(Ini()), before);
    }
    EXPECT_FALSE(WriteProfileString(TestTempDir() + QStringLiteral("/no/such/folder/x.ini"), "A", "k", "v").ok());
}

TEST(ProfileFile, CreateEmptyWritesOnlyTheBomAndKeepsExistingFiles)
{
    ASSERT_TRUE(CreateEmptyProfile(Ini()));
    EXPECT_EQ(ReadFileBytes(Ini()), std::string("\xFF\xFE", 2));
    const std::string filled = Utf16LeWithBom(QStringLiteral("[A]\r\nk=1\r\n"));
    WriteFileBytes(Ini(), filled);
    ASSERT_TRUE(CreateEmptyProfile(Ini()));
    EXPECT_EQ(ReadFileBytes(Ini()), filled);
}

TEST(ProfileFile, ConcurrentWritersLoseNoKey)
{
    ASSERT_TRUE(CreateEmptyProfile(Ini()));
    constexpr int kThreads = 6;
    constexpr int kKeys = 30;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            const QString section = QStringLiteral("S%1").arg(t % 2);
            for (int k = 0; k < kKeys; ++k) {
                const QString key = QStringLiteral("t%1k%2").arg(t).arg(k);
                if (!WriteProfileString(Ini(), section, key, key).ok())
                    ++failures;
                // A reader never sees a half-written file: this thread's own key is there.
                if (ReadProfileString(Ini(), section, key) != key)
                    ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k) {
            const QString key = QStringLiteral("t%1k%2").arg(t).arg(k);
            EXPECT_EQ(ReadProfileString(Ini(), QStringLiteral("S%1").arg(t % 2), key), key);
        }
}

// A named pipe, a folder or a socket in the settings file's place reads as a missing file, and a
// write leaves it as it is; nothing waits for a program to write to the pipe.
TEST(ProfileFile, AnythingButARegularFileReadsAsMissingAndIsNotReplaced)
{
    const QStringList paths = quvtest::MakeNonRegularFiles(TestTempDir() + QStringLiteral("/odd"));
    ASSERT_EQ(paths.size(), 3);
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        QString value;
        bool written = true;
        EXPECT_TRUE(quvtest::ReturnsWithoutAWriter(paths[0], [&] {
            value = ReadProfileString(path, QStringLiteral("Editor"), QStringLiteral("TabWidth"), QStringLiteral("def"), 1024);
            written = WriteProfileString(path, QStringLiteral("Editor"), QStringLiteral("TabWidth"), QStringLiteral("4")).ok();
        }));
        EXPECT_EQ(value, QStringLiteral("def"));
        EXPECT_FALSE(written);
        EXPECT_FALSE(QFileInfo(path).isFile());
    }
}
