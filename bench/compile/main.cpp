// Compiles a generated project of 200 scripts and compares the time with one luac5.4 run over the
// same merged source, the least any compile of these scripts can cost, in turn over several rounds.
// Prints both medians with their spread and the ratio.
#include "../BenchStats.h"
#include "device/ProjectCompiler.h"
#include "device/ResourcePackage.h"
#include "device/SourceLineMap.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kScripts = 200;
constexpr int kRuns = 21;
constexpr double kTarget = 2.0;

QByteArray Script(int n)
{
    QByteArray s;
    s += "-- generated script " + QByteArray::number(n) + "\r\n";
    for (int f = 0; f < 6; ++f) {
        s += "function f" + QByteArray::number(n) + "_" + QByteArray::number(f) + "(a, b)\r\n";
        s += "  local t = {}\r\n  for i = 1, a do\r\n    t[#t + 1] = i * b\r\n  end\r\n";
        s += "  if #t > 3 then return t[1] + t[2] else return 0 end\r\nend\r\n";
    }
    return s;
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

using bench::Median;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    BuildFolders f;
    f.projectName = QStringLiteral("Bench");
    f.sourceDir = tmp.path() + QStringLiteral("/Bench/Bench");
    f.buildDir = tmp.path() + QStringLiteral("/Bench/生成");
    f.compileDir = tmp.path() + QStringLiteral("/Bench/编译");
    f.entryFile = f.sourceDir + QStringLiteral("/s000.t");
    for (const QString& d : {f.sourceDir, f.buildDir, f.compileDir})
        QDir().mkpath(d);
    Write(f.sourceDir + QStringLiteral("/main.twin"), "<布局 标题=\"设置\"/>\n");

    MergedSourceBuilder merged(MergedPrologue(QStringLiteral("BeginHoldupLogcat+1")));
    for (int i = 0; i < kScripts; ++i) {
        const QString path = f.sourceDir + QStringLiteral("/s%1.t").arg(i, 3, 10, QLatin1Char('0'));
        Write(path, Script(i));
        merged.Append(path, Script(i));
    }
    const QString refDir = tmp.path() + QStringLiteral("/ref");
    QDir().mkpath(refDir);
    Write(refDir + QStringLiteral("/merged.t"), merged.Bytes());

    // One warm-up round, then both sides in turn.
    std::vector<double> compile, floor;
    for (int run = -1; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        const ToolRun ref = RunHidden(QStringLiteral("luac5.4"), {QStringLiteral("-o"), QStringLiteral("out.lua"), QStringLiteral("merged.t")}, refDir);
        if (run >= 0)
            floor.push_back(t.nsecsElapsed() / 1e6);
        if (!ref.finished || ref.exitCode != 0) {
            std::fprintf(stderr, "reference compile failed: %s\n", qPrintable(ref.output));
            return 1;
        }

        LineMapStore store;
        ProjectCompiler compiler(f, BuildReporter{}, store);
        t.restart();
        const bool ok = compiler.CompileProject();
        if (run >= 0)
            compile.push_back(t.nsecsElapsed() / 1e6);
        if (!ok) {
            std::fprintf(stderr, "project compile failed\n");
            return 1;
        }
    }
    const double c = Median(compile);
    const double r = Median(floor);
    std::sort(compile.begin(), compile.end());
    std::sort(floor.begin(), floor.end());
    std::printf("compile of %d scripts: median %.1f ms (%.1f .. %.1f over %d rounds)\n", kScripts, c, compile.front(),
                compile.back(), kRuns);
    std::printf("one luac5.4 run over the merged source: median %.1f ms (%.1f .. %.1f)\n", r, floor.front(), floor.back());
    std::printf("ratio %.2f target %.2f\n", c / r, kTarget);
    return 0;
}
