// Reads installed-apps answers of 200,000 characters and of 20,000 characters of the same shape
// (closing braces, opening braces, quotes, one long name, many records, many activities) and times
// each pair warm, in turn over several rounds in one process (each sample as many reads of either
// answer as the smaller one needs to take a few milliseconds). Reading time that grows with the
// answer's length makes the larger answer take about ten times as long (less where the larger one
// reaches the limits and the rest is only counted, a little more where its records no longer fit
// the processor's caches); a reading that copies the rest of the answer per record takes a hundred
// times and more. The last line gives the median ratio of the costliest shape (goal: within 15x).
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
constexpr double kTarget = 15.0;
constexpr double kLeastSampleMs = 5.0;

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

// Milliseconds to read the answer `times` times; `records` receives what was read and left out, so
// the work is used.
double TimeRead(const QString& answer, int times, qsizetype* records)
{
    const auto t0 = Clock::now();
    for (int i = 0; i < times; ++i) {
        const AppList list = ParseAppList(answer);
        *records += static_cast<qsizetype>(list.records.size()) + list.leftOut;
    }
    return Ms(Clock::now() - t0);
}

// How many reads of the answer take at least kLeastSampleMs, so that short reads are timed over
// more than the clock's steps.
int TimesForASample(const QString& answer, qsizetype* records)
{
    int times = 1;
    while (times < (1 << 20) && TimeRead(answer, times, records) < kLeastSampleMs)
        times *= 2;
    return times;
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
        // Both sides read as many times: the smaller answer's sample is long enough to time.
        const int times = TimesForASample(small, &records);
        for (int round = -1; round < kRounds; ++round) { // round -1 warms both sides up
            const double s = TimeRead(small, times, &records) / times;
            const double l = TimeRead(large, times, &records) / times;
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
