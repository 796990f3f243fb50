#include "QuvTest.h"
#include "editor/References.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(References, OccurrencesOverlapAndCountLines)
{
    const struct {
        const char* text;
        const char* word;
        QList<int> lines;
        QList<int> starts;
    } table[] = {
        {"walk(1)\r\nwalker = 2\r\n-- walk\r\n", "walk", {0, 1, 2}, {0, 9, 24}},
        {"aaaa", "aa", {0, 0, 0}, {0, 1, 2}},
        {"\n\nx", "x", {2}, {2}},
        {"abc", "", {}, {}},
        {"abc", "abcd", {}, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        const QList<FindResult> found = FindOccurrences(row.text, row.word, QStringLiteral("/p/a.t"));
        QList<int> lines, starts;
        for (const FindResult& r : found) {
            lines << r.line;
            starts << r.start;
            EXPECT_EQ(r.end, r.start + static_cast<int>(qstrlen(row.word)));
            EXPECT_EQ(r.text, QByteArray(row.word));
            EXPECT_EQ(r.path, QStringLiteral("/p/a.t"));
        }
        EXPECT_EQ(lines, row.lines);
        EXPECT_EQ(starts, row.starts);
    }
}

// A named pipe, a folder or a socket among the project's files is not read, and nothing waits for
// a program to write to the pipe.
TEST(References, AnythingButARegularFileIsNotRead)
{
    const QStringList paths = quvtest::MakeNonRegularFiles(quvtest::TestTempDir() + QStringLiteral("/odd"));
    ASSERT_EQ(paths.size(), 3);
    for (const QString& path : paths) {
        QByteArray text = "stale";
        bool read = true;
        EXPECT_TRUE(quvtest::ReturnsWithoutAWriter(paths[0], [&] { read = ReadSourceText(path, &text); })) << path.toStdString();
        EXPECT_FALSE(read) << path.toStdString();
    }
}

// Only the byte-order mark is skipped, and a file that cannot be read is reported, not read as empty.
TEST(References, SourceFilesAndTheirText)
{
    const QString dir = quvtest::TestTempDir() + QStringLiteral("/proj");
    quvtest::WriteFileBytes(dir + "/bom.t", "\xEF\xBB\xBFwalk");
    quvtest::WriteFileBytes(dir + "/plain.t", "walk");
    quvtest::WriteFileBytes(dir + "/short.t", "wa");
    quvtest::WriteFileBytes(dir + "/ui.XML", "<a/>");
    quvtest::WriteFileBytes(dir + "/notes.T", "no");
    quvtest::WriteFileBytes(dir + "/sub/deep.t", "walk");
    EXPECT_EQ(ProjectSourceFiles(dir), (QStringList{dir + "/bom.t", dir + "/plain.t", dir + "/short.t", dir + "/ui.XML"}));

    const struct {
        const char* name;
        const char* text;
    } table[] = {{"bom.t", "walk"}, {"plain.t", "walk"}, {"short.t", "wa"}};
    for (const auto& row : table) {
        QByteArray text;
        ASSERT_TRUE(ReadSourceText(dir + "/" + row.name, &text)) << row.name;
        EXPECT_EQ(text, QByteArray(row.text)) << row.name;
    }
    QByteArray text;
    EXPECT_FALSE(ReadSourceText(dir + "/missing.t", &text));
    EXPECT_FALSE(ReadSourceText(dir + "/sub", &text)) << "a folder is no source";
    if (geteuid() != 0) {
        QFile::setPermissions(dir + "/plain.t", QFileDevice::WriteOwner);
        EXPECT_FALSE(ReadSourceText(dir + "/plain.t", &text));
    }
}

} // namespace
