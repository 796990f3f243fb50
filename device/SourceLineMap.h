// The line map from the merged source (all script files joined behind a one-line prologue) back
// to the script files, and the run marker the merged source prints when it starts.
//
// Lines are counted the way the Lua lexer counts them ("\n", "\r", "\r\n" and "\n\r" each end one
// line), so a line number that luac or the Lua runtime reports for the merged source maps back
// to the line the same tools would report for the script file on its own.
#pragma once

#include <QByteArray>
#include <QString>
#include <mutex>
#include <optional>
#include <vector>

// Merged-source lines [first, end) belong to the file at path; merged line m is the file's line
// m - first + 1.
struct SourceLineRange {
    QString path;
    int first = 0;
    int end = 0;
};

struct MappedLine {
    QString path;
    int line = 0;
};

// The file and 1-based line of merged-source line m; nothing for the prologue and blank lead-in.
std::optional<MappedLine> MapMergedLine(const std::vector<SourceLineRange>& ranges, int m);

// Builds the merged source: the prologue, then for each file a CR LF and the file's bytes.
class MergedSourceBuilder {
public:
    explicit MergedSourceBuilder(QByteArray prologue);
    void Append(const QString& path, const QByteArray& text);
    const QByteArray& Bytes() const { return bytes_; }
    // One range per appended file, in order; each file's range ends where the next one starts,
    // the last one just past the merged source's last line.
    std::vector<SourceLineRange> Ranges() const;

private:
    QByteArray bytes_;
    std::vector<std::pair<QString, qsizetype>> starts_;
};

// The run marker and line map of the last compile, read by the device log reader on its own
// thread while a compile may refill them.
class LineMapStore {
public:
    void Clear();
    void SetMarker(const QString& marker);
    void SetRanges(std::vector<SourceLineRange> ranges);
    QString Marker() const;
    std::vector<SourceLineRange> Ranges() const;
    std::optional<MappedLine> Map(int mergedLine) const;

private:
    mutable std::mutex mutex_;
    QString marker_;
    std::vector<SourceLineRange> ranges_;
};

// The program's one store, filled by every compile.
LineMapStore& CompileLineMap();
