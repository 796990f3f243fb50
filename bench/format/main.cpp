// Formats a generated 50,000-line script of deep nesting that is already in shape, so the formatter
// reads and writes the same bytes, and times that against copying the script line by line into a
// buffer of the same size: the same bytes in, the same bytes out. Both sides run warm, in turn over
// several rounds in one process; the last line gives the median ratio (goal: within 3x).
#include "../BenchStats.h"
#include "editor/BlockWords.h"

#include <QByteArray>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kLines = 50000;
constexpr int kRounds = 15;
constexpr double kTarget = 3.0;

// Blocks nested 1 to 40 levels deep (English and Chinese words), with assignments, calls, strings,
// line comments, long strings and blank lines at every level, all at column 0.
QByteArray GenerateScript(int lineCount)
{
    QByteArray s;
    int lines = 0;
    for (int n = 0; lines < lineCount; ++n) {
        const QByteArray id = QByteArray::number(n);
        const int depth = 1 + n % 40;
        s += "function step" + id + "(x, y)\r\n";
        ++lines;
        for (int d = 1; d < depth; ++d) {
            s += d % 3 == 0 ? "如果 x > " + QByteArray::number(d) + "\r\n" : d % 3 == 1 ? "for i = 1, " + QByteArray::number(d) + " do\r\n"
                                                                                       : "if x > y then\r\n";
            s += "count = count + 1 -- level " + QByteArray::number(d) + "\r\n";
            s += "tap(x, y) // touch\r\n";
            lines += 3;
        }
        s += "local s = \"文本, 逗号 [[ not long\"\r\n\r\nlocal t = [[\r\n  kept as it is\r\n]]\r\n";
        lines += 5;
        for (int d = depth - 1; d >= 1; --d) {
            s += d % 3 == 0 ? "结束\r\n" : "end\r\n";
            ++lines;
        }
        s += "return count\r\nend\r\n";
        lines += 2;
    }
    return s;
}

// The copy the formatter is measured against: the text cut at the same line ends ("\r\n", "\n" or a
// lone "\r") and appended line by line to a reserved buffer.
QByteArray CopyLines(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 4 + 16);
    const char* const data = text.data();
    const qsizetype size = text.size();
    qsizetype begin = 0;
    while (begin < size) {
        qsizetype end = begin;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        if (end < size)
            end += data[end] == '\r' && end + 1 < size && data[end + 1] == '\n' ? 2 : 1;
        out.append(data + begin, end - begin);
        begin = end;
    }
    return out;
}

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main()
{
    const FormatResult shaped = FormatScriptText(GenerateScript(kLines), 4, false);
    if (!shaped.ok) {
        std::fprintf(stderr, "the generated script does not format\n");
        return 1;
    }
    const QByteArray text = shaped.text;
    std::vector<double> formatted, copied, ratios;
    for (int round = -1; round < kRounds; ++round) { // round -1 warms both sides up
        const auto c0 = Clock::now();
        const QByteArray copy = CopyLines(text);
        const double copyMs = Ms(Clock::now() - c0);
        const auto f0 = Clock::now();
        const FormatResult again = FormatScriptText(text, 4, false);
        const double formatMs = Ms(Clock::now() - f0);
        if (!again.ok || again.text != text || copy != text) {
            std::fprintf(stderr, "the script in shape is not written back as it is\n");
            return 1;
        }
        if (round < 0)
            continue;
        formatted.push_back(formatMs);
        copied.push_back(copyMs);
        ratios.push_back(formatMs / copyMs);
    }
    const int lines = static_cast<int>(text.count('\n')) + 1;
    std::printf("%8s %10s %12s %10s %10s\n", "lines", "bytes", "format ms", "copy ms", "ratio");
    std::printf("%8d %10lld %12.2f %10.2f %10.2f\n", lines, static_cast<long long>(text.size()), bench::Median(formatted),
                bench::Median(copied), bench::Median(ratios));
    std::printf("ratio %.2f target %.2f\n", bench::Median(ratios), kTarget);
    return 0;
}
