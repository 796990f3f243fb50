#include "QuvTest.h"
#include "platform/AtomicFile.h"
#include "WriterTestSupport.h"
#include "platform/PrivateFolder.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/loop.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <cstddef>
#include <unistd.h>

using quvtest::ReadFileBytes;
using quvtest::TestTempDir;
using quvtest::WriteFileBytes;
using namespace writertest;

// The file gets exactly the new bytes and keeps its permissions; a new file is rw-rw-rw- less the
// umask (the test runs under 022); nothing else is left in the folder.
TEST(AtomicFile, ReplacesOrCreatesAndKeepsPermissions)
{
    const QString dir = Dir("w");
    WriteFileBytes(dir + "/old.sh", "a longer old content");
    ASSERT_TRUE(QFile::setPermissions(dir + "/old.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    EXPECT_EQ(WriteFileAtomically(dir + "/old.sh", "new"), 0);
    EXPECT_EQ(WriteFileAtomically(dir + "/new.txt", QByteArray("\0x", 2)), 0);
    EXPECT_EQ(WriteFileAtomically(dir + "/empty", ""), 0);

    EXPECT_EQ(ReadFileBytes(dir + "/old.sh"), "new");
    EXPECT_EQ(Mode(dir + "/old.sh"), 0700u);
    EXPECT_EQ(ReadFileBytes(dir + "/new.txt"), std::string("\0x", 2));
    EXPECT_EQ(Mode(dir + "/new.txt"), 0644u);
    EXPECT_EQ(QFileInfo(dir + "/empty").size(), 0);
    EXPECT_EQ(Entries(dir), (QStringList{"empty", "new.txt", "old.sh"}));
}

// Written piece by piece, the file appears whole at Commit and not before.
TEST(AtomicFile, PiecesAppearTogetherAtCommit)
{
    const QString dir = Dir("p");
    WriteFileBytes(dir + "/a.7z", "old");
    AtomicFile file(dir + "/a.7z");
    ASSERT_EQ(file.Open(), 0);
    EXPECT_EQ(file.Write("one,"), 0);
    EXPECT_EQ(file.Write("two,"), 0);
    EXPECT_EQ(ReadFileBytes(dir + "/a.7z"), "old");
    EXPECT_EQ(file.Commit("three"), 0);
    EXPECT_EQ(ReadFileBytes(dir + "/a.7z"), "one,two,three");
    EXPECT_EQ(Entries(dir), QStringList{"a.7z"});
}

// A link stays a link: the file it leads to gets the bytes.
TEST(AtomicFile, WritesThroughALink)
{
    const QString dir = Dir("l");
    WriteFileBytes(dir + "/real.ini", "old");
    ASSERT_TRUE(QFile::link(dir + "/real.ini", dir + "/link.ini"));
    EXPECT_EQ(WriteFileAtomically(dir + "/link.ini", "new"), 0);
    EXPECT_TRUE(QFileInfo(dir + "/link.ini").isSymLink());
    EXPECT_EQ(ReadFileBytes(dir + "/real.ini"), "new");
    EXPECT_EQ(Entries(dir), (QStringList{"link.ini", "real.ini"}));
}

// The file written is the one the path reaches when the write opens, not when the writer was made:
// a link turned to another file meanwhile leads the write there, and the file it left is untouched.
TEST(AtomicFile, TheTargetIsFoundWhenTheWriteOpens)
{
    const QString dir = Dir("when");
    WriteFileBytes(dir + "/first.ini", "first");
    WriteFileBytes(dir + "/second.ini", "second");
    ASSERT_TRUE(QFile::link(dir + "/first.ini", dir + "/link.ini"));
    AtomicFile file(dir + "/link.ini");
    ASSERT_TRUE(QFile::remove(dir + "/link.ini"));
    ASSERT_TRUE(QFile::link(dir + "/second.ini", dir + "/link.ini"));
    ASSERT_EQ(file.Open(), 0);
    EXPECT_EQ(file.Commit("new"), 0);
    EXPECT_EQ(ReadFileBytes(dir + "/first.ini"), "first");
    EXPECT_EQ(ReadFileBytes(dir + "/second.ini"), "new");
    EXPECT_EQ(Entries(dir), (QStringList{"first.ini", "link.ini", "second.ini"}));
}

// Failures name their cause and leave the old file and the folder as they were.
TEST(AtomicFile, FailuresLeaveTheOldFileAndNoTemporaryFile)
{
    EXPECT_EQ(WriteFileAtomically(TestTempDir() + "/missing/x.txt", "x"), ENOENT);
    EXPECT_EQ(WriteFileAtomically(QString(), "x"), ENOENT);

    const QString dir = Dir("f");
    WriteFileBytes(dir + "/keep.txt", "old");
    {
        AtomicFile dropped(dir + "/keep.txt");
        ASSERT_EQ(dropped.Open(), 0);
    } // destroyed without Commit
    AtomicFile unopened(dir + "/keep.txt");
    EXPECT_EQ(unopened.Commit("never opened"), EBADF);
    // A folder in the target's place cannot be replaced by a file.
    QDir().mkpath(dir + "/sub");
    EXPECT_NE(WriteFileAtomically(dir + "/sub", "x"), 0);
    EXPECT_EQ(ReadFileBytes(dir + "/keep.txt"), "old");
    EXPECT_EQ(Entries(dir), (QStringList{"keep.txt", "sub"}));
    // A loop of links (of one link, or of two) is no missing file to make anew: the links stay.
    ASSERT_TRUE(QFile::link(dir + "/self.t", dir + "/self.t"));
    ASSERT_TRUE(QFile::link(dir + "/b.t", dir + "/a.t"));
    ASSERT_TRUE(QFile::link(dir + "/a.t", dir + "/b.t"));
    for (const char* name : {"/self.t", "/a.t", "/b.t"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(WriteFileAtomically(dir + name, "x"), ELOOP);
        AtomicFile loop(dir + name);
        EXPECT_EQ(loop.Open(), ELOOP);
        EXPECT_EQ(loop.Commit("x"), EBADF);
    }
    EXPECT_EQ(QFileInfo(dir + "/self.t").symLinkTarget(), dir + "/self.t");
    EXPECT_EQ(QFileInfo(dir + "/a.t").symLinkTarget(), dir + "/b.t");
    EXPECT_EQ(QFileInfo(dir + "/b.t").symLinkTarget(), dir + "/a.t");
    EXPECT_EQ(Entries(dir), (QStringList{"a.t", "b.t", "keep.txt", "self.t", "sub"}));

    // A file in a folder that the user may not search (root may search any): nothing is written.
    const QString barred = OrdinaryUsersDir("f-barred");
    WriteFileBytes(barred + "/keep.txt", "old");
    ASSERT_EQ(::chmod(QFile::encodeName(barred).constData(), 0600), 0);
    AsOrdinaryUser(OrdinaryUsersDir("f-home"), [&] { EXPECT_EQ(WriteFileAtomically(barred + "/keep.txt", "new"), EACCES); });
    ASSERT_EQ(::chmod(QFile::encodeName(barred).constData(), 0700), 0);
    EXPECT_EQ(ReadFileBytes(barred + "/keep.txt"), "old");
    EXPECT_EQ(Entries(barred), QStringList{"keep.txt"});
}

// New files follow the umask, as every other program's new files do; an existing file keeps its bits.
TEST(AtomicFile, NewFilesFollowTheUmask)
{
    const QString dir = Dir("u");
    struct Case {
        mode_t mask;
        unsigned mode;
    };
    for (const Case c : {Case{077, 0600}, Case{022, 0644}, Case{002, 0664}, Case{0, 0666}}) {
        const mode_t old = ::umask(c.mask);
        const QString path = dir + QStringLiteral("/n%1").arg(c.mask);
        const WriteResult created = WriteFileAtomically(path, "x");
        ::umask(old);
        EXPECT_EQ(created, 0);
        EXPECT_EQ(Mode(path), c.mode) << c.mask;
    }
}

// A read-only file is refused and left as it was, whoever may write the folder.
TEST(AtomicFile, RefusesAReadOnlyFile)
{
    const QString dir = Dir("ro");
    WriteFileBytes(dir + "/ro.xml", "old");
    ASSERT_TRUE(QFile::setPermissions(dir + "/ro.xml", QFile::ReadOwner | QFile::ReadGroup));
    EXPECT_EQ(WriteFileAtomically(dir + "/ro.xml", "new"), EACCES);
    EXPECT_EQ(ReadFileBytes(dir + "/ro.xml"), "old");
    EXPECT_EQ(Mode(dir + "/ro.xml"), 0440u);
    EXPECT_EQ(Entries(dir), QStringList{"ro.xml"});
}

// A link is written through as the system opens it, also a dangling one: the file appears where the
// link leads, and a link's relative target (`..` too) starts from the real folder the link lies in,
// at every step of a chain. A link whose folder is missing, or may not be searched, fails with the
// system's reason. Either way no other file is written, and every link stays as it was. Beside each
// link stands a decoy where its target would be if `..` were taken from the link's path as written.
TEST(AtomicFile, WritesWhereTheSystemFollowsTheLinks)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> links; // where, to what
        std::vector<const char*> folders;                       // decoys' folders among them
        std::vector<const char*> decoys;
        const char* path;   // written
        const char* target; // where the bytes go, or
        int error;          // the failure
        const char* barred = nullptr; // a folder of another user that may not be searched
    };
    const Case cases[] = {
        {"dangling link beside its target", {{"link.ini", "later.ini"}}, {}, {}, "link.ini", "later.ini", 0},
        {"relative link in a folder reached through a link",
         {{"proj/src", "../real/src"}, {"real/src/a.t", "../notes.t"}},
         {},
         {"proj/notes.t"},
         "proj/src/a.t",
         "real/notes.t",
         0},
        {"chain of links",
         {{"proj/src", "../real/src"}, {"real/src/a.t", "../hop/b.t"}, {"real/hop", "../far"}, {"far/b.t", "../notes.t"}},
         {},
         {"proj/hop/b.t", "real/notes.t"},
         "proj/src/a.t",
         "notes.t",
         0},
        {"link whose folder is missing",
         {{"proj/src", "../real/src"}, {"real/src/a.t", "../gone/notes.t"}},
         {"proj/gone"},
         {},
         "proj/src/a.t",
         nullptr,
         ENOENT},
        {"link into a folder that may not be searched",
         {{"proj/src", "../real/src"}, {"real/src/a.t", "../locked/notes.t"}},
         {"proj/locked", "real/locked"},
         {},
         "proj/src/a.t",
         nullptr,
         EACCES,
         "real/locked"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = QFileInfo(Dir(QStringLiteral("links%1").arg(++n))).canonicalFilePath();
        for (const char* folder : {"proj", "real/src", "far"})
            ASSERT_TRUE(QDir().mkpath(dir + "/" + folder));
        for (const char* folder : c.folders)
            ASSERT_TRUE(QDir().mkpath(dir + "/" + folder));
        for (const char* decoy : c.decoys)
            WriteFileBytes(dir + "/" + decoy, "decoy");
        for (const auto& [where, to] : c.links) {
            QDir().rmdir(dir + "/" + where);
            ASSERT_EQ(::symlink(to, QFile::encodeName(dir + "/" + where).constData()), 0) << where;
        }
        auto tree = Tree(dir);
        WriteResult result;
        {
            std::optional<quvtest::UnlistableFolder> barred;
            if (c.barred)
                barred.emplace(dir + "/" + c.barred);
            result = WriteFileAtomically(dir + "/" + c.path, "new");
        }
        EXPECT_EQ(result, c.error) << result.SystemErrorText().toStdString();
        if (c.target)
            tree[c.target] = "new";
        EXPECT_EQ(Tree(dir), tree);
    }
}

// Creating never replaces: an existing file (or link) of the name stays as it was.
TEST(AtomicFile, CreateNeverReplaces)
{
    const QString dir = Dir("c");
    EXPECT_EQ(CreateFileAtomically(dir + "/a.t", "first"), 0);
    EXPECT_EQ(CreateFileAtomically(dir + "/a.t", "second"), EEXIST);
    EXPECT_EQ(ReadFileBytes(dir + "/a.t"), "first");
    EXPECT_EQ(Entries(dir), QStringList{"a.t"});
}

// A rewrite replaces the file only while it exists: one removed between the write's start and its
// end (by the author, or another program) is not made anew, and one that stands is replaced with
// its permissions kept, also through a link.
TEST(AtomicFile, ARewriteNeverMakesARemovedFileAnew)
{
    const struct {
        const char* name;
        bool removed;      // the file goes after Open
        bool throughLink;  // the path written is a link to the file
        int error;
    } cases[] = {
        {"a file that stands", false, false, 0},
        {"a file removed meanwhile", true, false, ENOENT},
        {"a file reached through a link", false, true, 0},
        {"a file reached through a link, removed meanwhile", true, true, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = Dir(QStringLiteral("rewrite-%1%2").arg(c.removed).arg(c.throughLink));
        const QString file = dir + "/a.t";
        WriteFileBytes(file, "old");
        ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        std::map<QString, QByteArray> expected{{"a.t", c.removed ? QByteArray() : QByteArray("new")}};
        QString path = file;
        if (c.throughLink) {
            path = dir + "/link.t";
            ASSERT_TRUE(QFile::link("a.t", path));
            expected["link.t"] = "link to a.t";
        }
        AtomicFile writer(path);
        ASSERT_EQ(writer.Open(), 0);
        if (c.removed) {
            ASSERT_TRUE(QFile::remove(file));
            expected.erase("a.t");
        }
        const WriteResult result = writer.CommitExisting("new");
        EXPECT_EQ(result, c.error) << result.SystemErrorText().toStdString();
        EXPECT_EQ(Tree(dir), expected);
        if (!c.removed) {
            EXPECT_EQ(Mode(file), 0600u);
        }
    }
    const QString gone = Dir("rewrite-gone") + "/a.t";
    EXPECT_EQ(RewriteFileAtomically(gone, "new"), ENOENT);
    EXPECT_FALSE(QFileInfo::exists(gone));
}

// A writer killed halfway leaves the old file and nothing beside it.
TEST(AtomicFile, AKilledWriterLeavesNoTemporaryFile)
{
    const QString dir = Dir("k");
    WriteFileBytes(dir + "/big.xml", "old");
    AtomicFile file(dir + "/big.xml"); // built here: the child only makes system calls
    const QByteArray chunk(1 << 16, 'x');
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (file.Open() == 0 && file.Write(chunk) == 0)
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(ReadFileBytes(dir + "/big.xml"), "old");
    EXPECT_EQ(Entries(dir), QStringList{"big.xml"});
}

// Replacing takes the place of what stands at the path as it stands: a link is replaced (the file
// it led to stays as it was), a read-only file too; the new file gets the given permission bits.
TEST(AtomicFile, ReplacingTakesThePlaceOfWhateverStandsThere)
{
    const QString dir = Dir("replace");
    const QString outside = Dir("replace-outside") + "/target";
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"nothing", [](const QString&) {}},
        {"file", [](const QString& p) { WriteFileBytes(p, "old"); }},
        {"read-only file",
         [](const QString& p) {
             WriteFileBytes(p, "old");
             QFile::setPermissions(p, QFile::ReadOwner);
         }},
        {"link", [&](const QString& p) { QFile::link(outside, p); }},
        {"dangling link", [](const QString& p) { QFile::link(p + ".gone", p); }},
    };
    for (const Case& c : cases) {
        WriteFileBytes(outside, "outside");
        const QString path = dir + "/" + c.name;
        c.make(path);
        AtomicFile f(path);
        ASSERT_EQ(f.OpenReplacing(0750), 0) << c.name;
        EXPECT_EQ(f.Commit("new"), 0) << c.name;
        EXPECT_FALSE(QFileInfo(path).isSymLink()) << c.name;
        EXPECT_EQ(ReadFileBytes(path), "new") << c.name;
        EXPECT_EQ(Mode(path), 0750u) << c.name;
        EXPECT_EQ(ReadFileBytes(outside), "outside") << c.name;
        EXPECT_FALSE(QFileInfo::exists(path + ".gone")) << c.name;
    }
    EXPECT_EQ(Entries(dir).size(), std::size(cases)) << "no temporary file is left";
}

namespace {

// Every writer on a file as the test leaves it in `dir`: the result, and the folder afterwards
// (the file's bytes or what stands there, and not one entry more).
void CheckWritersIn(const QString& dir, bool links)
{
    struct Case {
        const char* name;
        const char* before; // the file's bytes, or nullptr for none
        std::function<WriteResult(const QString& path)> write;
        int error;
        const char* after;
        bool needsLinks = false;
    };
    const Case cases[] = {
        {"create", nullptr, [](const QString& p) { return CreateFileAtomically(p, "new"); }, 0, "new"},
        {"create where a file stands", "old", [](const QString& p) { return CreateFileAtomically(p, "new"); }, EEXIST, "old"},
        {"create where a file appears meanwhile", nullptr,
         [](const QString& p) {
             AtomicFile file(p);
             if (const WriteResult err = file.Open(); err.failed())
                 return err;
             WriteFileBytes(p, "other");
             return file.CommitNew("new");
         },
         EEXIST, "other"},
        {"replace", "old", [](const QString& p) { return WriteFileAtomically(p, "new"); }, 0, "new"},
        {"replace where no file stands", nullptr, [](const QString& p) { return WriteFileAtomically(p, "new"); }, 0, "new"},
        {"replace piece by piece", "old",
         [](const QString& p) {
             AtomicFile file(p);
             if (const WriteResult err = file.Open(); err.failed())
                 return err;
             file.Write("n");
             return file.Commit("ew");
         },
         0, "new"},
        {"rewrite", "old", [](const QString& p) { return RewriteFileAtomically(p, "new"); }, 0, "new"},
        {"rewrite of a file removed meanwhile", "old",
         [](const QString& p) {
             AtomicFile file(p);
             if (const WriteResult err = file.Open(); err.failed())
                 return err;
             QFile::remove(p);
             return file.CommitExisting("new");
         },
         ENOENT, "nothing"},
        {"copy over a file", "old",
         [](const QString& p) {
             AtomicFile file(p);
             if (const WriteResult err = file.OpenReplacing(0600); err.failed())
                 return err;
             return file.Commit("new");
         },
         0, "new"},
        {"key file where none stands", nullptr,
         [](const QString& p) {
             AtomicFile file(p);
             if (const WriteResult err = file.OpenReplacing(0600); err.failed())
                 return err;
             return file.CommitNew("new");
         },
         0, "new"},
        {"copy over a link", nullptr,
         [](const QString& p) {
             QFile::link(QFileInfo(p).absolutePath() + "/../outside", p);
             AtomicFile file(p);
             if (const WriteResult err = file.OpenReplacing(0600); err.failed())
                 return err;
             return file.Commit("new");
         },
         0, "new", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        if (c.needsLinks && !links)
            continue;
        SCOPED_TRACE(c.name);
        const QString folder = dir + QStringLiteral("/w%1").arg(++n);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + "/file.t";
        if (c.before)
            WriteFileBytes(path, c.before);
        const WriteResult result = c.write(path);
        EXPECT_EQ(result, c.error) << result.SystemErrorText().toStdString();
        EXPECT_EQ(Holds(path), c.after);
        EXPECT_EQ(Entries(folder), QByteArray(c.after) == "nothing" ? QStringList{} : QStringList{"file.t"})
            << "nothing else is left behind";
    }
}

} // namespace

// Where the file system has no hard links, no unnamed temporary files or no swapping renames (as
// FAT, exFAT and many FUSE folders), every writer still works: the bytes land, a create never
// replaces, a rewrite never makes a removed file anew, and nothing is left behind.
TEST(AtomicFile, WritersWorkWithoutLinksUnnamedFilesOrSwaps)
{
    const struct {
        const char* name;
        unsigned lacks;
    } systems[] = {
        {"no hard links", fslacks::kHardLinks},
        {"no unnamed files", fslacks::kUnnamedFiles},
        {"no swaps", fslacks::kRenameFlags},
        {"none of them", fslacks::kAll},
    };
    int n = 0;
    for (const auto& system : systems) {
        SCOPED_TRACE(system.name);
        SetFileSystemLacksForTest(system.lacks);
        CheckWritersIn(Dir(QStringLiteral("lacks%1").arg(++n)), true);
    }
    SetFileSystemLacksForTest(0);
}

// Where the system shows no /proc (a sandbox, a chroot), every writer works as anywhere else: the
// bytes land where opening the path reaches, through a link and a dangling one too, a create never
// replaces, a rewrite never makes a removed file anew, and nothing is left behind.
TEST(AtomicFile, WritersWorkWithoutProc)
{
    const QString dir = QFileInfo(Dir("noproc")).canonicalFilePath();
    InChildChecked([&] {
        if (const QString why = HideProc(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_FALSE(QFileInfo::exists(QStringLiteral("/proc/self")));
        CheckWritersIn(dir, true);
        const QString links = dir + "/links";
        QDir().mkpath(links + "/real");
        WriteFileBytes(links + "/real/a.t", "old");
        ASSERT_TRUE(QFile::link("real", links + "/src"));
        ASSERT_TRUE(QFile::link("a.t", links + "/real/link.t"));
        ASSERT_TRUE(QFile::link("../real/later.t", links + "/real/dangling.t"));
        for (const char* path : {"/src/link.t", "/src/dangling.t"}) {
            const WriteResult result = WriteFileAtomically(links + path, "new");
            EXPECT_EQ(result, 0) << path << ": " << result.SystemErrorText().toStdString();
        }
        EXPECT_EQ(Tree(links), (std::map<QString, QByteArray>{{"real", "folder"},
                                                              {"real/a.t", "new"},
                                                              {"real/link.t", "link to a.t"},
                                                              {"real/dangling.t", "link to ../real/later.t"},
                                                              {"real/later.t", "new"},
                                                              {"src", "link to real"}}));
    });
}

namespace {

// An exFAT file system in an image file, mounted through FUSE (mount.exfat-fuse) on a folder while
// the object lives, in a mount namespace of the calling thread's own: no one else sees it, and it
// goes with the process at the latest. The image reaches the file system through a loop device that
// goes once nothing holds it open. Why() says what stood in the way where it could not be mounted.
class ExfatMount {
public:
    explicit ExfatMount(const QString& folder) : point_(folder + "/stick")
    {
        if (::geteuid() != 0) {
            why_ = "mounting needs root";
            return;
        }
        for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse"})
            if (!quvtest::HasTool(tool)) {
                why_ = QStringLiteral("%1 is not installed (packages exfatprogs, exfat-fuse)").arg(tool);
                return;
            }
        for (const char* device : {"/dev/fuse", "/dev/loop-control"})
            if (::access(device, R_OK | W_OK) != 0) {
                why_ = QStringLiteral("%1: %2").arg(device, SystemErrorText(errno));
                return;
            }
        const QString image = folder + "/stick.img";
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(16 << 20)) {
            why_ = "no image file: " + file.errorString();
            return;
        }
        file.close();
        QProcess mkfs;
        mkfs.setProcessChannelMode(QProcess::MergedChannels);
        mkfs.start("mkfs.exfat", {image});
        if (!mkfs.waitForFinished(60000) || mkfs.exitStatus() != QProcess::NormalExit || mkfs.exitCode() != 0) {
            why_ = "mkfs.exfat failed: " + QString::fromLocal8Bit(mkfs.readAll()) + mkfs.errorString();
            return;
        }
        if (!AttachLoop(image) || !quvtest::EnterOwnMountNamespace(&why_) || !QDir().mkpath(point_))
            return;
        Start();
    }

    ~ExfatMount()
    {
        if (mounted_ && ::umount2(QFile::encodeName(point_).constData(), 0) != 0)
            ::umount2(QFile::encodeName(point_).constData(), MNT_DETACH);
        if (pid_ > 0) {
            // The file system's program ends once its mount is gone; one that does not is ended.
            if (!Ends(10000))
                ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (pidfd_ >= 0)
            ::close(pidfd_);
        if (loop_ >= 0)
            ::close(loop_);
    }

    bool Mounted() const { return mounted_; }
    QString Why() const { return why_; }
    QString Folder() const { return point_; }

private:
    // The image on a free loop device that detaches itself when the last holder closes it.
    bool AttachLoop(const QString& image)
    {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        const int backing = ::open(QFile::encodeName(image).constData(), O_RDWR | O_CLOEXEC);
        for (int attempt = 0; attempt < 10 && control >= 0 && backing >= 0 && loop_ < 0; ++attempt) {
            const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0)
                break;
            device_ = QStringLiteral("/dev/loop%1").arg(number);
            loop_ = ::open(QFile::encodeName(device_).constData(), O_RDWR | O_CLOEXEC);
            loop_config config {};
            config.fd = static_cast<unsigned>(backing);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (loop_ >= 0 && ::ioctl(loop_, LOOP_CONFIGURE, &config) != 0) {
                // Taken by another program meanwhile: the next free one.
                ::close(loop_);
                loop_ = -1;
            }
        }
        if (loop_ < 0)
            why_ = QStringLiteral("no loop device: ") + SystemErrorText(errno);
        if (backing >= 0)
            ::close(backing);
        if (control >= 0)
            ::close(control);
        return loop_ >= 0;
    }

    // Starts the file system's program in the foreground, as a child that the kernel ends when the
    // test process goes, and waits until the mount stands (or the program ended).
    void Start()
    {
        const QByteArray device = QFile::encodeName(device_);
        const QByteArray point = QFile::encodeName(point_);
        // -d keeps it in the foreground (it has no -f); what it says of each call goes nowhere.
        const char* argv[] = {"mount.exfat-fuse", "-d", device.constData(), point.constData(), nullptr};
        const int mounts = ::open("/proc/thread-self/mountinfo", O_RDONLY | O_CLOEXEC);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            ::execvp(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        if (pid_ < 0) {
            why_ = QStringLiteral("cannot start mount.exfat-fuse: ") + SystemErrorText(errno);
            ::close(mounts);
            return;
        }
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        // The mount table signals each change; the program's end is a change too.
        QDeadlineTimer deadline(20000);
        while (!(mounted_ = IsMounted()) && !deadline.hasExpired()) {
            pollfd fds[2] = {{mounts, POLLPRI, 0}, {pidfd_, POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(deadline.remainingTime())) < 0 && errno != EINTR)
                break;
            if (fds[1].revents & POLLIN)
                break;
        }
        ::close(mounts);
        if (!mounted_)
            why_ = "mount.exfat-fuse did not mount the image";
    }

    bool IsMounted() const
    {
        const QByteArray table = QByteArray::fromStdString(ReadFileBytes("/proc/thread-self/mountinfo"));
        const QByteArray point = QFile::encodeName(point_);
        for (const QByteArray& line : table.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() > 4 && fields[4] == point && line.contains(" - fuseblk "))
                return true;
        }
        return false;
    }

    bool Ends(int ms)
    {
        pollfd fd{pidfd_, POLLIN, 0};
        return pidfd_ >= 0 && ::poll(&fd, 1, ms) == 1;
    }

    QString point_;
    QString device_;
    QString why_;
    int loop_ = -1;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool mounted_ = false;
};

} // namespace

// On an exFAT stick (an image mounted through FUSE: no hard links, no unnamed temporary files, no
// swapping or refusing renames) every writer works as on any other folder.
TEST(AtomicFile, WritersWorkOnAnExfatStick)
{
    const QString dir = Dir("exfat");
    std::optional<ExfatMount> stick(std::in_place, dir);
    if (!stick->Mounted())
        GTEST_SKIP() << "no exFAT stick: " << stick->Why().toStdString();
    CheckWritersIn(stick->Folder(), false);
    stick.reset();
    EXPECT_EQ(Entries(dir + "/stick"), QStringList{}) << "the stick is unmounted";
}

// A write over an existing file leaves it its owner, group, mode, ACL and other extended
// attributes, whoever writes it: root writing another user's file, a member of its group writing
// another user's group-writable file (the new file cannot be given to its owner: the bytes go into
// the file itself), a file with an ACL and an attribute of its own, a file without an ACL in a
// folder whose default ACL a new file would take. For the save and the rewrite.
TEST(AtomicFile, AWriteKeepsTheFilesOwnerGroupModeAclAndAttributes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to other users needs root";
    LetOthersThrough();
    struct Case {
        const char* name;
        unsigned uid, gid, mode;
        bool acl;       // the file has an ACL and an attribute user.note
        unsigned saver; // the user who writes: 0 for root; else a member of the file's group
        bool folderAcl = false; // the folder has a default ACL that gives user 1005 the new files
    };
    const Case cases[] = {
        {"root writes another user's file", 1000, 1000, 0600, false, 0},
        {"a member of its group writes another user's file", 1001, 1002, 0664, false, 1003},
        {"a file with an ACL and an attribute", 1000, 1000, 0660, true, 0},
        {"a member of its group writes another user's file with an ACL", 1001, 1002, 0664, true, 1003},
        {"a file without an ACL in a folder with a default ACL", 1000, 1000, 0640, false, 0, true},
    };
    const struct {
        const char* name;
        WriteResult (*write)(const QString&, QByteArrayView);
    } writers[] = {
        {"save", [](const QString& p, QByteArrayView b) { return WriteFileAtomically(p, b); }},
        {"rewrite", [](const QString& p, QByteArrayView b) { return RewriteFileAtomically(p, b); }},
    };
    int n = 0;
    for (const Case& c : cases)
        for (const auto& writer : writers) {
            SCOPED_TRACE(std::string(c.name) + ", " + writer.name);
            // The folder is the group's to write in, as a shared folder is.
            const QString dir = Dir(QStringLiteral("identity%1").arg(++n));
            ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), c.uid, c.gid), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0775), 0);
            const QString file = dir + "/main.t";
            const QByteArray path = QFile::encodeName(file);
            WriteFileBytes(file, "old");
            ASSERT_EQ(::chown(path.constData(), c.uid, c.gid), 0);
            ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
            if (c.folderAcl) {
                const QByteArray acl = AclWithUser(0775, 1005);
                ASSERT_EQ(::setxattr(QFile::encodeName(dir).constData(), "system.posix_acl_default", acl.constData(), acl.size(), 0), 0)
                    << std::strerror(errno);
            }
            if (c.acl) {
                const QByteArray acl = AclWithUser(c.mode, 1005);
                ASSERT_EQ(::setxattr(path.constData(), "system.posix_acl_access", acl.constData(), acl.size(), 0), 0)
                    << std::strerror(errno);
                ASSERT_EQ(::setxattr(path.constData(), "user.note", "kept", 4, 0), 0) << std::strerror(errno);
            }
            const Identity before = IdentityOf(file);
            WriteResult result(-1);
            if (c.saver == 0)
                result = writer.write(file, "new");
            else
                quvtest::RunAsUser(c.saver, c.saver, {c.gid}, [&] { result = writer.write(file, "new"); });
            EXPECT_EQ(result, 0) << result.SystemErrorText().toStdString();
            EXPECT_EQ(ReadFileBytes(file), "new");
            EXPECT_EQ(IdentityOf(file), before);
            EXPECT_EQ(Entries(dir), QStringList{"main.t"});
        }
}

namespace {

// A file beside `p` opened for writing; then what stands at `p` takes its place, the commit runs,
// and what stands at the file's name after it goes back to `p`.
WriteResult CommitOverWhatTookThePlace(const QString& p, WriteResult (AtomicFile::*commit)(QByteArrayView))
{
    WriteFileBytes(p + ".was", "old");
    AtomicFile file(p + ".was");
    if (const WriteResult err = file.Open(); err.failed())
        return err;
    QFile::remove(p + ".was");
    ::rename(QFile::encodeName(p).constData(), QFile::encodeName(p + ".was").constData());
    const WriteResult err = (file.*commit)("new");
    ::rename(QFile::encodeName(p + ".was").constData(), QFile::encodeName(p).constData());
    return err;
}

} // namespace

// No writer replaces, moves or swaps away what is not a regular file: a named pipe, a folder, a
// link to a folder, a socket, a device. It fails with the reason, and what stood there stays.
TEST(AtomicFile, NoWriterReplacesWhatIsNoRegularFile)
{
    const struct {
        const char* name;
        WriteResult (*write)(const QString&);
    } writers[] = {
        {"save", [](const QString& p) { return WriteFileAtomically(p, "new"); }},
        {"rewrite", [](const QString& p) { return RewriteFileAtomically(p, "new"); }},
        {"copy",
         [](const QString& p) {
             AtomicFile file(p);
             const WriteResult err = file.OpenReplacing(0644);
             return err.failed() ? err : file.Commit("new");
         }},
        {"save, the thing put in the file's place while it is written",
         [](const QString& p) { return CommitOverWhatTookThePlace(p, &AtomicFile::Commit); }},
        {"rewrite, the thing put in the file's place while it is written",
         [](const QString& p) { return CommitOverWhatTookThePlace(p, &AtomicFile::CommitExisting); }},
    };
    const struct {
        const char* name;
        int error;
        std::function<bool(const QString& path, const QString& dir)> make;
    } things[] = {
        {"named pipe", kNotRegularFile, [](const QString& p, const QString&) { return ::mkfifo(QFile::encodeName(p).constData(), 0644) == 0; }},
        {"folder", EISDIR,
         [](const QString& p, const QString&) {
             QDir().mkpath(p);
             WriteFileBytes(p + "/inside", "inside");
             return true;
         }},
        {"link to a folder", EISDIR,
         [](const QString& p, const QString& dir) {
             QDir().mkpath(dir + "/real");
             WriteFileBytes(dir + "/real/inside", "inside");
             return QFile::link("real", p);
         }},
        {"socket", kNotRegularFile,
         [](const QString& p, const QString&) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray name = QFile::encodeName(p);
             std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
             const bool made = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return made;
         }},
    };
    int n = 0;
    for (const unsigned lacks : {0u, unsigned(fslacks::kAll)}) {
        SetFileSystemLacksForTest(lacks);
        for (const auto& writer : writers)
            for (const auto& thing : things) {
                SCOPED_TRACE(std::string(writer.name) + " over a " + thing.name + (lacks ? ", without links or swaps" : ""));
                const QString dir = QFileInfo(Dir(QStringLiteral("thing%1").arg(++n))).canonicalFilePath();
                const QString path = dir + "/out.txt";
                ASSERT_TRUE(thing.make(path, dir));
                auto tree = Tree(dir);
                const WriteResult result = writer.write(path);
                // A copy replaces a link itself, as it would any link: the folder it leads to stays.
                if (std::string(writer.name) == "copy" && std::string(thing.name) == "link to a folder") {
                    EXPECT_EQ(result, 0);
                    tree["out.txt"] = "new";
                } else {
                    EXPECT_EQ(result, thing.error) << result.SystemErrorText().toStdString();
                }
                EXPECT_EQ(Tree(dir), tree);
            }
    }
    SetFileSystemLacksForTest(0);
    EXPECT_EQ(SystemErrorText(kNotRegularFile), QStringLiteral("不是普通文件"));
}

namespace {

// The writers as the tests call them: each writes `bytes` to the path and says how it went.
struct Writer {
    const char* name;
    WriteResult (*write)(const QString& path, QByteArrayView bytes);
};
const Writer kSave{"save", [](const QString& p, QByteArrayView b) { return WriteFileAtomically(p, b); }};
const Writer kRewrite{"rewrite", [](const QString& p, QByteArrayView b) { return RewriteFileAtomically(p, b); }};
const Writer kCreate{"create", [](const QString& p, QByteArrayView b) { return CreateFileAtomically(p, b); }};
const Writer kCopy{"copy", [](const QString& p, QByteArrayView b) {
                       AtomicFile file(p);
                       const WriteResult err = file.OpenReplacing(0644);
                       return err.failed() ? err : file.Commit(b);
                   }};

bool Is(const Writer& writer, const Writer& kind)
{
    return writer.write == kind.write;
}

ino_t Inode(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A machine-wide setting of the system (a file below /proc/sys) while the object lives.
class SystemSetting {
public:
    SystemSetting(const char* path, const QByteArray& value) : path_(path)
    {
        old_ = QByteArray::fromStdString(ReadFileBytes(path)).trimmed();
        set_ = !old_.isEmpty() && Write(value);
    }
    ~SystemSetting()
    {
        if (set_)
            Write(old_);
    }
    SystemSetting(const SystemSetting&) = delete;
    SystemSetting& operator=(const SystemSetting&) = delete;
    bool Set() const { return set_; }
    std::string Why() const { return why_; }

private:
    bool Write(const QByteArray& value)
    {
        const int fd = ::open(path_, O_WRONLY | O_CLOEXEC);
        const bool written = fd >= 0 && ::write(fd, value.constData(), static_cast<size_t>(value.size())) == value.size();
        if (!written)
            why_ = std::string(path_) + " cannot be set: " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return written;
    }

    const char* path_;
    QByteArray old_;
    bool set_ = false;
    std::string why_;
};

// Every writer at a link that the system refuses to follow, each in a fresh folder of
// `freshFolder`'s: a link to another file, a dangling link, and where the system refuses links on
// the way too (`onTheWay`), a link to a folder on the way. A save and a rewrite fail with the
// system's reason `error`, and so does everything on a way through a link; a create finds the name
// taken by the link; the copy writer replaces a link at the path itself, as it does any link.
// Nothing outside the folder is written, nor made.
void CheckRefusedLinks(const std::function<QString()>& freshFolder, int error, unsigned linkOwner, bool onTheWay)
{
    const struct {
        const char* name;
        const char* link;
        const char* to; // in the folder outside
        const char* path;
        bool atEnd; // the link is the last step of the path
    } cases[] = {
        {"a link to another file", "out.txt", "victim.txt", "out.txt", true},
        {"a dangling link", "out.txt", "new.txt", "out.txt", true},
        {"a link to a folder on the way", "sub", "", "sub/victim.txt", false},
    };
    int n = 0;
    for (const Writer& writer : {kSave, kRewrite, kCreate, kCopy})
        for (const auto& c : cases) {
            if (!c.atEnd && !onTheWay)
                continue;
            SCOPED_TRACE(std::string(writer.name) + " at " + c.name);
            const QString outside = QFileInfo(Dir(QStringLiteral("outside%1").arg(++n))).canonicalFilePath();
            WriteFileBytes(outside + "/victim.txt", "victim");
            const auto outsideBefore = Tree(outside);
            const QString folder = freshFolder();
            const QByteArray link = QFile::encodeName(folder + "/" + c.link);
            ASSERT_EQ(::symlink(QFile::encodeName(outside + "/" + c.to).constData(), link.constData()), 0);
            if (linkOwner) {
                ASSERT_EQ(::lchown(link.constData(), linkOwner, linkOwner), 0);
            }
            auto inside = Tree(folder);
            int expected = error;
            if (c.atEnd && Is(writer, kCreate))
                expected = EEXIST;
            if (c.atEnd && Is(writer, kCopy)) {
                expected = 0;
                inside[c.link] = "new";
            }
            const WriteResult result = writer.write(folder + "/" + c.path, "new");
            EXPECT_EQ(result, expected) << result.SystemErrorText().toStdString();
            EXPECT_EQ(Tree(folder), inside);
            EXPECT_EQ(Tree(outside), outsideBefore);
        }
}

} // namespace

// On a mount that follows no links (nosymfollow), where the system refuses every link (ELOOP).
TEST(AtomicFile, NoWriterFollowsALinkOnAMountThatFollowsNone)
{
    const QString mount = Dir("nosymfollow");
    InChildChecked([&] {
        if (const QString why = EnterOwnNamespaces(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        if (::mount("nosymfollow", QFile::encodeName(mount).constData(), "tmpfs", MS_NOSYMFOLLOW, "mode=0755") != 0)
            GTEST_SKIP() << "no mount that follows no links: " << std::strerror(errno);
        if (::geteuid() != 0) {
            ASSERT_TRUE(DropRights()) << std::strerror(errno);
        }
        int n = 0;
        CheckRefusedLinks([&] { return Dir(QStringLiteral("nosymfollow/w%1").arg(++n)); }, ELOOP, 0, true);
    });
}

// Another user's link in a folder that anyone may write and only its owners empty (as the system's
// temporary folder), where the system protects such links (fs.protected_symlinks: EACCES, for root
// too). The system protects the last link of a path only: one on the way it follows.
TEST(AtomicFile, NoWriterFollowsAnotherUsersLinkInAFolderThatAnyoneMayWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving links to other users and the system's settings need root";
    const SystemSetting protect("/proc/sys/fs/protected_symlinks", "1");
    if (!protect.Set())
        GTEST_SKIP() << protect.Why();
    int n = 0;
    CheckRefusedLinks(
        [&] {
            const QString folder = Dir(QStringLiteral("sticky%1").arg(++n));
            ::chmod(QFile::encodeName(folder).constData(), 01777);
            return folder;
        },
        EACCES, 1001, false);
}

namespace {

// The folder a step hook looks at, and the entries it found there that others may read although
// they are no copy of the file's identity.
QString g_watched;
QStringList g_exposed;

void NoteExposedCopies(WriterStep)
{
    struct stat file {};
    ::stat(QFile::encodeName(g_watched + "/main.t").constData(), &file);
    for (const QString& name : Entries(g_watched)) {
        struct stat st {};
        if (name == "main.t" || ::lstat(QFile::encodeName(g_watched + "/" + name).constData(), &st) != 0)
            continue;
        const bool fileIdentity = st.st_uid == file.st_uid && st.st_gid == file.st_gid && st.st_mode == file.st_mode;
        if ((st.st_mode & 077) != 0 && !fileIdentity)
            g_exposed << QStringLiteral("%1 %2").arg(name).arg(st.st_mode & 07777, 0, 8);
    }
}

} // namespace

// A member of the group saving another user's file (0660) on a disk with room for the copy of the
// new content but not for the file grown to it: the save says ENOSPC, the file holds its old content
// whole, nothing else is left, and at no step of the save could others read a copy of the content.
TEST(AtomicFile, AFullDiskLeavesTheOldContentWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to other users and mounting need root";
    QString why;
    if (!quvtest::EnterOwnMountNamespace(&why))
        GTEST_SKIP() << why.toStdString();
    LetOthersThrough();
    const QByteArray old(4096, 'o');
    const QByteArray now(600 * 1024, 'n');
    int n = 0;
    for (const Writer& writer : {kSave, kRewrite}) {
        SCOPED_TRACE(writer.name);
        const QString dir = Dir(QStringLiteral("full%1").arg(++n));
        ASSERT_EQ(::mount("full", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=1m,mode=0775,uid=1001,gid=1002"), 0)
            << std::strerror(errno);
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH); });
        const QString file = dir + "/main.t";
        WriteFileBytes(file, old.toStdString());
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 1001, 1002), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0660), 0);
        const Identity before = IdentityOf(file);
        g_watched = dir;
        g_exposed.clear();
        SetWriterStepHookForTest(NoteExposedCopies);
        WriteResult result;
        quvtest::RunAsUser(1003, 1003, {1002}, [&] { result = writer.write(file, now); });
        SetWriterStepHookForTest(nullptr);
        EXPECT_EQ(result, ENOSPC) << result.SystemErrorText().toStdString();
        EXPECT_TRUE(QByteArray::fromStdString(ReadFileBytes(file)) == old) << "the file holds " << QFileInfo(file).size() << " bytes";
        EXPECT_EQ(IdentityOf(file), before);
        EXPECT_EQ(Entries(dir), QStringList{"main.t"});
        EXPECT_EQ(g_exposed, QStringList{});
    }
}

namespace {

struct CutShortCase {
    const char* name;
    unsigned owner, group, folderOwner, folderMode, saver; // saver 0: root
    bool secondName;
    bool privateCopy; // the copy is in the saver's private folder
};

// A save and a rewrite by the case's saver into its file, cut short once the file began to change
// (in a process of its own, which may then write no file past its first byte): the new content is
// whole in a copy that is the saver's alone, which the result names: beside the file, or in the
// saver's private folder, whatever the system's temporary folder allows (here, nothing).
void CheckWritesCutShort(const CutShortCase& c)
{
    const QByteArray now(64 * 1024, 'n');
    int n = 0;
    for (const Writer& writer : {kSave, kRewrite}) {
        SCOPED_TRACE(std::string(c.name) + ", " + writer.name);
        const QString dir = Dir(QStringLiteral("cut%1-%2").arg(c.saver).arg(++n) + (c.privateCopy ? "p" : "") + (c.secondName ? "s" : ""));
        const QString file = dir + "/main.t";
        WriteFileBytes(file, "old");
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0664), 0);
        QStringList names{"main.t"};
        if (c.secondName) {
            ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir + "/other.t").constData()), 0);
            names << "other.t";
        }
        ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), c.folderOwner, c.group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), c.folderMode), 0);
        const auto reopen = qScopeGuard([&] { ::chmod(QFile::encodeName(dir).constData(), 0775); });
        // The saver's home, where its private folder is made.
        const QString home = Dir(QFileInfo(dir).fileName() + "-home");
        const unsigned saversGroup = c.saver == OrdinaryUid() ? OrdinaryGid() : c.saver;
        ASSERT_EQ(::chown(QFile::encodeName(home).constData(), c.saver, saversGroup), 0);
        const QString own = home + "/.cache/quv";
        const auto [status, said] = InChild([&] {
            qputenv("XDG_CACHE_HOME", QFile::encodeName(home + "/.cache"));
            qputenv("TMPDIR", "/");
            if (c.saver && ::geteuid() == 0 && !BecomeUser(c.saver, saversGroup, {c.saver, c.group}))
                return QByteArray("cannot become the user");
            const quvtest::CutShortWritesIntoFiles cut;
            const WriteResult result = Is(writer, kSave) ? WriteFileAtomically(file, now) : RewriteFileAtomically(file, now);
            return QByteArray::number(result.error()) + '\n' + QFile::encodeName(result.KeptCopy());
        });
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const QList<QByteArray> lines = said.split('\n');
        ASSERT_EQ(lines.size(), 2) << said.toStdString();
        EXPECT_EQ(lines[0].toInt(), EFBIG) << said.toStdString();
        const QString copy = QFile::decodeName(lines[1]);
        ASSERT_FALSE(copy.isEmpty()) << "the failure names the copy";
        EXPECT_EQ(QFileInfo(copy).absolutePath(), c.privateCopy ? own : dir);
        EXPECT_TRUE(IsWriterTempName(QFileInfo(copy).fileName())) << copy.toStdString();
        EXPECT_TRUE(QByteArray::fromStdString(ReadFileBytes(copy)) == now);
        const Identity kept = IdentityOf(copy);
        EXPECT_EQ(kept.uid, c.saver);
        EXPECT_EQ(kept.mode, 0600u) << std::oct << kept.mode;
        if (!c.privateCopy)
            names << QFileInfo(copy).fileName();
        names.sort();
        EXPECT_EQ(Entries(dir), names);
    }
}

} // namespace

// A write into the file itself cut short keeps the new content whole in a copy: its owner's write
// into a file with a second name (the copy beside it), and into a file in a folder that it may not
// write (the copy in its private folder).
TEST(AtomicFile, AWriteIntoTheFileCutShortKeepsTheNewContentInACopy)
{
    LetOthersThrough();
    const unsigned user = OrdinaryUid();
    const unsigned group = OrdinaryGid();
    CheckWritesCutShort({"the owner saves a file with a second name", user, group, user, 0775, user, true, false});
    CheckWritesCutShort({"the owner saves a file in a folder that it may not write", user, group, user, 0555, user, false, true});
}

// The same for another user's write: a member of the group saving another user's file, root saving
// a file with a second name (the copy beside it).
TEST(AtomicFile, AnotherUsersWriteIntoTheFileCutShortKeepsTheNewContentInACopy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to other users needs root";
    LetOthersThrough();
    CheckWritesCutShort({"a member of the group saves another user's file", 1001, 1002, 1001, 0775, 1003, false, false});
    CheckWritesCutShort({"root saves a file with a second name", 1001, 1002, 1001, 0775, 0, true, false});
}

// The owner's save keeps the set-user-ID and set-group-ID bits of the file (the system takes them
// at the owner's first write into it; they come back after the last), also where the bytes go into
// the file itself (a file with a second name).
TEST(AtomicFile, AnOwnersWriteKeepsTheSetIdBits)
{
    int n = 0;
    for (const unsigned mode : {04750u, 02750u, 06750u})
        for (const bool secondName : {false, true})
            for (const Writer& writer : {kSave, kRewrite}) {
                SCOPED_TRACE(QStringLiteral("%1%2, %3").arg(mode, 0, 8).arg(secondName ? " with a second name" : "").arg(writer.name).toStdString());
                const QString dir = OrdinaryUsersDir(QStringLiteral("setid%1").arg(++n));
                const QString file = dir + "/tool";
                WriteFileBytes(file, "old");
                if (secondName) {
                    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir + "/other").constData()), 0);
                }
                ASSERT_EQ(::chown(QFile::encodeName(file).constData(), OrdinaryUid(), OrdinaryGid()), 0);
                ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
                AsOrdinaryUser(OrdinaryUsersDir(QStringLiteral("setid%1-home").arg(n)), [&] {
                    const WriteResult result = writer.write(file, "new");
                    EXPECT_EQ(result, 0) << result.SystemErrorText().toStdString();
                });
                EXPECT_EQ(ReadFileBytes(file), "new");
                EXPECT_EQ(Mode(file), mode) << std::oct << Mode(file);
            }
}

// Every name that the system takes can be made, written over and rewritten (its temporary file's
// name has one short length whatever the file's): 82 Chinese characters and ".lua" (250 bytes), 255
// letters.
TEST(AtomicFile, EveryNameTheSystemTakesCanBeWritten)
{
    const QString names[] = {QString(82, QChar(0x4E2D)) + ".lua", QString(255, QLatin1Char('a'))};
    int n = 0;
    for (const QString& name : names)
        for (const Writer& writer : {kCreate, kSave, kRewrite, kCopy}) {
            SCOPED_TRACE(std::string(writer.name) + ", " + std::to_string(QFile::encodeName(name).size()) + " bytes");
            const QString dir = Dir(QStringLiteral("long%1").arg(++n));
            if (!Is(writer, kCreate))
                WriteFileBytes(dir + "/" + name, "old");
            const WriteResult result = writer.write(dir + "/" + name, "new");
            EXPECT_EQ(result, 0) << result.SystemErrorText().toStdString();
            EXPECT_EQ(Holds(dir + "/" + name), "new");
            EXPECT_EQ(Entries(dir), QStringList{name});
        }
}

// A file that its user may write in a folder that the user may not write is written all the same,
// into the file itself, from a copy in the user's private folder that goes after: the file keeps its
// place and identity, and nothing else is left in the folder. No new file can be made there: a create
// and the copy writer fail with the system's reason.
TEST(AtomicFile, AFileInAFolderThatMayNotBeWrittenIsWrittenInPlace)
{
    const struct {
        Writer writer;
        const char* name; // written
        int error;
    } cases[] = {
        {kSave, "main.t", 0},
        {kRewrite, "main.t", 0},
        {kCreate, "new.t", EACCES},
        {kCopy, "main.t", EACCES},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer.name);
        const QString dir = OrdinaryUsersDir(QStringLiteral("closed%1").arg(++n));
        const QString home = OrdinaryUsersDir(QStringLiteral("closed%1-home").arg(n));
        const QString file = dir + "/main.t";
        WriteFileBytes(file, "old");
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), OrdinaryUid(), OrdinaryGid()), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
        const auto reopen = qScopeGuard([&] { ::chmod(QFile::encodeName(dir).constData(), 0755); });
        const Identity before = IdentityOf(file);
        const ino_t inode = Inode(file);
        AsOrdinaryUser(home, [&] {
            const WriteResult result = c.writer.write(dir + "/" + c.name, "new");
            EXPECT_EQ(result, c.error) << result.SystemErrorText().toStdString();
            EXPECT_EQ(quvtest::WriterFilesIn(PrivateFolderPath()), QStringList{});
        });
        EXPECT_EQ(ReadFileBytes(file), c.error || std::string(c.name) != "main.t" ? "old" : "new");
        EXPECT_EQ(IdentityOf(file), before);
        EXPECT_EQ(Inode(file), inode);
        EXPECT_EQ(Entries(dir), QStringList{"main.t"});
    }
}

namespace {

// A save and a rewrite by the ordinary user into a file of its own in a folder that it may not
// write, where its private folder cannot hold the copy of the new content, as `prepare` leaves it
// (in the child, with the runner's rights, before the user's; a reason where it cannot). Nothing
// changes: the file holds its old content, nothing is left in its folder nor in the private folder,
// and the result is the system's reason in the private folder, which its text names.
void CheckSavesWithoutAPrivateCopy(const QString& name, const std::function<QString(const QString& home)>& prepare,
                                   int error)
{
    const QByteArray now(600 * 1024, 'n');
    int n = 0;
    for (const Writer& writer : {kSave, kRewrite}) {
        SCOPED_TRACE(writer.name);
        const QString dir = OrdinaryUsersDir(QStringLiteral("%1%2").arg(name).arg(++n));
        const QString home = OrdinaryUsersDir(QStringLiteral("%1%2-home").arg(name).arg(n));
        const QString file = dir + "/main.t";
        WriteFileBytes(file, "old");
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), OrdinaryUid(), OrdinaryGid()), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
        const auto reopen = qScopeGuard([&] { ::chmod(QFile::encodeName(dir).constData(), 0755); });
        AsOrdinaryUser(
            home,
            [&] {
                const WriteResult result = Is(writer, kSave) ? WriteFileAtomically(file, now) : RewriteFileAtomically(file, now);
                EXPECT_EQ(result, kInPrivateFolder | error) << result.SystemErrorText().toStdString();
                EXPECT_TRUE(result.SystemErrorText().contains(PrivateFolderPath())) << result.SystemErrorText().toStdString();
                EXPECT_TRUE(result.SystemErrorText().contains(SystemErrorText(error))) << result.SystemErrorText().toStdString();
                EXPECT_EQ(result.KeptCopy(), QString());
                EXPECT_EQ(quvtest::WriterFilesIn(PrivateFolderPath()), QStringList{});
            },
            [&] { return prepare(home); });
        EXPECT_EQ(ReadFileBytes(file), "old");
        EXPECT_EQ(Entries(dir), QStringList{"main.t"});
    }
}

} // namespace

// Where the user's private folder cannot hold the copy of a write into a file whose folder is closed
// (no room left in it, no folder of the user's at its name, a cache folder that others may change),
// the save changes nothing and says why, naming the private folder.
TEST(AtomicFile, WhereThePrivateFolderCannotHoldTheCopyASaveChangesNothingAndSaysWhere)
{
    const struct {
        const char* name;
        std::function<QString(const QString& home)> prepare;
        int error;
    } cases[] = {
        {"full",
         [](const QString& home) {
             const QString folder = home + "/.cache/quv";
             QDir().mkpath(folder);
             if (const QString why = EnterOwnNamespaces(); !why.isEmpty())
                 return why;
             const QByteArray options = "size=16k,mode=0700,uid=" + QByteArray::number(OrdinaryUid()) + ",gid=" + QByteArray::number(OrdinaryGid());
             if (::mount("full", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0)
                 return QStringLiteral("no small file system: ") + SystemErrorText(errno);
             return QString();
         },
         ENOSPC},
        {"a link in its place",
         [](const QString& home) {
             QDir().mkpath(home + "/elsewhere");
             QDir().mkpath(home + "/.cache");
             QFile::link(home + "/elsewhere", home + "/.cache/quv");
             return QString();
         },
         ENOTDIR},
        {"a cache folder that others may change",
         [](const QString& home) {
             QDir().mkpath(home + "/.cache");
             ::chmod(QFile::encodeName(home + "/.cache").constData(), 0777);
             return QString();
         },
         EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckSavesWithoutAPrivateCopy(QString::fromUtf8(c.name).replace(' ', '-'), c.prepare, c.error);
    }
}

// Another user who made the user's private folder first (where its cache folder lets others in)
// cannot have the copy: the save changes nothing and names the folder.
TEST(AtomicFile, APrivateFolderThatAnotherUserMadeFirstIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root";
    CheckSavesWithoutAPrivateCopy(
        "taken",
        [](const QString& home) {
            const QString folder = home + "/.cache/quv";
            QDir().mkpath(folder);
            ::chmod(QFile::encodeName(folder).constData(), 0777);
            ::chown(QFile::encodeName(folder).constData(), 1001, 1001);
            return QString();
        },
        EACCES);
}

namespace {

// A file main.t with a second name other.t in a fresh folder, both the owner's and the group's to
// write (given to them where the tests run as root).
QString FileWithASecondName(const QString& name, unsigned owner, unsigned group)
{
    const QString dir = Dir(name);
    const QString file = dir + "/main.t";
    WriteFileBytes(file, "old");
    EXPECT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir + "/other.t").constData()), 0);
    for (const QString& path : {dir, file})
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), owner, group), 0) << std::strerror(errno);
    ::chmod(QFile::encodeName(dir).constData(), 0775);
    ::chmod(QFile::encodeName(file).constData(), 0664);
    return dir;
}

// Both names show the new content, and the file is the same as before, with its identity.
void ExpectBothNamesShowTheWrite(const QString& dir, const Identity& before, ino_t inode)
{
    EXPECT_EQ(ReadFileBytes(dir + "/main.t"), "new");
    EXPECT_EQ(ReadFileBytes(dir + "/other.t"), "new");
    EXPECT_EQ(Inode(dir + "/main.t"), inode);
    EXPECT_EQ(IdentityOf(dir + "/main.t"), before);
    EXPECT_EQ(Entries(dir), (QStringList{"main.t", "other.t"}));
}

} // namespace

// A file with a second name is written in place, so that both names show the new content: its
// owner's write.
TEST(AtomicFile, AFileWithASecondNameShowsItsOwnersWriteUnderBothNames)
{
    LetOthersThrough();
    int n = 0;
    for (const Writer& writer : {kSave, kRewrite}) {
        SCOPED_TRACE(writer.name);
        const QString dir = FileWithASecondName(QStringLiteral("owners%1").arg(++n), OrdinaryUid(), OrdinaryGid());
        const Identity before = IdentityOf(dir + "/main.t");
        const ino_t inode = Inode(dir + "/main.t");
        AsOrdinaryUser(OrdinaryUsersDir(QStringLiteral("owners%1-home").arg(n)), [&] {
            const WriteResult result = writer.write(dir + "/main.t", "new");
            EXPECT_EQ(result, 0) << result.SystemErrorText().toStdString();
        });
        ExpectBothNamesShowTheWrite(dir, before, inode);
    }
}

// The same whoever else writes it: root, a member of its group.
TEST(AtomicFile, AFileWithASecondNameShowsTheWriteUnderBothNames)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "writing as another user needs root";
    LetOthersThrough();
    int n = 0;
    for (const unsigned saver : {0u, 1003u})
        for (const Writer& writer : {kSave, kRewrite}) {
            SCOPED_TRACE(std::to_string(saver) + ", " + writer.name);
            const QString dir = FileWithASecondName(QStringLiteral("names%1").arg(++n), 1001, 1002);
            const Identity before = IdentityOf(dir + "/main.t");
            const ino_t inode = Inode(dir + "/main.t");
            WriteResult result(-1);
            if (saver)
                quvtest::RunAsUser(saver, saver, {1002}, [&] { result = writer.write(dir + "/main.t", "new"); });
            else
                result = writer.write(dir + "/main.t", "new");
            EXPECT_EQ(result, 0) << result.SystemErrorText().toStdString();
            ExpectBothNamesShowTheWrite(dir, before, inode);
        }
}

// A file with a second name, which is written into, removed under that name between the write's
// start and its end: a save and a create make it anew as what they make of a new file (0666 less
// the umask, never the 0600 of the writer's copy), and the other name keeps the old content; a
// rewrite stops where it finds the file gone and places nothing after, so a file of the name that
// another program makes right then stays as it is.
TEST(AtomicFile, AFileWrittenIntoThatIsRemovedMeanwhile)
{
    const struct {
        const char* name;
        WriteResult (AtomicFile::*commit)(QByteArrayView);
        int error;
        const char* after;
        unsigned mode;
    } cases[] = {
        {"save", &AtomicFile::Commit, 0, "new", 0644},
        {"create", &AtomicFile::CommitNew, 0, "new", 0644},
        {"rewrite", &AtomicFile::CommitExisting, ENOENT, "another program's", 0644},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = Dir(QStringLiteral("removed%1").arg(++n));
        const QString file = dir + "/main.t";
        WriteFileBytes(file, "old");
        ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir + "/other.t").constData()), 0);
        AtomicFile writer(file);
        ASSERT_EQ(writer.Open(), 0);
        ASSERT_TRUE(QFile::remove(file));
        WriteResult result(-1);
        if (c.commit == &AtomicFile::CommitExisting) {
            const AFileAppearsOnceNothingIsFound appears(file);
            result = (writer.*c.commit)("new");
            EXPECT_EQ(appears.Times(), 1) << "another program made the file once the rewrite found it gone";
        } else {
            result = (writer.*c.commit)("new");
        }
        EXPECT_EQ(result, c.error) << result.SystemErrorText().toStdString();
        EXPECT_EQ(Holds(file), c.after);
        EXPECT_EQ(Mode(file), c.mode) << std::oct << Mode(file);
        EXPECT_EQ(Holds(dir + "/other.t"), "old");
        EXPECT_EQ(Entries(dir), (QStringList{"main.t", "other.t"}));
    }
}

// A member of the group writing another user's file writes into the file itself. Where the file is
// removed meanwhile (between the write's start and its end), a save makes it anew, as a new file of
// the member's, and a rewrite does not; a create never writes into the file that stands.
TEST(AtomicFile, AMemberOfTheGroupWritesIntoAnotherUsersFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "writing as another user needs root";
    LetOthersThrough();
    const struct {
        const char* name;
        WriteResult (AtomicFile::*commit)(QByteArrayView);
        bool removed; // the file goes after Open
        int error;
        const char* after;
        Identity identity; // of what stands after
    } cases[] = {
        {"save", &AtomicFile::Commit, false, 0, "new", {1001, 1002, 0664, {}, {}}},
        {"save of a file removed meanwhile", &AtomicFile::Commit, true, 0, "new", {1003, 1003, 0644, {}, {}}},
        {"rewrite of a file removed meanwhile", &AtomicFile::CommitExisting, true, ENOENT, "nothing", {}},
        {"create where the file stands", &AtomicFile::CommitNew, false, EEXIST, "old", {1001, 1002, 0664, {}, {}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = Dir(QStringLiteral("member%1").arg(++n));
        const QString file = dir + "/main.t";
        WriteFileBytes(file, "old");
        for (const QString& path : {dir, file})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 1001, 1002), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0775), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0664), 0);
        WriteResult result(-1);
        quvtest::RunAsUser(1003, 1003, {1002}, [&] {
            AtomicFile writer(file);
            if ((result = writer.Open()) != 0)
                return;
            if (c.removed)
                QFile::remove(file);
            result = (writer.*c.commit)("new");
        });
        EXPECT_EQ(result, c.error) << result.SystemErrorText().toStdString();
        EXPECT_EQ(Holds(file), c.after);
        EXPECT_EQ(IdentityOf(file), c.identity);
        EXPECT_EQ(Entries(dir), std::string(c.after) == "nothing" ? QStringList{} : QStringList{"main.t"});
    }
}

namespace {

// The flushes of folders that a write made, each as the folder, what the write's target held then,
// and what each of the writer's files in the folder held then.
using Flush = std::tuple<QString, QByteArray, QList<QByteArray>>;
QString g_flushTarget;
std::vector<Flush> g_flushes;

void NoteFlush(const QByteArray& folder)
{
    const QString name = QFile::decodeName(folder);
    QList<QByteArray> writerFiles;
    for (const QString& file : quvtest::WriterFilesIn(name))
        writerFiles << Holds(file);
    g_flushes.emplace_back(name, Holds(g_flushTarget), writerFiles);
}

// Notes the flushes of folders while the object lives.
class FlushesNoted {
public:
    explicit FlushesNoted(const QString& target)
    {
        g_flushTarget = target;
        g_flushes.clear();
        SetFolderFlushHookForTest(NoteFlush);
    }
    ~FlushesNoted() { SetFolderFlushHookForTest(nullptr); }
    FlushesNoted(const FlushesNoted&) = delete;
    FlushesNoted& operator=(const FlushesNoted&) = delete;
};

} // namespace

// A write that is to reach the disk flushes the target's folder once the new file has the target's
// name and the temporary name is gone, before it reports done, so that a power cut brings back
// neither the old file nor none; it flushes no other folder, and a scratch file's write flushes none.
// For every writer that makes a new file, also where the file system lacks links, unnamed files and
// swaps.
TEST(AtomicFile, TheFolderIsFlushedAfterTheNewFileTakesTheName)
{
    using Commit = WriteResult (AtomicFile::*)(QByteArrayView);
    const struct {
        const char* name;
        const char* before;
        Commit commit;
        bool replacing = false;
    } writers[] = {
        {"save of a new file", nullptr, &AtomicFile::Commit},
        {"save over a file", "old", &AtomicFile::Commit},
        {"rewrite", "old", &AtomicFile::CommitExisting},
        {"create", nullptr, &AtomicFile::CommitNew},
        {"copy over a file", "old", &AtomicFile::Commit, true},
    };
    int n = 0;
    for (const unsigned lacks : {0u, unsigned(fslacks::kAll)})
        for (const Durability durability : {Durability::Disk, Durability::Cache})
            for (const auto& w : writers) {
                SCOPED_TRACE(std::string(w.name) + (durability == Durability::Disk ? ", to the disk" : ", a scratch file")
                             + (lacks ? ", without links or swaps" : ""));
                SetFileSystemLacksForTest(lacks);
                const QString path = Dir(QStringLiteral("flush%1").arg(++n)) + "/file.t";
                if (w.before)
                    WriteFileBytes(path, w.before);
                WriteResult result(-1);
                std::vector<Flush> flushes;
                {
                    const FlushesNoted noted(path);
                    AtomicFile file(path, durability);
                    result = w.replacing ? file.OpenReplacing(0644) : file.Open();
                    if (result == 0)
                        result = (file.*w.commit)("new");
                    flushes = g_flushes;
                }
                SetFileSystemLacksForTest(0);
                EXPECT_EQ(result, 0) << result.SystemErrorText().toStdString();
                EXPECT_EQ(Holds(path), "new");
                if (durability == Durability::Disk) {
                    EXPECT_EQ(flushes, (std::vector<Flush>{{QFileInfo(path).canonicalPath(), "new", {}}}));
                } else {
                    EXPECT_EQ(flushes, std::vector<Flush>{});
                }
            }
}

// A write into the file itself flushes the folder of its copy once the copy has its name, before the
// file changes, so that a write cut short by a power cut still leaves the new content whole under
// that name: beside a file with a second name, in the private folder for a file in a closed folder.
TEST(AtomicFile, TheCopysFolderIsFlushedBeforeTheFileChanges)
{
    LetOthersThrough();
    int n = 0;
    for (const bool closedFolder : {false, true}) {
        SCOPED_TRACE(closedFolder ? "a file in a closed folder" : "a file with a second name");
        const QString dir = OrdinaryUsersDir(QStringLiteral("copyflush%1").arg(++n));
        const QString file = dir + "/main.t";
        WriteFileBytes(file, "old");
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), OrdinaryUid(), OrdinaryGid()), 0);
        if (closedFolder) {
            ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
        } else {
            ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir + "/other.t").constData()), 0);
        }
        const auto reopen = qScopeGuard([&] { ::chmod(QFile::encodeName(dir).constData(), 0755); });
        AsOrdinaryUser(OrdinaryUsersDir(QStringLiteral("copyflush%1-home").arg(n)), [&] {
            std::vector<Flush> flushes;
            WriteResult result(-1);
            {
                const FlushesNoted noted(file);
                result = WriteFileAtomically(file, "new");
                flushes = g_flushes;
            }
            EXPECT_EQ(result, 0) << result.SystemErrorText().toStdString();
            const QString copies = closedFolder ? PrivateFolderPath() : QFileInfo(dir).canonicalFilePath();
            EXPECT_EQ(flushes, (std::vector<Flush>{{copies, "old", {"new"}}}));
        });
        EXPECT_EQ(Holds(file), "new");
    }
}

namespace {

// The bytes as runs of one byte each ("3000 x 's', 126976 x 0x00, ..."), for a message.
std::string Runs(const QByteArray& bytes)
{
    std::string said;
    for (qsizetype at = 0, runs = 0; at < bytes.size() && runs < 8; ++runs) {
        qsizetype end = at;
        while (end < bytes.size() && bytes[end] == bytes[at])
            ++end;
        said += (said.empty() ? "" : ", ") + std::to_string(end - at) + " x 0x" + QByteArray(1, bytes[at]).toHex().toStdString();
        at = end;
    }
    return said.empty() ? "nothing" : said;
}

class Saver;

// The saver that the saver served on this thread (or in this process) starts once its own save
// began to change the file, and whether it did.
thread_local Saver* t_partner = nullptr;
thread_local bool t_partnerStarted = false;

void StartThePartnerOnceTheFileChanges(WriterStep step);

// A saver that saves its content into the file each time it is told to, in a thread or a process of
// its own, until it goes; with a partner, it tells the partner to save once its own save began to
// write into the file. Done says how the save went: 0 or the errno value, and whether the partner
// was told.
class Saver {
public:
    Saver(bool process, const QString& file, const QByteArray& content, Saver* partner = nullptr)
        : file_(file), content_(content), partner_(partner)
    {
        if (::pipe2(go_, O_CLOEXEC) != 0 || ::pipe2(done_, O_CLOEXEC) != 0)
            return;
        if (!process) {
            thread_ = std::thread([this] { Serve(); });
            return;
        }
        const pid_t parent = ::getpid();
        child_ = ::fork();
        if (child_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() == parent)
                Serve();
            ::_exit(0);
        }
    }
    ~Saver()
    {
        Say("q");
        if (thread_.joinable())
            thread_.join();
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
        for (const int fd : {go_[0], go_[1], done_[0], done_[1]})
            if (fd >= 0)
                ::close(fd);
    }
    Saver(const Saver&) = delete;
    Saver& operator=(const Saver&) = delete;

    void Go() { Say("g"); }
    int Done(bool* partnerStarted = nullptr)
    {
        int said[2] = {-1, 0};
        if (::read(done_[0], said, sizeof said) != sizeof said)
            return -1;
        if (partnerStarted)
            *partnerStarted = said[1] != 0;
        return said[0];
    }

private:
    void Say(const char* order)
    {
        if (::write(go_[1], order, 1) != 1)
            ADD_FAILURE() << "the saver cannot be told: " << std::strerror(errno);
    }
    void Serve()
    {
        t_partner = partner_;
        SetWriterStepHookForTest(StartThePartnerOnceTheFileChanges);
        char order = 0;
        while (::read(go_[0], &order, 1) == 1 && order == 'g') {
            t_partnerStarted = false;
            const int said[2] = {WriteFileAtomically(file_, content_, Durability::Cache).error(), t_partnerStarted};
            if (::write(done_[1], said, sizeof said) != sizeof said)
                break;
        }
    }

    QString file_;
    QByteArray content_;
    Saver* partner_;
    int go_[2] = {-1, -1};
    int done_[2] = {-1, -1};
    std::thread thread_;
    pid_t child_ = -1;
};

void StartThePartnerOnceTheFileChanges(WriterStep step)
{
    if (step != WriterStep::RoomTaken || !t_partner || t_partnerStarted)
        return;
    t_partnerStarted = true;
    t_partner->Go();
}

} // namespace

// Two saves into one file that is written into (a file with a second name, a file in a closed
// folder), the second made while the first writes into the file, by two threads and by two
// processes of the user, 200 times: each time both say done, and the file holds one save's content
// whole.
TEST(AtomicFile, TwoSavesIntoOneFileAtOnceLeaveOneOfThemWhole)
{
    const QByteArray longer(4 << 20, 'l');
    const QByteArray shorter(3000, 's');
    LetOthersThrough();
    int n = 0;
    for (const bool closedFolder : {false, true})
        for (const bool processes : {false, true}) {
            SCOPED_TRACE(std::string(closedFolder ? "a file in a closed folder" : "a file with a second name")
                         + (processes ? ", two processes" : ", two threads"));
            const QString dir = OrdinaryUsersDir(QStringLiteral("race%1").arg(++n));
            const QString file = dir + "/main.t";
            WriteFileBytes(file, "old");
            ASSERT_EQ(::chown(QFile::encodeName(file).constData(), OrdinaryUid(), OrdinaryGid()), 0);
            QStringList names{"main.t"};
            if (closedFolder) {
                ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
            } else {
                ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir + "/other.t").constData()), 0);
                names << "other.t";
            }
            const auto reopen = qScopeGuard([&] { ::chmod(QFile::encodeName(dir).constData(), 0755); });
            AsOrdinaryUser(OrdinaryUsersDir(QStringLiteral("race%1-home").arg(n)), [&] {
                Saver second(processes, file, shorter);
                Saver first(processes, file, longer, &second);
                for (int round = 0; round < 200; ++round) {
                    first.Go();
                    bool started = false;
                    const int result = first.Done(&started);
                    ASSERT_EQ(result, 0) << "round " << round << ": " << SystemErrorText(result).toStdString();
                    ASSERT_TRUE(started) << "round " << round << ": the first save wrote into the file";
                    const int secondResult = second.Done();
                    ASSERT_EQ(secondResult, 0) << "round " << round << ": " << SystemErrorText(secondResult).toStdString();
                    const QByteArray held = QByteArray::fromStdString(ReadFileBytes(file));
                    ASSERT_TRUE(held == longer || held == shorter) << "round " << round << ": the file holds " << Runs(held);
                }
                EXPECT_EQ(quvtest::WriterFilesIn(PrivateFolderPath()), QStringList{});
            });
            EXPECT_EQ(Entries(dir), names);
        }
}

namespace {

// Makes the system refuse the calling process (a child: one thread) and the processes it starts to
// change a file's mode to any of `modes` (EPERM), as a file system that keeps its modes does. Where
// that is not allowed, the reason.
QString RefuseModes(std::initializer_list<unsigned> modes)
{
    // A mode's test jumps to the refusal at the end, past the tests after it and the allowance.
    const auto count = static_cast<unsigned char>(modes.size());
    std::vector<sock_filter> filter{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmod, 0, static_cast<unsigned char>(count + 1)),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])), // its low half on this machine
    };
    unsigned char after = count;
    for (const unsigned mode : modes)
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, mode, after--, 0));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return QStringLiteral("no system call filter: ") + SystemErrorText(errno);
    return QString();
}

} // namespace

// Where the new file cannot take the file's identity whole (the system keeps it from the file's
// set-user-ID bit) after it took part of it (an ACL that lets another user read and write), the
// bytes would go into the file itself from that copy; where the system then keeps the copy from
// being the writer's alone again, the save fails with the reason and changes nothing: no copy that
// others may read ever gets a name.
TEST(AtomicFile, ACopyThatCannotBeMadeTheWritersAloneFailsTheSave)
{
    const QString dir = Dir("keptmode");
    const QString file = dir + "/main.t";
    WriteFileBytes(file, "old");
    const QByteArray acl = AclWithUser(0664, 1001);
    if (::setxattr(QFile::encodeName(file).constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) != 0)
        GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 04664), 0);
    const Identity before = IdentityOf(file);
    ASSERT_EQ(before.mode, 04664u) << std::oct << before.mode;
    InChildChecked([&] {
        if (const QString why = RefuseModes({04664, 0600}); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const int probe = ::open(QFile::encodeName(Dir("keptmode-probe") + "/probe").constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        ASSERT_GE(probe, 0) << std::strerror(errno);
        const bool refused = ::fchmod(probe, 0600) != 0;
        ::close(probe);
        ASSERT_TRUE(refused) << "the filter refuses the mode";
        const WriteResult result = WriteFileAtomically(file, "new");
        EXPECT_EQ(result, EPERM) << result.SystemErrorText().toStdString();
    });
    EXPECT_EQ(Holds(file), "old");
    EXPECT_EQ(IdentityOf(file), before);
    EXPECT_EQ(Entries(dir), QStringList{"main.t"});
}

// Whether the file may be written is asked for the user that writes it (the effective one), not the
// one that started the program: a file whose mode gives its owner no write permission, which the
// writer may write by its rights (root's, or those of a user namespace of its own), is written.
TEST(AtomicFile, WhetherAFileMayBeWrittenIsAskedForTheUserThatWritesIt)
{
    const QString dir = Dir("effective");
    const QString file = dir + "/main.t";
    WriteFileBytes(file, "old");
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), OrdinaryUid(), OrdinaryGid()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0060), 0);
    InChildChecked([&] {
        if (::geteuid() == 0) {
            // The file's owner starts the program; it writes as root.
            ASSERT_EQ(::setresuid(OrdinaryUid(), 0, 0), 0) << std::strerror(errno);
        } else if (const QString why = EnterOwnNamespaces(); !why.isEmpty()) {
            GTEST_SKIP() << why.toStdString();
        }
        ASSERT_NE(::access(QFile::encodeName(file).constData(), W_OK), 0) << "the user that started it may not write it";
        const WriteResult result = WriteFileAtomically(file, "new");
        EXPECT_EQ(result, 0) << result.SystemErrorText().toStdString();
        EXPECT_EQ(Holds(file), "new");
    });
    EXPECT_EQ(IdentityOf(file), (Identity{OrdinaryUid(), OrdinaryGid(), 0060, {}, {}}));
}

// The copy writer gives the copy what a new file of the mode gets (less the umask, 022 in the
// tests), never a set-user-ID or set-group-ID bit of the file copied.
TEST(AtomicFile, ACopyGetsTheModeOfANewFileWithoutSetIdBits)
{
    const QString dir = Dir("copymode");
    const struct {
        unsigned given, mode;
    } cases[] = {{06755, 0755}, {02775, 0755}, {0777, 0755}, {0600, 0600}};
    for (const auto& c : cases) {
        const QString path = dir + QStringLiteral("/%1").arg(c.given, 0, 8);
        AtomicFile file(path);
        ASSERT_EQ(file.OpenReplacing(c.given), 0);
        ASSERT_EQ(file.Commit("new"), 0);
        EXPECT_EQ(Mode(path), c.mode) << std::oct << c.given;
    }
}

namespace {

std::vector<WriterStep> g_steps;
size_t g_killAt = 0; // the step at which the process is killed, counted from 1; 0: none

void CountOrKill(WriterStep step)
{
    g_steps.push_back(step);
    if (g_steps.size() == g_killAt)
        ::raise(SIGKILL);
}

const char* StepName(WriterStep step)
{
    switch (step) {
    case WriterStep::NothingFound: return "nothing found";
    case WriterStep::TempMade: return "temporary file made";
    case WriterStep::ContentWritten: return "content written";
    case WriterStep::TempNamed: return "temporary file named";
    case WriterStep::RoomTaken: return "room taken";
    case WriterStep::FileWritten: return "file written";
    case WriterStep::Placing: return "placing";
    case WriterStep::Placed: return "placed";
    case WriterStep::FolderFlushed: return "folder flushed";
    }
    return "?";
}

// The writer's files in the folder that hold exactly these bytes.
QStringList CopiesHolding(const QString& folder, const QByteArray& bytes)
{
    QStringList found;
    for (const QString& file : quvtest::WriterFilesIn(folder))
        if (Holds(file) == bytes)
            found << file;
    return found;
}

// Each write killed at each of its steps in turn (in a child process, in a fresh folder each time):
// the file holds its old content whole (nothing, for a new file) until the step that gives it the
// new content, and the new content whole from there on; a second name shows the same; nothing else
// stands in the folder but hidden temporary files of the writer's; and once a write into the file
// itself may have begun to change it, a named copy of the writer's holds the new content whole
// (beside the file, or in the user's private folder where the file's folder is closed). The writes
// into a file in a closed folder run as an ordinary user, with a system's temporary folder that may
// not be written; `ordinaryFileSystem` says whether the folder keeps links and permission bits.
void CheckKillsIn(const QString& dir, bool ordinaryFileSystem)
{
    const struct {
        const char* name;
        Writer writer;
        const char* before; // the file's content, or nullptr for none
        bool secondName = false;
        bool closedFolder = false;
    } cases[] = {
        {"save over a file", kSave, "old"},
        {"save of a new file", kSave, nullptr},
        {"rewrite", kRewrite, "old"},
        {"create", kCreate, nullptr},
        {"copy over a file", kCopy, "old"},
        {"save into a file with a second name", kSave, "old", true},
        {"save into a file in a closed folder", kSave, "old", false, true},
        {"rewrite of a file in a closed folder", kRewrite, "old", false, true},
    };
    LetOthersThrough();
    int n = 0;
    for (const auto& c : cases) {
        if ((c.secondName || c.closedFolder) && !ordinaryFileSystem)
            continue;
        SCOPED_TRACE(c.name);
        const QString base = dir + QStringLiteral("/kill%1").arg(++n);
        const auto prepare = [&](const QString& name) {
            const QString folder = base + "/" + name;
            QDir().mkpath(folder);
            if (c.before)
                WriteFileBytes(folder + "/file.t", c.before);
            if (c.secondName)
                ::link(QFile::encodeName(folder + "/file.t").constData(), QFile::encodeName(folder + "/other.t").constData());
            if (c.closedFolder) {
                if (::geteuid() == 0)
                    ::chown(QFile::encodeName(folder + "/file.t").constData(), OrdinaryUid(), OrdinaryGid());
                ::chmod(QFile::encodeName(folder).constData(), 0555);
            }
            return folder;
        };
        // The write in a child killed at step `at` (0: none), with a home of its own; the steps it saw.
        const auto write = [&](const QString& folder, size_t at) {
            const QString home = c.closedFolder ? OrdinaryUsersDir(QDir(quvtest::TestTempDir()).relativeFilePath(folder) + "-home") : QString();
            const auto [status, said] = InChild([&] {
                if (c.closedFolder) {
                    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + "/.cache"));
                    qputenv("TMPDIR", "/");
                    if (::geteuid() == 0 && !BecomeUser(OrdinaryUid(), OrdinaryGid(), {OrdinaryGid()}))
                        return QByteArray("cannot become the user");
                }
                g_steps.clear();
                g_killAt = at;
                SetWriterStepHookForTest(CountOrKill);
                const WriteResult result = c.writer.write(folder + "/file.t", "new");
                QByteArray steps;
                for (const WriterStep step : g_steps)
                    steps += char('0' + int(step));
                return result == 0 ? steps : "the write failed: " + result.SystemErrorText().toUtf8();
            });
            return std::make_tuple(status, said, home + "/.cache/quv");
        };
        const auto [wholeStatus, steps, wholeHome] = write(prepare("whole"), 0);
        ASSERT_TRUE(WIFEXITED(wholeStatus) && WEXITSTATUS(wholeStatus) == 0 && !steps.contains(' ')) << steps.toStdString();
        bool done = false;
        bool intoFile = false; // the file may hold part of the new content
        for (size_t at = 1; at <= size_t(steps.size()); ++at) {
            const WriterStep step = WriterStep(steps[at - 1] - '0');
            SCOPED_TRACE(std::to_string(at) + ": " + StepName(step));
            const QString folder = prepare(QString::number(at));
            const auto [status, said, privateFolder] = write(folder, at);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << said.toStdString();
            done = done || step == WriterStep::Placed || step == WriterStep::FileWritten;
            intoFile = step == WriterStep::RoomTaken || (intoFile && !done);
            const QByteArray expected = done ? "new" : c.before ? c.before : "nothing";
            EXPECT_EQ(Holds(folder + "/file.t"), expected);
            if (c.secondName) {
                EXPECT_EQ(Holds(folder + "/other.t"), expected);
            }
            for (const QString& entry : Entries(folder)) {
                if (entry != "file.t" && entry != "other.t") {
                    EXPECT_TRUE(IsWriterTempName(entry)) << entry.toStdString();
                }
            }
            if (intoFile) {
                EXPECT_EQ(CopiesHolding(c.closedFolder ? privateFolder : folder, "new").size(), 1)
                    << "a named copy holds the new content whole";
            }
        }
        EXPECT_EQ(steps.contains(char('0' + int(WriterStep::RoomTaken))), c.secondName || c.closedFolder)
            << "a write into the file itself";
    }
}

} // namespace

// A write killed at any step, on the machine's disk.
TEST(AtomicFile, AKilledWriteLeavesOneContentWholeAndOnlyHiddenFiles)
{
    CheckKillsIn(Dir("kills"), true);
}

// The same on an exFAT stick, where the temporary file has a name from its start and a new file
// takes its name by a rename after a look.
TEST(AtomicFile, AKilledWriteOnAnExfatStickLeavesOneContentWholeAndOnlyHiddenFiles)
{
    const QString dir = Dir("exfat-kills");
    ExfatMount stick(dir);
    if (!stick.Mounted())
        GTEST_SKIP() << "no exFAT stick: " << stick.Why().toStdString();
    CheckKillsIn(stick.Folder(), false);
}
