#include "FuzzSupport.h"

#include "core/MessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

const QByteArray* g_fuzzCurrentInput = nullptr;

void FuzzFail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "fuzz check failed: %s\n  %s\n", what, detail.toUtf8().constData());
    if (g_fuzzCurrentInput)
        std::fprintf(stderr, "  input (hex): %s\n", g_fuzzCurrentInput->toHex().constData());
    std::abort();
}

QString FuzzTempDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir) {
        static int argc = 1;
        static char name[] = "quv-fuzz";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quvfuzz-XXXXXX"));
        for (const char* sub : {"app", "home", "work"})
            QDir().mkpath(dir->path() + QLatin1Char('/') + QLatin1String(sub));
        qputenv("QUV_APPDIR", (dir->path() + QStringLiteral("/app")).toUtf8());
        qputenv("HOME", (dir->path() + QStringLiteral("/home")).toUtf8());
        // Questions a damaged file raises are answered "no": the targets look at what the readers
        // do with the file, not at the repair.
        SetMessageBoxHook([](const QString&, const QString&, unsigned) { return IDNO; });
    }
    return dir->path() + QStringLiteral("/work");
}

std::vector<QByteArray> FuzzSplit(const uint8_t* data, size_t size, int count)
{
    std::vector<QByteArray> parts;
    const QByteArray all(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qsizetype from = 0;
    for (int i = 0; i < count; ++i) {
        if (from > all.size()) {
            parts.emplace_back();
            continue;
        }
        const qsizetype at = i + 1 < count ? all.indexOf('\x01', from) : -1;
        const qsizetype end = at < 0 ? all.size() : at;
        parts.push_back(all.mid(from, end - from));
        from = at < 0 ? all.size() + 1 : at + 1;
    }
    return parts;
}

#ifdef QUV_LIBFUZZER
// libFuzzer starts from the corpus folders its command line names, not from FuzzSeeds(): the seeds
// are written to a folder of the run's own and added after the folders named, so that a run with
// no corpus starts from them and one with a corpus keeps writing to its own. A command line that
// names files to run one by one is left as it is.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i)
        if ((*argv)[i][0] != '-' && QFileInfo((*argv)[i]).isFile())
            return 0;
    const QString folder = QFileInfo(FuzzTempDir()).absolutePath() + QStringLiteral("/seeds");
    QDir().mkpath(folder);
    const std::vector<std::string> seeds = FuzzSeeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        QFile f(QStringLiteral("%1/seed-%2").arg(folder).arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(seeds[i].data(), qint64(seeds[i].size())) != qint64(seeds[i].size()))
            FuzzFail("the seeds cannot be written", f.fileName());
    }
    static std::string seedFolder = QFile::encodeName(folder).toStdString();
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    args.push_back(seedFolder.data());
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}
#endif
