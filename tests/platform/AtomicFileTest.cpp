#include "QuvTest.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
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
        if (info.isSymLink())
            what = "link to " + QByteArray::fromStdString(quvtest::LinkText(path));
        else if (info.isDir())
            what = "folder";
        else
            what = QByteArray::fromStdString(ReadFileBytes(path));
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
