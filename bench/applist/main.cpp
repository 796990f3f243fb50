// Reads installed-apps answers of 200,000 characters and of 20,000 characters of the same shape
// (closing braces, opening braces, quotes, one long name, many records, many activities) and times
// each pair warm, in turn over several rounds in one process. Reading time that grows with the
// answer's length makes the larger answer take about ten times as long (less where the larger one
// reaches the limits and the rest is only counted); a reading that copies the rest of the answer per
// record takes a hundred times. The last line gives the median ratio of the costliest shape (goal:
// within 12x).
#include "../BenchStats.h"
#include "device/PackageSelectDlg.h"

#include <QString>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr qsizetype kLarge = 200000;
constexpr qsizetype kSmall = 20000;
constexpr int kRounds = 15;
constexpr double kTarget = 12.0;

struct Shape {
    const char* name;
    QString (*make)(qsizetype chars);
};

// `unit` repeated up to `chars` characters.
QString Repeat(const QString& unit, qsizetype chars)
{
    return unit.repeated(chars / unit.size());
}

const Shape kShapes[] = {
    {"closing braces", [](qsizetype n) { return QString(n, u'}'); }},
    {"opening braces", [](qsizetype n) { return QString(n, u'{') + u'}'; }},
    {"quotes", [](qsizetype n) { return QString(n, u'"'); }},
    {"one long name", [](qsizetype n) { return u'{' + QString(n, u'x') + QStringLiteral(",p,l}"); }},
    {"many records", [](qsizetype n) { return Repeat(QStringLiteral("{A,com.a,.M,.B}"), n); }},
    {"many activities", [](qsizetype n) { return QStringLiteral("{A,com.a,.M") + Repeat(QStringLiteral(",.B"), n) + u'}'; }},
};

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Milliseconds to read the answer; `records` receives what was read and left out, so the work is used.
double TimeRead(const QString& answer, qsizetype* records)
{
    const auto t0 = Clock::now();
    const AppList list = ParseAppList(answer);
    const double ms = Ms(Clock::now() - t0);
    *records = static_cast<qsizetype>(list.records.size()) + list.leftOut;
    return ms;
}

} // namespace

int main()
{
    std::printf("%-18s %12s %12s %10s\n", "shape", "200k ms", "20k ms", "ratio");
    double worst = 0;
    for (const Shape& shape : kShapes) {
        const QString large = shape.make(kLarge);
        const QString small = shape.make(kSmall);
        std::vector<double> largeMs, smallMs, ratios;
        qsizetype records = 0;
        for (int round = -1; round < kRounds; ++round) { // round -1 warms both sides up
            const double s = TimeRead(small, &records);
            const double l = TimeRead(large, &records);
            if (round < 0)
                continue;
            smallMs.push_back(s);
            largeMs.push_back(l);
            ratios.push_back(l / s);
        }
        const double ratio = bench::Median(ratios);
        worst = std::max(worst, ratio);
        std::printf("%-18s %12.3f %12.3f %10.2f\n", shape.name, bench::Median(largeMs), bench::Median(smallMs), ratio);
    }
    std::printf("ratio %.2f target %.2f\n", worst, kTarget);
    return 0;
}
