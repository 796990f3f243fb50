// The whole application-package build of a 50-script project (compile, resource package, template
// restore, pack and sign; the dialogs and the upload answered at once) against the bare package
// tool build and signing of the same prepared tree in the same run. Prints both medians and the
// ratio. Uses the template package of the build's program folder and a key pair of its own.
#include "../BenchStats.h"
#include "core/AppGlobals.h"
#include "core/PackWorkRoot.h"
#include "core/ProjectState.h"
#include "device/ApkBuild.h"
#include "device/ApkPacker.h"
#include "device/PackTemplate.h"
#include "device/ProjectCompiler.h"
#include "device/SourceLineMap.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kScripts = 50;
constexpr int kRuns = 3;
constexpr double kTarget = 1.5;

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

bool Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
    return ok;
}

using bench::Median;

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir tmp;
    // A private home: the key pair, the work root and the settings stay in the temporary folder.
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const QString dir = tmp.path() + u'/' + QLatin1String(var);
        QDir().mkpath(dir);
        qputenv(var, QFile::encodeName(dir));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString release = QCoreApplication::applicationDirPath() + QStringLiteral("/apk/rQuvApp.apk");
    g_strAppDir = tmp.path() + QStringLiteral("/app");
    QDir().mkpath(g_strAppDir);

    const SigningKeyPair keys = SigningKeyPaths();
    QDir().mkpath(QFileInfo(keys.key).absolutePath());
    const QString pem = tmp.path() + QStringLiteral("/key.pem");
    if (!Run(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", "/CN=bench",
                                         "-keyout", pem, "-out", keys.cert})
        || !Run(QStringLiteral("openssl"), {"pkcs8", "-topk8", "-nocrypt", "-inform", "PEM", "-outform", "DER", "-in", pem, "-out", keys.key}))
        return 1;
    const QString root = EnsurePackWorkRoot();
    if (RebuildPackTemplate(root, release, {}) != RebuildResult::Done) {
        std::fprintf(stderr, "the template package %s does not decode\n", qPrintable(release));
        return 1;
    }

    BuildFolders f;
    f.projectName = QStringLiteral("Bench");
    f.sourceDir = tmp.path() + QStringLiteral("/Bench/Bench");
    f.buildDir = tmp.path() + QStringLiteral("/Bench/生成");
    f.compileDir = tmp.path() + QStringLiteral("/Bench/编译");
    f.entryFile = f.sourceDir + QStringLiteral("/s000.t");
    for (const QString& d : {f.sourceDir, f.buildDir, f.compileDir, f.sourceDir + QStringLiteral("/资源")})
        QDir().mkpath(d);
    Write(f.sourceDir + QStringLiteral("/main.twin"), "<布局 标题=\"设置\"/>\n");
    for (int i = 0; i < kScripts; ++i) {
        QByteArray s = "-- script " + QByteArray::number(i) + "\n";
        for (int k = 0; k < 8; ++k)
            s += "function f" + QByteArray::number(i) + "_" + QByteArray::number(k) + "(a)\n  return a * " +
                 QByteArray::number(k) + "\nend\n";
        Write(f.sourceDir + QStringLiteral("/s%1.t").arg(i, 3, 10, QLatin1Char('0')), s);
    }
    ProjectSnapshot p;
    p.projectName = f.projectName;
    p.projectDir = f.sourceDir;
    p.buildDir = f.buildDir;
    p.compileDir = f.compileDir;
    p.loaded = true;
    p.packageName = QStringLiteral("com.quv.bench.app");
    SetCurrentProject(p);

    ApkBuildHooks hooks;
    hooks.confirmVersion = [](QString&) { return true; };
    hooks.showEnvironmentHelp = [](const QString& message, const QString&) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    };
    hooks.uploadSources = [](const BuildFolders&, QString&) { return true; };
    hooks.updatePackTemplate = [] { return 1; };

    std::vector<double> whole, bare;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        LineMapStore store;
        ProjectCompiler compiler(f, BuildReporter{}, store);
        if (!compiler.CompileProject() || !BuildApk(f, hooks)) {
            std::fprintf(stderr, "the package build failed\n");
            return 1;
        }
        whole.push_back(t.nsecsElapsed() / 1e6);

        // The same prepared tree, built and signed by the tools alone.
        const QString out = tmp.path() + QStringLiteral("/ref.apk");
        const QString signedOut = tmp.path() + QStringLiteral("/ref-signed.apk");
        QFile::remove(out);
        QFile::remove(signedOut);
        t.restart();
        if (!Run(QStringLiteral("apktool"), {"b", "-p", root + "/framework", root + "/app", "-o", out})
            || !Run(QStringLiteral("apksigner"), {"sign", "--v4-signing-enabled", "false", "--key", keys.key, "--cert",
                                                  keys.cert, "--out", signedOut, out}))
            return 1;
        bare.push_back(t.nsecsElapsed() / 1e6);
    }
    const double w = Median(whole);
    const double b = Median(bare);
    std::printf("package build of %d scripts: %.0f ms (median of %d)\n", kScripts, w, kRuns);
    std::printf("bare apktool b + apksigner sign of the same tree: %.0f ms\n", b);
    std::printf("ratio %.2f target %.2f\n", w / b, kTarget);
    return 0;
}
