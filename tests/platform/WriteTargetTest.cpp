#include "QuvTest.h"
#include "WriterTestSupport.h"
#include "platform/WriteTarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace writertest;

namespace {

struct TargetCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> links; // where, to what (folders of the fixture stand)
    const char* path;   // asked, below the fixture's folder ("./..." stays relative to it)
    const char* target; // the answer below the fixture's real folder, or
    int error;          // the failure,
    const char* folder; // and its folder below the fixture's folder as the path names it ("/...":
                        // below the real folder, as a link names it)
};

// A fixture of folders (proj, real/src, far) and files (real/a.t), with the case's links.
QString MakeFixture(const QString& name, const TargetCase& c)
{
    const QString dir = QFileInfo(Dir(name)).canonicalFilePath();
    for (const char* folder : {"proj", "real/src", "far"})
        QDir().mkpath(dir + "/" + folder);
    quvtest::WriteFileBytes(dir + "/real/a.t", "a");
    for (const auto& [where, to] : c.links)
        EXPECT_EQ(::symlink(to, QFile::encodeName(dir + "/" + where).constData()), 0) << where;
    return dir;
}

// Each case asked as an absolute path and, from the fixture's folder, as a relative one.
void CheckTargets(const std::vector<TargetCase>& cases, const QString& prefix)
{
    int n = 0;
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = MakeFixture(prefix + QString::number(++n), c);
        const QString cwd = QDir::currentPath();
        for (const bool relative : {false, true}) {
            SCOPED_TRACE(relative ? "relative" : "absolute");
            if (relative) {
                ASSERT_TRUE(QDir::setCurrent(dir));
            }
            const WriteTarget found = FileWriteTarget(relative ? QString::fromUtf8(c.path) : dir + "/" + c.path);
            QDir::setCurrent(cwd);
            EXPECT_EQ(found.error, c.error) << SystemErrorText(found.error).toStdString();
            EXPECT_EQ(found.path, c.target ? dir + "/" + c.target : QString());
            QString folder;
            if (c.folder)
                folder = c.folder[0] == '/' ? dir + c.folder : relative ? QString::fromUtf8(c.folder) : dir + "/" + c.folder;
            EXPECT_EQ(found.folder, folder);
        }
    }
}

// A fixture's cases: a file, links, `.` and `..`, new files, dangling links, failures.
std::vector<TargetCase> TargetCases()
{
    return {
        {"a file", {}, "real/a.t", "real/a.t", 0, nullptr},
        {"a file through `.` and `..`", {}, "proj/../real/./a.t", "real/a.t", 0, nullptr},
        {"a link to a file", {{"proj/a.t", "../real/a.t"}}, "proj/a.t", "real/a.t", 0, nullptr},
        {"a new file", {}, "proj/new.t", "proj/new.t", 0, nullptr},
        {"a new file in a linked folder", {{"proj/src", "../real/src"}}, "proj/src/new.t", "real/src/new.t", 0, nullptr},
        {"a dangling link in a linked folder, `..` from its real folder",
         {{"proj/src", "../real/src"}, {"real/src/b.t", "../../far/b.t"}},
         "proj/src/b.t",
         "far/b.t",
         0,
         nullptr},
        {"a missing folder", {}, "gone/new.t", nullptr, ENOENT, "gone"},
        {"a dangling link into a missing folder",
         {{"proj/b.t", "../gone/b.t"}},
         "proj/b.t",
         nullptr,
         ENOENT,
         "/gone"},
        {"a loop of links", {{"proj/x.t", "y.t"}, {"proj/y.t", "x.t"}}, "proj/x.t", nullptr, ELOOP, "proj"},
        {"a file where a folder is named", {}, "real/a.t/new.t", nullptr, ENOTDIR, "real/a.t"},
    };
}

} // namespace

// What opening a path reaches: the real path of an existing file through links, `.` and `..`; for
// nothing at the end, the name in the real folder the last step leads to (a dangling link's relative
// text from the folder the link lies in); a failed step's reason and the folder as the path or the
// link names it.
TEST(WriteTarget, FindsWhatOpeningThePathReaches)
{
    CheckTargets(TargetCases(), "targets");
}

// The same where the system shows no /proc (a sandbox, a chroot).
TEST(WriteTarget, FindsWhatOpeningThePathReachesWithoutProc)
{
    InChildChecked([] {
        if (const QString why = HideProc(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_FALSE(QFileInfo::exists(QStringLiteral("/proc/self")));
        CheckTargets(TargetCases(), "noproc");
    });
}

// A file made between the open that found nothing at the path and the look at what stands there is
// found on a look again: it is what opening the path reaches now.
TEST(WriteTarget, AFileMadeWhileItIsLookedForIsFound)
{
    const QString file = QFileInfo(Dir("appears")).canonicalFilePath() + "/new.t";
    WriteTarget found;
    {
        const AFileAppearsOnceNothingIsFound appears(file);
        found = FileWriteTarget(file);
        EXPECT_EQ(appears.Times(), 1);
    }
    EXPECT_EQ(found.error, 0) << SystemErrorText(found.error).toStdString();
    EXPECT_EQ(found.path, file);
}
