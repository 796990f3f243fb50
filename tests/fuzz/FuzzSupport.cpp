#include "FuzzSupport.h"

#include "core/MessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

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
