// Plug-in packages whose paths the system does not take are refused from their first header. This
// times the refusal of packages whose one long path is ten times as long as another's of the same
// shape (32,000 folders against 3,200, in each format; a name of 256,000 bytes against 25,600),
// warm, in turn over several rounds in one process (each sample as many refusals of either as the
// shorter needs to take a few milliseconds). A judgement whose cost grows with the path makes the
// longer take at most about ten times as long; one that keeps each folder above an entry as its own
// path takes a hundred times and more. Before that, for the record, each package of the refusals
// that must be quick, with its time and how far it raised the process's peak memory, and then the
// time of an ordinary package of 10,000 entries and of the costliest shapes that still extract.
// The last line gives the median ratio of the costliest shape (goal: within 25x; the sanitizer
// build's allocator makes the longer side's large strings cost somewhat more per byte).
#include "../BenchStats.h"
#include "maker/ArchiveExtract.h"
#include "tests/support/ArchiveEntries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using quvtest::DeepPath;
using quvtest::MakeArchive;
using quvtest::NewArchiveEntry;

constexpr int kRounds = 15;
constexpr double kTarget = 25.0;
constexpr double kLeastSampleMs = 5.0;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// A figure of the process's memory from /proc/self/status ("VmRSS:" now, "VmHWM:" its peak), in MiB.
double StatusMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Makes the process's peak memory what it holds now (the system keeps the peak until told so), and
// gives that.
double ResetPeakMiB()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return StatusMiB("VmRSS:");
}

struct Work {
    QString dir;
    int written = 0;

    QString Write(const std::string& bytes)
    {
        const QString path = dir + "/package-" + QString::number(++written);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        return path;
    }
};

// Milliseconds to refuse the package `times` times into the empty target, which must stay empty.
double TimeRefusal(const QString& package, const QString& target, int times)
{
    const auto t0 = Clock::now();
    for (int i = 0; i < times; ++i) {
        const ArchiveOutcome outcome = ExtractArchiveSecurely(package, target);
        if (outcome.Ok() || !QDir(target).isEmpty()) {
            std::fprintf(stderr, "the package was not refused whole: %s\n", qPrintable(outcome.reason));
            std::exit(1);
        }
    }
    return Ms(Clock::now() - t0);
}

// Milliseconds to extract the package into a fresh folder, which is then removed.
double TimeExtraction(const QString& package, const QString& target, qsizetype files)
{
    QDir().mkpath(target);
    const auto t0 = Clock::now();
    const ArchiveOutcome outcome = ExtractArchiveSecurely(package, target);
    const double ms = Ms(Clock::now() - t0);
    QDir(target).removeRecursively();
    if (!outcome.Ok() || outcome.files.size() != files) {
        std::fprintf(stderr, "the package did not extract: %s\n", qPrintable(outcome.reason));
        std::exit(1);
    }
    return ms;
}

std::vector<NewArchiveEntry> FourDeep(int depth)
{
    std::vector<NewArchiveEntry> entries;
    for (int i = 1; i <= 4; ++i)
        entries.push_back({"b" + std::to_string(i) + "/" + DeepPath(depth, "x.lua"), "1"});
    return entries;
}

} // namespace

int main()
{
    QTemporaryDir temp;
    Work work{temp.path()};
    const QString target = temp.path() + "/target";
    QDir().mkpath(target);

    // The refusals that must be quick, each package made first.
    struct Hostile {
        const char* name;
        QString package;
    };
    std::string name256;
    for (int i = 0; i < 85; ++i)
        name256 += "\xE5\x90\x8D";
    const Hostile hostile[] = {
        {"one path 16,000 deep", work.Write(MakeArchive("pax", {{DeepPath(16000, "x.lua"), "1"}}))},
        {"four paths 8,000 deep", work.Write(MakeArchive("pax", FourDeep(8000)))},
        {"a path of 4,097 bytes", work.Write(MakeArchive("pax", {{DeepPath(2044, "x.lua") + "1234", "1"}}))},
        {"a name of 256 bytes", work.Write(MakeArchive("pax", {{"sub/" + name256 + "a/x.lua", "1"}}))},
    };
    std::printf("%-28s %10s %12s\n", "refused", "ms", "+peak MiB");
    for (const Hostile& h : hostile) {
        const double base = ResetPeakMiB();
        const double ms = TimeRefusal(h.package, target, 1);
        std::printf("%-28s %10.2f %12.1f\n", h.name, ms, StatusMiB("VmHWM:") - base);
    }

    // Packages that extract, for the record: an ordinary one, and the shapes that cost most under the
    // limits (the paths as long as the system takes them, the files and folders as many as a
    // package may make).
    std::vector<NewArchiveEntry> ordinary, chain, longNames;
    for (int i = 0; i < kMostArchiveEntries / 100 * 99; ++i)
        ordinary.push_back({"d" + std::to_string(i / 99) + "/f" + std::to_string(i) + ".lua", "print(1)\n"});
    // One chain of folders as deep as the paths of its files allow, and as many files at its end
    // as the limit leaves: each file's path as long as the system takes.
    const QString extractedInto = temp.path() + "/extracted";
    const int depth = int(kMostPathBytes - QFile::encodeName(extractedInto).size() - 16) / 2;
    for (int i = 0; i < kMostArchiveEntries - depth; ++i)
        chain.push_back({DeepPath(depth, "f" + std::to_string(i)), "1"});
    for (int i = 0; i < kMostArchiveEntries; ++i) {
        const std::string number = std::to_string(i);
        longNames.push_back({std::string(size_t(kMostNameBytes) - number.size(), 'n') + number, "1"});
    }
    const struct {
        std::string name;
        QString package;
        qsizetype files;
    } accepted[] = {
        {"9,900 files in 99 folders", work.Write(MakeArchive("zip", ordinary)), qsizetype(ordinary.size())},
        {std::to_string(chain.size()) + " files " + std::to_string(depth) + " deep", work.Write(MakeArchive("pax", chain, false, true)),
         qsizetype(chain.size())},
        {"10,000 names of 255 bytes", work.Write(MakeArchive("pax", longNames, false, true)), qsizetype(longNames.size())},
    };
    std::printf("%-28s %10s %12s\n", "extracted", "ms", "+peak MiB");
    for (const auto& a : accepted) {
        const double base = ResetPeakMiB();
        const double ms = TimeExtraction(a.package, extractedInto, a.files);
        std::printf("%-28s %10.2f %12.1f\n", a.name.c_str(), ms, StatusMiB("VmHWM:") - base);
    }

    // The ratios.
    const struct {
        const char* name;
        QString longer, shorter;
    } shapes[] = {
        {"one deep path, pax", work.Write(MakeArchive("pax", {{DeepPath(32000, "x.lua"), "1"}})),
         work.Write(MakeArchive("pax", {{DeepPath(3200, "x.lua"), "1"}}))},
        {"four deep paths, zip", work.Write(MakeArchive("zip", FourDeep(32000))), work.Write(MakeArchive("zip", FourDeep(3200)))},
        {"one deep path, 7zip", work.Write(MakeArchive("7zip", {{DeepPath(32000, "x.lua"), "1"}})),
         work.Write(MakeArchive("7zip", {{DeepPath(3200, "x.lua"), "1"}}))},
        {"one long name, pax", work.Write(MakeArchive("pax", {{"sub/" + std::string(256000, 'n'), "1"}})),
         work.Write(MakeArchive("pax", {{"sub/" + std::string(25600, 'n'), "1"}}))},
    };
    std::printf("%-24s %12s %12s %10s\n", "shape", "longer ms", "shorter ms", "ratio");
    double worst = 0;
    for (const auto& shape : shapes) {
        int times = 1;
        while (times < (1 << 16) && TimeRefusal(shape.shorter, target, times) < kLeastSampleMs)
            times *= 2;
        const bench::InTurn t = bench::TimeInTurn(
            kRounds, [&] { return TimeRefusal(shape.shorter, target, times) / times; },
            [&] { return TimeRefusal(shape.longer, target, times) / times; });
        worst = std::max(worst, t.ratio);
        std::printf("%-24s %12.3f %12.3f %10.2f\n", shape.name, t.longer, t.shorter, t.ratio);
    }
    std::printf("ratio %.2f target %.2f\n", worst, kTarget);
    return 0;
}
