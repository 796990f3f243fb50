#include "QuvTest.h"
#include "platform/AtomicFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <linux/loop.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using quvtest::ReadFileBytes;
using quvtest::TestTempDir;
using quvtest::WriteFileBytes;

namespace {

QString Dir(const QString& name)
{
    const QString d = TestTempDir() + QLatin1Char('/') + name;
    QDir().mkpath(d);
    return d;
}

unsigned Mode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The bytes a file holds, or what stands there instead, without following a link.
QByteArray Holds(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "nothing";
    if (S_ISLNK(st.st_mode))
        return "link to " + QByteArray::fromStdString(quvtest::LinkText(path));
    if (S_ISDIR(st.st_mode))
        return "folder";
    if (S_ISFIFO(st.st_mode))
        return "named pipe";
    if (S_ISSOCK(st.st_mode))
        return "socket";
    if (!S_ISREG(st.st_mode))
        return "device";
    return QByteArray::fromStdString(ReadFileBytes(path));
}

// What a folder holds, folders below it included, without following links: each entry's relative
// path with its content, the text of a link, or "folder".
std::map<QString, QByteArray> Tree(const QString& dir)
{
    std::map<QString, QByteArray> tree;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray& what = tree[QDir(dir).relativeFilePath(path)];
        what = Holds(path);
    }
    return tree;
}

} // namespace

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

    if (::geteuid() != 0) { // root may write anywhere
        ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
        EXPECT_EQ(WriteFileAtomically(dir + "/keep.txt", "new"), EACCES);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(ReadFileBytes(dir + "/keep.txt"), "old");
    }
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
        const int created = WriteFileAtomically(path, "x");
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
        int result = 0;
        {
            std::optional<quvtest::UnlistableFolder> barred;
            if (c.barred)
                barred.emplace(dir + "/" + c.barred);
            result = WriteFileAtomically(dir + "/" + c.path, "new");
        }
        EXPECT_EQ(result, c.error) << SystemErrorText(result).toStdString();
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
        const int result = writer.CommitExisting("new");
        EXPECT_EQ(result, c.error) << SystemErrorText(result).toStdString();
        EXPECT_EQ(Tree(dir), expected);
        if (!c.removed)
            EXPECT_EQ(Mode(file), 0600u);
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
        std::function<int(const QString& path)> write;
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
             if (const int err = file.Open())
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
             if (const int err = file.Open())
                 return err;
             file.Write("n");
             return file.Commit("ew");
         },
         0, "new"},
        {"rewrite", "old", [](const QString& p) { return RewriteFileAtomically(p, "new"); }, 0, "new"},
        {"rewrite of a file removed meanwhile", "old",
         [](const QString& p) {
             AtomicFile file(p);
             if (const int err = file.Open())
                 return err;
             QFile::remove(p);
             return file.CommitExisting("new");
         },
         ENOENT, "nothing"},
        {"copy over a file", "old",
         [](const QString& p) {
             AtomicFile file(p);
             if (const int err = file.OpenReplacing(0600))
                 return err;
             return file.Commit("new");
         },
         0, "new"},
        {"key file where none stands", nullptr,
         [](const QString& p) {
             AtomicFile file(p);
             if (const int err = file.OpenReplacing(0600))
                 return err;
             return file.CommitNew("new");
         },
         0, "new"},
        {"copy over a link", nullptr,
         [](const QString& p) {
             QFile::link(QFileInfo(p).absolutePath() + "/../outside", p);
             AtomicFile file(p);
             if (const int err = file.OpenReplacing(0600))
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
        const int result = c.write(path);
        EXPECT_EQ(result, c.error) << SystemErrorText(result).toStdString();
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

namespace {

struct Identity {
    unsigned uid = 0, gid = 0, mode = 0;
    QByteArray acl, note; // system.posix_acl_access and user.note, empty where there is none
    bool operator==(const Identity& o) const
    {
        return uid == o.uid && gid == o.gid && mode == o.mode && acl == o.acl && note == o.note;
    }
};

std::ostream& operator<<(std::ostream& out, const Identity& id)
{
    return out << id.uid << ":" << id.gid << " " << std::oct << id.mode << std::dec << " acl " << id.acl.toHex().toStdString()
               << " note '" << id.note.toStdString() << "'";
}

QByteArray Attribute(const QByteArray& path, const char* name)
{
    QByteArray value(4096, '\0');
    const ssize_t n = ::getxattr(path.constData(), name, value.data(), static_cast<size_t>(value.size()));
    return n < 0 ? QByteArray() : value.left(n);
}

Identity IdentityOf(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::stat(p.constData(), &st) != 0)
        return {};
    return {st.st_uid, st.st_gid, st.st_mode & 07777u, Attribute(p, "system.posix_acl_access"), Attribute(p, "user.note")};
}

// An access ACL as the system keeps it: the owner, the group and others as in `mode`, and user
// `uid` with read and write.
QByteArray AclWithUser(unsigned mode, unsigned uid)
{
    QByteArray acl;
    const auto put32 = [&](quint32 v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
    const auto entry = [&](quint16 tag, quint16 perm, quint32 id) {
        acl.append(reinterpret_cast<const char*>(&tag), 2);
        acl.append(reinterpret_cast<const char*>(&perm), 2);
        put32(id);
    };
    put32(2); // the format's version
    entry(0x01, (mode >> 6) & 7, ~0u); // owner
    entry(0x02, 6, uid);               // the named user
    entry(0x04, (mode >> 3) & 7, ~0u); // group
    entry(0x10, (mode >> 3) & 7, ~0u); // mask
    entry(0x20, mode & 7, ~0u);        // others
    return acl;
}

// Lets other users pass through the test's folders to the folders below, as through a home folder.
void LetOthersThrough()
{
    for (const QString& folder : {QFileInfo(TestTempDir()).path(), TestTempDir()})
        ::chmod(QFile::encodeName(folder).constData(), 0711);
}

} // namespace

// A write over an existing file leaves it its owner, group, mode, ACL and other extended
// attributes, whoever writes it: root writing another user's file, a member of its group writing
// another user's group-writable file (the new file cannot be given to its owner: the bytes go into
// the file itself), a file with an ACL and an attribute of its own. For the save and the rewrite.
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
    };
    const Case cases[] = {
        {"root writes another user's file", 1000, 1000, 0600, false, 0},
        {"a member of its group writes another user's file", 1001, 1002, 0664, false, 1003},
        {"a file with an ACL and an attribute", 1000, 1000, 0660, true, 0},
        {"a member of its group writes another user's file with an ACL", 1001, 1002, 0664, true, 1003},
    };
    const struct {
        const char* name;
        int (*write)(const QString&, QByteArrayView);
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
            if (c.acl) {
                const QByteArray acl = AclWithUser(c.mode, 1005);
                ASSERT_EQ(::setxattr(path.constData(), "system.posix_acl_access", acl.constData(), acl.size(), 0), 0)
                    << std::strerror(errno);
                ASSERT_EQ(::setxattr(path.constData(), "user.note", "kept", 4, 0), 0) << std::strerror(errno);
            }
            const Identity before = IdentityOf(file);
            int result = -1;
            if (c.saver == 0)
                result = writer.write(file, "new");
            else
                quvtest::RunAsUser(c.saver, c.saver, {c.gid}, [&] { result = writer.write(file, "new"); });
            EXPECT_EQ(result, 0) << SystemErrorText(result).toStdString();
            EXPECT_EQ(ReadFileBytes(file), "new");
            EXPECT_EQ(IdentityOf(file), before);
            EXPECT_EQ(Entries(dir), QStringList{"main.t"});
        }
}

// A write into the file itself (another user's file, saved by a member of its group) that is cut
// short leaves the new content whole in a copy beside the file, and says where.
TEST(AtomicFile, AWriteIntoTheFileCutShortKeepsTheNewContentInACopy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to other users and mounting need root";
    const QString dir = Dir("cut");
    QString why;
    if (!quvtest::EnterOwnMountNamespace(&why))
        GTEST_SKIP() << why.toStdString();
    LetOthersThrough();
    // Room for the old file and the copy, not for the file grown to the new size as well.
    ASSERT_EQ(::mount("cut", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=32k,mode=0775,uid=1001,gid=1002"), 0)
        << std::strerror(errno);
    const std::unique_ptr<const char, void (*)(const char*)> unmount("", [](const char*) {
        ::umount2(QFile::encodeName(TestTempDir() + "/cut").constData(), MNT_DETACH);
    });
    const QString file = dir + "/main.t";
    const QByteArray path = QFile::encodeName(file);
    const QByteArray old(4096, 'o');
    const QByteArray now(6 * 4096, 'n');
    WriteFileBytes(file, old.toStdString());
    ASSERT_EQ(::chown(path.constData(), 1001, 1002), 0);
    ASSERT_EQ(::chmod(path.constData(), 0664), 0);
    int result = 0;
    QString copy;
    quvtest::RunAsUser(1003, 1003, {1002}, [&] { result = WriteFileAtomically(file, now, Durability::Disk, &copy); });
    EXPECT_EQ(result, ENOSPC) << SystemErrorText(result).toStdString();
    ASSERT_FALSE(copy.isEmpty()) << "the failure names the copy";
    EXPECT_EQ(QFileInfo(copy).absolutePath(), dir);
    EXPECT_EQ(QByteArray::fromStdString(ReadFileBytes(copy)), now);
    QStringList expected{"main.t", QFileInfo(copy).fileName()};
    expected.sort();
    EXPECT_EQ(Entries(dir), expected);
}

namespace {

// A file beside `p` opened for writing; then what stands at `p` takes its place, the commit runs,
// and what stands at the file's name after it goes back to `p`.
int CommitOverWhatTookThePlace(const QString& p, int (AtomicFile::*commit)(QByteArrayView))
{
    WriteFileBytes(p + ".was", "old");
    AtomicFile file(p + ".was");
    if (const int err = file.Open())
        return err;
    QFile::remove(p + ".was");
    ::rename(QFile::encodeName(p).constData(), QFile::encodeName(p + ".was").constData());
    const int err = (file.*commit)("new");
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
        int (*write)(const QString&);
    } writers[] = {
        {"save", [](const QString& p) { return WriteFileAtomically(p, "new"); }},
        {"rewrite", [](const QString& p) { return RewriteFileAtomically(p, "new"); }},
        {"copy",
         [](const QString& p) {
             AtomicFile file(p);
             const int err = file.OpenReplacing(0644);
             return err ? err : file.Commit("new");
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
                const int result = writer.write(path);
                // A copy replaces a link itself, as it would any link: the folder it leads to stays.
                if (std::string(writer.name) == "copy" && std::string(thing.name) == "link to a folder") {
                    EXPECT_EQ(result, 0);
                    tree["out.txt"] = "new";
                } else {
                    EXPECT_EQ(result, thing.error) << SystemErrorText(result).toStdString();
                }
                EXPECT_EQ(Tree(dir), tree);
            }
    }
    SetFileSystemLacksForTest(0);
    EXPECT_EQ(SystemErrorText(kNotRegularFile), QStringLiteral("不是普通文件"));
}
