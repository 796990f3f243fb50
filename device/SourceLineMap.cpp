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
    qsizetype i = 0;
    int line = 1;
    for (const auto& [path, start] : starts_) {
        while (i < start) {
            const char c = p[i];
            if (c == '\n' || c == '\r') {
                ++line;
                ++i;
                if (i < n && (p[i] == '\n' || p[i] == '\r') && p[i] != c)
                    ++i;
            } else {
                ++i;
            }
        }
        // A file that starts with a CR behind a lone LF loses that CR to the separator's line end
        // ("\n\r"): the empty first line it ends is then the separator's own line.
        const int first = i > start ? line - 1 : line;
        if (!out.empty())
            out.back().end = first;
        out.push_back(SourceLineRange{path, first, 0});
    }
    if (!out.empty()) {
        while (i < n) {
            const char c = p[i];
            ++i;
            if (c == '\n' || c == '\r') {
                ++line;
                if (i < n && (p[i] == '\n' || p[i] == '\r') && p[i] != c)
                    ++i;
            }
        }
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
