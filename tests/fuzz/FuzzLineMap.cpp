// The merged source's line map against the Lua lexer's own line rule: every byte of a script
// file that is not a line end must map from its merged-source line back to the line the lexer
// gives it in the file alone. Input: up to four files separated by 0x01.
#include "FuzzSupport.h"

#include "device/SourceLineMap.h"

namespace {

// The lexer's line of every byte: "\n", "\r", "\r\n" and "\n\r" each end one line. Line ends get 0.
std::vector<int> LexerLines(const QByteArray& text)
{
    std::vector<int> lines(static_cast<size_t>(text.size()), 0);
    int line = 1;
    for (qsizetype i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            ++i;
            if (i < text.size() && (text[i] == '\n' || text[i] == '\r') && text[i] != c)
                ++i;
            ++line;
            continue;
        }
        lines[static_cast<size_t>(i)] = line;
        ++i;
    }
    return lines;
}

} // namespace

std::vector<std::string> FuzzSeeds()
{
    return {"a\nb\n\x01\r\nx\r\ny", "\n\x01\r\n\r\nz", "p\r\x01\nq\n\r\x01\r\r\n", "a\x01" "b\x01" "c\x01" "d", ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<QByteArray> files = FuzzSplit(data, size, 4);
    MergedSourceBuilder builder(QByteArrayLiteral("local __m = 1"));
    std::vector<qsizetype> starts;
    for (size_t i = 0; i < files.size(); ++i) {
        builder.Append(QStringLiteral("/p/f%1.t").arg(i), files[i]);
        starts.push_back(builder.Bytes().size() - files[i].size());
    }
    const std::vector<SourceLineRange> ranges = builder.Ranges();
    const std::vector<int> merged = LexerLines(builder.Bytes());
    for (size_t i = 0; i < files.size(); ++i) {
        const std::vector<int> own = LexerLines(files[i]);
        for (qsizetype k = 0; k < files[i].size(); ++k) {
            if (!own[static_cast<size_t>(k)])
                continue;
            const int m = merged[static_cast<size_t>(starts[i] + k)];
            const std::optional<MappedLine> got = MapMergedLine(ranges, m);
            const QString expected = QStringLiteral("/p/f%1.t:%2").arg(i).arg(own[static_cast<size_t>(k)]);
            const QString actual = got ? got->path + QLatin1Char(':') + QString::number(got->line) : QStringLiteral("nothing");
            FUZZ_CHECK(actual == expected, QStringLiteral("merged line %1 maps to %2, the file alone says %3").arg(m).arg(actual, expected));
        }
    }
    return 0;
}
