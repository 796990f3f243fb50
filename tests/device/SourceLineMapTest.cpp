#include "CompileFixture.h"
#include "device/ProjectCompiler.h"
#include "device/SourceLineMap.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <string>

using namespace quvtest;

namespace {

// Script files with every kind of line end, blank lines, a long string and a long comment that
// span lines, a byte-order mark, an empty file and files with and without a final line end.
// Each "@" is replaced by a call that reports the file and line it stands on.
const std::pair<const char*, std::string> kFiles[] = {
    {"a.t", "@\n@\n\n@\n"},
    {"aa.t", "\r@\r@"}, // old Mac line ends, starting with an empty line, behind a file ending in LF
    {"b.t", "@\r\n\r\n@\r\n@"},
    {"c.t", "\xEF\xBB\xBF@\r\nlocal s = [[\r\nx\r\n]] @\r\n--[[ long\ncomment ]] @\n"},
    {"d.t", ""},
    {"e.t", "@\r@\r\r@\r"},
    {"f.t", "\n\n@"},
    {"g.t", "@ -- last file ends without a line end"},
};

// Replaces each "@" with mark("<file>", <line>), the line counted the way the editor shows it.
std::string Instrument(const char* name, const std::string& text)
{
    std::string out;
    int line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '@') {
            out += "mark('" + std::string(name) + "', " + std::to_string(line) + ")";
            continue;
        }
        out += c;
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++line;
    }
    return out;
}

} // namespace

// Runs the compiled merged source; every mark reports the merged line it runs on, which must map
// back to the file and line it was written on.
TEST(SourceLineMapTest, EveryMergedLineMapsBackToItsFileAndLine)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    ProjectFixture p;
    p.f.entryFile = p.f.sourceDir + "/a.t";
    int expectedMarks = 0;
    for (const auto& [name, text] : kFiles) {
        p.Source(name, Instrument(name, text));
        expectedMarks += static_cast<int>(std::count(text.begin(), text.end(), '@'));
    }
    RowRecorder rec;
    LineMapStore store;
    ProjectCompiler c(p.f, rec.Reporter(), store);
    ASSERT_TRUE(c.CompileProject()) << rec.Texts().join('\n').toStdString();

    const QString out = RunLua(p.CompileFile("rx.lua"),
                               "function mark(f, l) print(f, l, debug.getinfo(2, 'l').currentline) end");
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), expectedMarks + 1) << out.toStdString(); // the marker, then the marks
    const auto ranges = store.Ranges();
    ASSERT_EQ(ranges.size(), std::size(kFiles));
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split('\t');
        ASSERT_EQ(f.size(), 3);
        const auto mapped = MapMergedLine(ranges, f[2].toInt());
        ASSERT_TRUE(mapped.has_value()) << lines[i].toStdString();
        EXPECT_EQ(mapped->path, p.f.sourceDir + "/" + f[0]) << lines[i].toStdString();
        EXPECT_EQ(mapped->line, f[1].toInt()) << lines[i].toStdString();
    }
    // The ranges follow each other without gaps, and the prologue lines belong to no file.
    for (size_t i = 1; i < ranges.size(); ++i)
        EXPECT_EQ(ranges[i].first, ranges[i - 1].end);
    EXPECT_EQ(ranges.front().first, 3);
    EXPECT_FALSE(MapMergedLine(ranges, 1).has_value());
    EXPECT_FALSE(MapMergedLine(ranges, 2).has_value());
    EXPECT_FALSE(MapMergedLine(ranges, ranges.back().end).has_value());
}

// luac's own error line for the merged source maps to the file and line that hold the error.
TEST(SourceLineMapTest, LuacErrorLinesMapBack)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    const QString dir = TestTempDir() + "/merged";
    QDir().mkpath(dir);
    for (size_t bad = 0; bad < std::size(kFiles); ++bad) {
        MergedSourceBuilder merged(MergedPrologue("BeginHoldupLogcat+1"));
        int errorLine = 0;
        for (size_t i = 0; i < std::size(kFiles); ++i) {
            std::string text = kFiles[i].second;
            for (char& ch : text)
                if (ch == '@')
                    ch = ' ';
            if (i == bad) {
                text += "\n = = \n"; // an error on a line of its own at the end
                errorLine = 1;
                for (size_t k = 0; k + 1 < text.size(); ++k) {
                    if (text[k] == '\n' || (text[k] == '\r' && text[k + 1] != '\n'))
                        ++errorLine;
                }
            }
            if (text.rfind("\xEF\xBB\xBF", 0) == 0)
                text.erase(0, 3);
            merged.Append(dir + "/" + kFiles[i].first, QByteArray::fromStdString(text));
        }
        WriteFileBytes(dir + "/m.t", merged.Bytes().toStdString());
        const ToolRun run = RunHidden("luac5.4", {"-p", "m.t"}, dir);
        const auto m = QRegularExpression("m\\.t:(\\d+):").match(run.output);
        ASSERT_TRUE(m.hasMatch()) << run.output.toStdString();
        const auto mapped = MapMergedLine(merged.Ranges(), m.captured(1).toInt());
        ASSERT_TRUE(mapped.has_value()) << kFiles[bad].first;
        EXPECT_EQ(mapped->path, dir + "/" + kFiles[bad].first);
        EXPECT_EQ(mapped->line, errorLine) << kFiles[bad].first;
    }
}

// Every way one file can end, next to every way the next file can start with empty lines: the
// separator's line end may pair with a line-end byte on either side, which luac then counts
// differently from the file read alone. The error's line in the merged source must map to the
// line luac reports for the file on its own.
TEST(SourceLineMapTest, LuacErrorLinesMapBackAcrossEveryPairingOfLineEnds)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    const QString dir = TestTempDir() + "/pairings";
    QDir().mkpath(dir);
    const auto luacLine = [&](const QByteArray& bytes) {
        WriteFileBytes(dir + "/x.t", bytes.toStdString());
        const ToolRun run = RunHidden("luac5.4", {"-p", "x.t"}, dir);
        const auto m = QRegularExpression("x\\.t:(\\d+):").match(run.output);
        EXPECT_TRUE(m.hasMatch()) << run.output.toStdString();
        return m.captured(1).toInt();
    };
    const char* const endings[] = {"", "\n", "\r", "\r\n", "\n\r", "\n\n", "\r\r", "\r\n\n"};
    const char* const leads[] = {"", "\n", "\r", "\r\n", "\n\r", "\r\n\r\n", "\r\n\r", "\r\r", "\n\n", "\r\n\r\n\r"};
    const QByteArray error = "x = = 1\n";
    // The line luac gives for each faulty file alone, asked once per leading line ends.
    std::map<std::string, int> aloneLines;
    for (const char* lead : leads)
        aloneLines[lead] = luacLine(QByteArray(lead) + error);
    for (const char* end : endings) {
        for (const char* lead : leads) {
            // The error in the file behind the one that ends so; then in the file after an empty
            // one made of the same leading line ends.
            for (const bool behindEmpty : {false, true}) {
                MergedSourceBuilder merged(MergedPrologue("BeginHoldupLogcat+1"));
                merged.Append(dir + "/a.t", QByteArray("local a = 1") + end);
                if (behindEmpty)
                    merged.Append(dir + "/e.t", QByteArray(lead));
                const QByteArray bad = QByteArray(lead) + error;
                merged.Append(dir + "/b.t", bad);
                merged.Append(dir + "/c.t", "local c = 2\n");
                const int alone = aloneLines.at(lead);
                const auto mapped = MapMergedLine(merged.Ranges(), luacLine(merged.Bytes()));
                const std::string what = QByteArray(end).toPercentEncoding().toStdString() + " | " +
                                         QByteArray(lead).toPercentEncoding().toStdString() +
                                         (behindEmpty ? " behind an empty file" : "");
                ASSERT_TRUE(mapped.has_value()) << what;
                EXPECT_EQ(mapped->path, dir + "/b.t") << what;
                EXPECT_EQ(mapped->line, alone) << what;
            }
        }
    }
}
