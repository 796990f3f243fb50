// Output rows and device log lines: any text is recognised without harm; the rows the program
// writes (find results, runtime errors, and the rows the log reader makes from a device's error
// line) are recognised back to the path and line they name.
// Input: path, text, line number, log lines, separated by 0x01.
#include "FuzzSupport.h"

#include "device/AdbLogcat.h"
#include "device/SourceLineMap.h"
#include "project/OutputLine.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// A path the rows can carry: absolute, one line, no surrounding space, ending in ".t", without
// the separators the row forms cut at.
std::optional<QString> RowPath(const QByteArray& bytes, const QString& dir)
{
    QString p = QString::fromUtf8(bytes);
    p.remove(QChar(0)).remove(u'\r').remove(u'\n').remove(u'%').remove(u'/');
    p = dir + QLatin1Char('/') + p.trimmed() + QStringLiteral(".t");
    static const QRegularExpression scriptLine(QStringLiteral("\\.t:-?\\d+:"));
    if (p.contains(QStringLiteral(" -- /")) || p.contains(scriptLine))
        return std::nullopt;
    return p;
}

} // namespace

std::vector<std::string> FuzzSeeds()
{
    return {
        "a b\x01x -- y\x01" "12\x01" "BeginHoldupLogcat+1\nLUA_ERRRUN failed = m.t:3: bad\n",
        "\xe4\xb8\xad:1.t\x01:7:\x01-1\x01 -- /\r\nC-call boundary\n\xA5",
        ">错误:/a.t 行号:3 错误信息:x\x01行号:( 4 ) -- t -- /b.t\x01" "0\x01程序暂停在 2 行 \t文件:/c.t\n输出>> 行号:1 文件:/d.t",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString dir = FuzzTempDir();
    const std::vector<QByteArray> parts = FuzzSplit(data, size, 4);
    const QString text = QString::fromUtf8(parts[1]).remove(u'\r').remove(u'\n');
    const int line = std::abs(parts[2].toInt() % 100000);

    for (const QByteArray& part : parts)
        for (const QByteArray& l : part.split('\n'))
            RecognizeOutputLine(QString::fromUtf8(l), dir, QStringLiteral("p"));

    if (const auto path = RowPath(parts[0], dir)) {
        const OutputLineTarget found = RecognizeOutputLine(FindResultRow(line, text, *path));
        FUZZ_CHECK(found.form == OutputLineForm::FindResult && found.path == *path && found.line == line,
                   FindResultRow(line, text, *path) + QStringLiteral(" -> ") + found.path);
        const OutputLineTarget error = RecognizeOutputLine(RuntimeErrorRow(*path, line, text));
        FUZZ_CHECK(error.form == OutputLineForm::RuntimeError && error.path == *path && error.line == line,
                   RuntimeErrorRow(*path, line, text) + QStringLiteral(" -> ") + error.path);

        // The log reader: a device error line after the run marker becomes a row naming the script's line.
        {
            QFile f(*path);
            if (!f.open(QIODevice::WriteOnly))
                return 0;
        }
        LineMapStore map;
        map.SetMarker(QStringLiteral("BeginHoldupLogcat+1"));
        map.SetRanges({{*path, 5, 5 + line + 1}});
        LogcatScanner scanner(map);
        for (const QByteArray& l : parts[3].split('\n'))
            scanner.Feed(QString::fromUtf8(l));
        scanner.Reset();
        scanner.Feed(QStringLiteral("I/DEBUG: BeginHoldupLogcat+1"));
        // A line about a C-call boundary is not the script's error; the reader waits for the next marker.
        if (text.contains(QStringLiteral("C-call")))
            return 0;
        const auto row = scanner.Feed(QStringLiteral("E/DEBUG: LUA_ERRRUN failed = merged.t:%1: ").arg(5 + line) + text);
        FUZZ_CHECK(row.has_value(), text);
        const OutputLineTarget mapped = RecognizeOutputLine(row->text);
        FUZZ_CHECK(mapped.form == OutputLineForm::RuntimeError && mapped.path == *path && mapped.line == line + 1,
                   row->text + QStringLiteral(" -> ") + mapped.path);
        QFile::remove(*path);
    }
    return 0;
}
