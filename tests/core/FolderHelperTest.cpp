#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "core/BackupStore.h"
#include "core/FolderHelper.h"
#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using quvtest::ReadFileBytes;
using quvtest::TestAppDir;
using quvtest::TestTempDir;
using quvtest::WriteFileBytes;

namespace {

bool Exists(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// A folder with a nested read-only folder and a link to a folder outside it.
void MakeTree(const QString& root, const QString& outside)
{
    WriteFileBytes(root + QStringLiteral("/a.txt"), "a");
    WriteFileBytes(root + QStringLiteral("/子/b.txt"), "b");
    WriteFileBytes(root + QStringLiteral("/子/ro/c.txt"), "c");
    QFile::setPermissions(root + QStringLiteral("/子/ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    WriteFileBytes(outside + QStringLiteral("/keep.txt"), "keep");
    QFile::link(outside, root + QStringLiteral("/link"));
}

} // namespace

TEST(FolderHelper, DeleteFolderTreeRefusesUnsafeRootsAndNeverFollowsLinks)
{
    for (const QString& bad : {QString(), QStringLiteral("relative/x"), QStringLiteral("/"), QStringLiteral("//"),
                               QStringLiteral("/tmp/.."), QStringLiteral("  ")})
        EXPECT_FALSE(DeleteFolderTree(bad, true)) << bad.toStdString();

    const QString root = TestTempDir() + QStringLiteral("/tree");
    const QString outside = TestTempDir() + QStringLiteral("/outside");
    MakeTree(root, outside);
    EXPECT_TRUE(DeleteFolderTree(root, false));
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_TRUE(QDir(root).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    EXPECT_EQ(ReadFileBytes(outside + QStringLiteral("/keep.txt")), "keep");

    MakeTree(root, outside);
    EXPECT_TRUE(DeleteFolderTree(root + QStringLiteral("/"), true));
    EXPECT_FALSE(Exists(root));
    EXPECT_EQ(ReadFileBytes(outside + QStringLiteral("/keep.txt")), "keep");
}

TEST(FolderHelper, DeleteFolderOnlyBelowTheProgramFolder)
{
    InitAppDir();
    const QString app = g_strAppDir;
    const QString outside = TestTempDir() + QStringLiteral("/outside");
    WriteFileBytes(outside + QStringLiteral("/keep.txt"), "keep");
    WriteFileBytes(app + QStringLiteral("2/bak/keep.txt"), "keep"); // shares the program folder's prefix
    QFile::link(outside, app + QStringLiteral("/link"));
    WriteFileBytes(outside + QStringLiteral("/sub/keep.txt"), "keep");

    const QString refused[] = {
        outside,
        app + QStringLiteral("2/bak"),
        app,
        app + QStringLiteral("/"),
        app + QStringLiteral("/bak/../../outside"),
        app + QStringLiteral("/link"),
        app + QStringLiteral("/link/sub"),
        QStringLiteral("bak"),
    };
    for (const QString& f : refused)
        EXPECT_FALSE(DeleteFolder(f)) << f.toStdString();
    EXPECT_EQ(ReadFileBytes(outside + QStringLiteral("/keep.txt")), "keep");
    EXPECT_EQ(ReadFileBytes(outside + QStringLiteral("/sub/keep.txt")), "keep");
    EXPECT_EQ(ReadFileBytes(app + QStringLiteral("2/bak/keep.txt")), "keep");

    const QString backup = app + QStringLiteral("/bak/android/20240101120000");
    MakeTree(backup, outside);
    EXPECT_TRUE(DeleteFolder(backup));
    EXPECT_FALSE(Exists(backup));
    EXPECT_TRUE(QFileInfo(app + QStringLiteral("/bak/android")).isDir());
    EXPECT_EQ(ReadFileBytes(outside + QStringLiteral("/keep.txt")), "keep");
    EXPECT_FALSE(DeleteFolder(backup)); // gone already
    QDir(app + QStringLiteral("2")).removeRecursively();
}

TEST(FolderHelper, CopyFolderOverwritesRecursesAndReportsFailure)
{
    const QString src = TestTempDir() + QStringLiteral("/src");
    const QString dst = TestTempDir() + QStringLiteral("/dst");
    WriteFileBytes(src + QStringLiteral("/a.txt"), "new a");
    WriteFileBytes(src + QStringLiteral("/资源/main.png"), "png");
    WriteFileBytes(src + QStringLiteral("/资源/deep/x.t"), "x");
    QFile::link(QStringLiteral("a.txt"), src + QStringLiteral("/alias"));
    WriteFileBytes(dst + QStringLiteral("/a.txt"), "old a");
    WriteFileBytes(dst + QStringLiteral("/资源/other.png"), "other");

    EXPECT_TRUE(CopyFolder(src, dst));
    EXPECT_EQ(ReadFileBytes(dst + QStringLiteral("/a.txt")), "new a");
    EXPECT_EQ(ReadFileBytes(dst + QStringLiteral("/资源/main.png")), "png");
    EXPECT_EQ(ReadFileBytes(dst + QStringLiteral("/资源/deep/x.t")), "x");
    EXPECT_EQ(ReadFileBytes(dst + QStringLiteral("/资源/other.png")), "other");
    EXPECT_EQ(QFileInfo(dst + QStringLiteral("/alias")).symLinkTarget(), dst + QStringLiteral("/a.txt"));
    EXPECT_TRUE(CopyFolder(src, dst)); // again, over the copy

    EXPECT_FALSE(CopyFolder(src, TestTempDir() + QStringLiteral("/missing")));
    EXPECT_FALSE(CopyFolder(TestTempDir() + QStringLiteral("/missing"), dst));

    // A folder standing where a file must go: that copy fails, the caller hears of it, and the file
    // already there is not damaged.
    const QString dst2 = TestTempDir() + QStringLiteral("/dst2");
    QDir().mkpath(dst2 + QStringLiteral("/a.txt"));
    WriteFileBytes(dst2 + QStringLiteral("/资源/main.png"), "keep");
    QFile::setPermissions(dst2 + QStringLiteral("/资源"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(CopyFolder(src, dst2));
    QFile::setPermissions(dst2 + QStringLiteral("/资源"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(QFileInfo(dst2 + QStringLiteral("/a.txt")).isDir());
}

TEST(FolderHelper, FindByExactName)
{
    const QString dir = TestTempDir() + QStringLiteral("/find");
    WriteFileBytes(dir + QStringLiteral("/Main.t"), "");
    QDir().mkpath(dir + QStringLiteral("/资源"));
    QString found;
    EXPECT_TRUE(FindFileInFolder(QStringLiteral("Main.t"), dir, found));
    EXPECT_EQ(found, QStringLiteral("Main.t"));
    EXPECT_TRUE(FindSubfolder(QStringLiteral("资源"), dir, found));
    EXPECT_EQ(found, QStringLiteral("资源"));
    struct Miss {
        bool folder;
        const char16_t* name;
    };
    for (const Miss& m : {Miss{false, u"main.t"}, Miss{false, u"资源"}, Miss{true, u"Main.t"}, Miss{true, u"../find"},
                          Miss{false, u"*"}, Miss{true, u""}}) {
        const QString name = QString::fromUtf16(m.name);
        EXPECT_FALSE(m.folder ? FindSubfolder(name, dir, found) : FindFileInFolder(name, dir, found))
            << name.toStdString();
    }
}

TEST(FolderHelper, TimeStampAndResourceList)
{
    const QString stamp = GetTimeStampText();
    ASSERT_EQ(stamp.size(), 14);
    const QDateTime t = QDateTime::fromString(stamp, QStringLiteral("yyyyMMddHHmmss"));
    ASSERT_TRUE(t.isValid());
    EXPECT_LT(qAbs(t.secsTo(QDateTime::currentDateTime())), 120);

    const QString project = TestTempDir() + QStringLiteral("/proj");
    WriteFileBytes(project + QStringLiteral("/资源/main.png"), "");
    WriteFileBytes(project + QStringLiteral("/资源/Map.jpg"), "");
    WriteFileBytes(project + QStringLiteral("/资源/bg.png"), "");
    QDir().mkpath(project + QStringLiteral("/资源/map_folder"));
    // What a write cut short by a kill leaves is offered for no name.
    WriteFileBytes(project + QStringLiteral("/资源/") + QLatin1String(kWriterTempPrefix) + QStringLiteral("Ab12Cd34"), "cut short");
    struct Case {
        const char* prefix;
        QString expected;
    };
    const Case cases[] = {
        {"ma", QStringLiteral("Map.jpg?4:main.png?4")},
        {" MA ", QStringLiteral("Map.jpg?4:main.png?4")},
        {"main", QStringLiteral("main.png?4")},
        {"", QStringLiteral("Map.jpg?4:bg.png?4:main.png?4")},
        {"x", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetResourceFileList(QString::fromUtf8(c.prefix), project), c.expected) << c.prefix;
    EXPECT_EQ(GetResourceFileList(QStringLiteral("ma"), TestTempDir() + QStringLiteral("/none")), QString());
    EXPECT_EQ(GetResourceFileList(QStringLiteral("ma"), QString()), QString());
}

TEST(FolderHelper, AFailedReplacingCopyKeepsWhatStoodThere)
{
    const QString dir = TestTempDir() + QStringLiteral("/bak");
    const QString api = dir + QStringLiteral("/api.xml");
    const QString bak = api + QStringLiteral(".bak");
    WriteFileBytes(bak, "previous backup");
    QDir().mkpath(dir + QStringLiteral("/folder"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + QStringLiteral("/fifo")).constData(), 0600), 0);
    // Sources that cannot be copied: missing, a folder, a pipe (whose read would never end).
    for (const char* source : {"/api.xml", "/folder", "/fifo"}) {
        EXPECT_FALSE(ReplaceWithCopyAtomically(dir + QLatin1String(source), bak)) << source;
        EXPECT_EQ(ReadFileBytes(bak), "previous backup") << source;
    }
    // A target in a folder that does not exist.
    WriteFileBytes(api, "catalogue");
    EXPECT_FALSE(ReplaceWithCopyAtomically(api, dir + QStringLiteral("/none/api.xml.bak")));
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral("api.xml"), QStringLiteral("api.xml.bak"), QStringLiteral("fifo"), QStringLiteral("folder")}));

    // The copy gets what a new file gets, not the source's permission bits, and replaces a read-only
    // backup.
    QFile::setPermissions(api, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(bak, QFileDevice::ReadOwner);
    EXPECT_TRUE(ReplaceWithCopyAtomically(api, bak));
    EXPECT_EQ(ReadFileBytes(bak), "catalogue");
    EXPECT_EQ(QFile::permissions(bak) & 0x7000, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(FolderHelper, CopyFolderReplacesALinkInsteadOfWritingThroughIt)
{
    const QString src = TestTempDir() + QStringLiteral("/lsrc");
    const QString dst = TestTempDir() + QStringLiteral("/ldst");
    const QString outside = TestTempDir() + QStringLiteral("/outside.txt");
    WriteFileBytes(src + QStringLiteral("/a.txt"), "copied");
    WriteFileBytes(outside, "outside");
    QDir().mkpath(dst);
    ASSERT_TRUE(QFile::link(outside, dst + QStringLiteral("/a.txt")));
    EXPECT_TRUE(CopyFolder(src, dst));
    EXPECT_FALSE(QFileInfo(dst + QStringLiteral("/a.txt")).isSymLink());
    EXPECT_EQ(ReadFileBytes(dst + QStringLiteral("/a.txt")), "copied");
    EXPECT_EQ(ReadFileBytes(outside), "outside");
}

// A folder that cannot be listed is never taken for an empty one: copying it, emptying it or
// checking a project that holds it fails, and its files stay. Its owner could give itself the
// rights back (emptying a folder does): a folder of another user (root gives it one) or, for
// anyone else, a folder on a read-only mount keeps them off.
QUV_TEST_MAKES_MOUNTS(FolderHelper, AFolderThatCannotBeListedFailsTheWalk);
TEST(FolderHelper, AFolderThatCannotBeListedFailsTheWalk)
{
    const QString src = TestTempDir() + QStringLiteral("/usrc");
    const QString dst = TestTempDir() + QStringLiteral("/udst");
    WriteFileBytes(src + QStringLiteral("/a.t"), "\xEF\xBB\xBF" "a");
    WriteFileBytes(src + QStringLiteral("/sub/b.t"), "\xEF\xBB\xBF" "b");
    QDir().mkpath(dst);
    const struct {
        const char* name;
        std::function<bool()> walk;
    } cases[] = {
        {"copy", [&] { return CopyFolder(src, dst); }},
        {"empty", [&] { return DeleteFolderTree(src + QStringLiteral("/sub"), false); }},
        {"check", [&] { return CheckProjectFiles(src); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.walk()); // the same walk passes while the folder can be listed
        WriteFileBytes(src + QStringLiteral("/sub/b.t"), "\xEF\xBB\xBF" "b");
        quvtest::UnlistableFolder barred(src + QStringLiteral("/sub"));
        std::optional<quvtest::ReadOnlyMount> kept;
        if (!quvtest::RunsAsRoot()) {
            kept.emplace(src + QStringLiteral("/sub"));
            if (!kept->Mounted())
                GTEST_SKIP() << "its owner's folder stays closed only on a read-only mount: " << kept->Why().toStdString();
        }
        EXPECT_FALSE(c.walk());
    }
    EXPECT_EQ(ReadFileBytes(src + QStringLiteral("/sub/b.t")), "\xEF\xBB\xBF" "b");
}

// A copy over a file of two names goes into the file itself; cut short once the file began to
// change, the failure names the file, the reason and the copy that holds the source's bytes whole.
TEST(FolderHelper, ACopyCutShortInTheFileNamesTheCopyThatHoldsItWhole)
{
    const QString dir = TestTempDir() + QStringLiteral("/cut");
    const QString source = dir + QStringLiteral("/main.png");
    const QString target = dir + QStringLiteral("/资源/main.png");
    const std::string bytes(100000, 'p');
    WriteFileBytes(source, bytes);
    WriteFileBytes(target, "old");
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(dir + QStringLiteral("/资源/second.png")).constData()), 0);
    FileFailure failure;
    bool copied = true;
    {
        const quvtest::CutShortWritesIntoFiles cut;
        copied = CopyFileAtomically(source, target, &failure);
    }
    EXPECT_FALSE(copied);
    const QStringList copies = quvtest::WriterFilesIn(dir + QStringLiteral("/资源"));
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(failure.path, target);
    EXPECT_EQ(failure.reason, QStringLiteral("%1\n新的内容完整地保存在 %2").arg(SystemErrorText(EFBIG), copies[0]));
    EXPECT_EQ(ReadFileBytes(copies[0]), bytes);
}
