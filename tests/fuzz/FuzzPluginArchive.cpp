// Plug-in packages: any bytes, staged as the plug-in manager stages a downloaded package (by the
// unpacking program of the build) and, when that succeeds, swapped in as the library. Only the
// package's own faults may keep it out (the unpacker always runs and reports). Success only when the library then holds exactly what
// the archive lists (every file a plain file with its listed size and data, every folder a folder);
// on failure the library is as it was; nothing is ever left beside it.
#include "FuzzSupport.h"

#include "../support/ArchiveEntries.h"
#include "device/PluginManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <optional>

namespace {

// Everything under a folder by relative path: a file's bytes, nothing for a folder. A link or any
// other kind of entry fails the run.
using Tree = std::map<QString, std::optional<QByteArray>>;

Tree ReadTree(const QString& root)
{
    Tree tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = QDir(root).relativeFilePath(info.filePath());
        FUZZ_CHECK(!info.isSymLink() && (info.isDir() || info.isFile()), QStringLiteral("odd entry %1").arg(relative));
        if (info.isDir()) {
            tree[relative] = std::nullopt;
            continue;
        }
        QFile f(info.filePath());
        FUZZ_CHECK(f.open(QIODevice::ReadOnly), relative);
        tree[relative] = f.readAll();
    }
    return tree;
}

QStringList TopLevel(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size(), path);
}

// The unpacking program of the build.
QString Unpacker()
{
    return qEnvironmentVariable("QUV_BUILD_APPDIR", QStringLiteral(QUV_BUILD_APPDIR_DEFAULT)) + QStringLiteral("/quv-unpack");
}

// The bytes with the first `from` replaced by `to` (of the same length).
std::string Patched(std::string bytes, const std::string& from, const std::string& to)
{
    const size_t at = bytes.find(from);
    if (at != std::string::npos)
        bytes.replace(at, to.size(), to);
    return bytes;
}

} // namespace

std::vector<std::string> FuzzSeeds()
{
    using quvtest::MakeArchive;
    const auto folder = [](const char* name) { return quvtest::NewArchiveEntry{name, "", true}; };
    const std::string good = MakeArchive("zip", {{"demo.lua", "-- demo\nfunction f() end\n"}, folder("sub"), {"sub/demo.xml", "<api/>"}});
    const std::string stored = MakeArchive("zip", {{"a.lua", "print(1)"}}, true);
    // The local header's sizes say more than the listing at the end.
    std::string sizes = stored;
    if (sizes.size() > 26)
        sizes.replace(18, 8, std::string("\xBE\xBA\xFE\xCA\xBE\xBA\xFE\xCA", 8));
    return {
        good,
        stored,
        Patched(stored, "print(1)", "print(2)"), // data that fails its checksum
        sizes,
        MakeArchive("ustar", {{"main.lua", "print(1)"}, folder("main.lua")}), // a file, then a folder of its name
        MakeArchive("ustar", {{"main.lua", "print(1)"}, {"main.lua/x.lua", "x"}}),
        MakeArchive("ustar", {{"a.lua", "1"}, {"a.lua", "22"}}, false, true),
        MakeArchive("7zip", {{"p.lua", "return 1\n"}, folder("d")}),
        MakeArchive("zip", {{"../escaped.lua", "x"}, {"a\\b.lua", "y"}}),
        // Paths the system does not take: 16,000 folders deep, and a name of 256 bytes.
        MakeArchive("pax", {{"main.lua", "1"}, {quvtest::DeepPath(16000, "x.lua"), "1"}}, false, true),
        MakeArchive("pax", {{"sub/" + std::string(256, 'n'), "1"}}, false, true),
        // Files in a folder that their paths alone name, one of them deep.
        MakeArchive("zip", {{"d/a.lua", "1"}, {"d/" + quvtest::DeepPath(40, "b.lua"), "2"}}),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString work = FuzzTempDir() + QStringLiteral("/plugins");
    const QString app = work + QStringLiteral("/app");
    const QString library = app + QStringLiteral("/plugin");
    const QString package = work + QStringLiteral("/plugin.rar");
    QDir(work).removeRecursively();
    WriteFile(library + QStringLiteral("/old.lua"), "old");
    WriteFile(library + QStringLiteral("/sub/keep.xml"), "<api/>");
    WriteFile(package, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const Tree before = ReadTree(app);

    const StagedPackage staged = StagePluginPackage(package, library, Unpacker());
    const bool ok = staged.outcome.Ok();
    QString error = staged.outcome.reason;
    FUZZ_CHECK(ok == error.isEmpty(), error);
    FUZZ_CHECK(ok || staged.outcome.kind == ArchiveOutcome::kRefused || staged.outcome.kind == ArchiveOutcome::kTooLarge
                   || staged.outcome.kind == ArchiveOutcome::kTooMany || staged.outcome.kind == ArchiveOutcome::kOverMemory,
               QStringLiteral("the package was not judged: ") + error);
    if (ok)
        FUZZ_CHECK(SwapInLibrary(library, staged.folder, &error), error);
    FUZZ_CHECK(TopLevel(work) == QStringList({"app", "plugin.rar"}), TopLevel(work).join(u' '));
    FUZZ_CHECK(TopLevel(app) == QStringList{"plugin"}, TopLevel(app).join(u' '));
    if (!ok) {
        FUZZ_CHECK(ReadTree(app) == before, QStringLiteral("a refused package changed the library: ") + error);
        return 0;
    }

    // What the archive lists, read on its own.
    const quvtest::ArchiveContents listed = quvtest::ReadArchive(package);
    FUZZ_CHECK(listed.ok, QStringLiteral("extracted an archive that does not read whole"));
    const Tree got = ReadTree(library);
    Tree expected;
    for (const quvtest::ArchiveEntry& e : listed.entries) {
        QString name = e.name;
        name.replace(u'\\', u'/');
        const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
        for (qsizetype i = 1; i < parts.size(); ++i)
            expected.emplace(parts.mid(0, i).join(u'/'), std::nullopt);
        const QString path = parts.join(u'/');
        const auto it = got.find(path);
        FUZZ_CHECK(it != got.end(), QStringLiteral("%1 is listed but not extracted").arg(path));
        if (e.folder) {
            FUZZ_CHECK(!it->second, QStringLiteral("%1 is listed as a folder").arg(path));
            expected.emplace(path, std::nullopt);
        } else {
            FUZZ_CHECK(it->second && *it->second == e.data && e.size == e.data.size(),
                       QStringLiteral("%1 is not the plain file of %2 bytes the archive lists").arg(path).arg(e.size));
            expected[path] = e.data;
        }
    }
    FUZZ_CHECK(got == expected, QStringLiteral("the library holds what the archive does not list"));
    return 0;
}
