#include "device/SourceLineMap.h"

std::optional<MappedLine> MapMergedLine(const std::vector<SourceLineRange>& ranges, int m)
{
    for (const SourceLineRange& r : ranges) {
        if (r.first <= m && m < r.end)
            return MappedLine{r.path, m - r.first + 1};
    }
    return std::nullopt;
}

MergedSourceBuilder::MergedSourceBuilder(QByteArray prologue) : bytes_(std::move(prologue)) {}

void MergedSourceBuilder::Append(const QString& path, const QByteArray& text)
{
    bytes_.append("\r\n", 2);
    starts_.emplace_back(path, bytes_.size());
    bytes_.append(text);
}

std::vector<SourceLineRange> MergedSourceBuilder::Ranges() const
{
    std::vector<SourceLineRange> out;
    out.reserve(starts_.size());
    // One pass over the bytes with the Lua lexer's rule: a CR or LF ends a line, and the other one
    // of the pair directly after it belongs to the same line end.
    const char* p = bytes_.constData();
    const qsizetype n = bytes_.size();
    const auto step = [p](qsizetype& pos, int& line, qsizetype limit) {
        const char c = p[pos++];
        if (c == '\n' || c == '\r') {
            ++line;
            if (pos < limit && (p[pos] == '\n' || p[pos] == '\r') && p[pos] != c)
                ++pos;
        }
    };
    qsizetype i = 0;
    int line = 1;
    for (size_t k = 0; k < starts_.size(); ++k) {
        const auto& [path, start] = starts_[k];
        const qsizetype fileEnd = k + 1 < starts_.size() ? starts_[k + 1].second - 2 : n;
        while (i < start)
            step(i, line, n);
        // The separator's line end may have taken the file's leading CR as its pair ("\n\r"),
        // which shifts the pairing of the line ends behind it. Count the file on its own (from
        // its start, line 1) next to the merged count until both stand on the same byte: from
        // there on they agree, and the difference is where the file's line 1 lies.
        qsizetype j = start;
        int alone = 1;
        while (i != j) {
            if (j < i) {
                if (j >= fileEnd)
                    break;
                step(j, alone, fileEnd);
            } else {
                step(i, line, n);
            }
        }
        const int first = line - alone + 1;
        if (!out.empty())
            out.back().end = first;
        out.push_back(SourceLineRange{path, first, 0});
    }
    if (!out.empty()) {
        while (i < n)
            step(i, line, n);
        out.back().end = line + 1;
    }
    return out;
}

void LineMapStore::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ranges_.clear();
}

void LineMapStore::SetMarker(const QString& marker)
{
    std::lock_guard<std::mutex> lock(mutex_);
    marker_ = marker;
}

void LineMapStore::SetRanges(std::vector<SourceLineRange> ranges)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ranges_ = std::move(ranges);
}

QString LineMapStore::Marker() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return marker_;
}

std::vector<SourceLineRange> LineMapStore::Ranges() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ranges_;
}

std::optional<MappedLine> LineMapStore::Map(int mergedLine) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return MapMergedLine(ranges_, mergedLine);
}

LineMapStore& CompileLineMap()
{
    static LineMapStore store;
    return store;
}
