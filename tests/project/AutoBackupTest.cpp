// The automatic backup's cycles on an injected clock: each wait advances the clock at once, so
// minutes of cycles run without waiting.
#include "BackupTestSupport.h"
#include "core/BackupStore.h"
#include "platform/Processes.h"
#include "platform/Workers.h"
#include "project/AutoBackup.h"

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using backuptest::BackupFixture;
using backuptest::Tree;
using quvtest::WriteFileBytes;

namespace {

class AutoBackupTest : public BackupFixture {
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        g_bAppExiting = false;
        g_bAutoBackupRun = true;
        g_nAutoBackupMinutes = 1;
    }

    // Runs the loop for `ms` of clock time; `at` runs once when the clock passes its time.
    void Run(uint64_t ms, std::function<void()> at = {}, uint64_t atMs = 0)
    {
        uint64_t clock = 1000000;  // any start: only differences count
        const uint64_t end = clock + ms;
        const uint64_t when = clock + atMs;
        AutoBackupHooks hooks;
        hooks.now = [&clock] { return clock; };
        hooks.wait = [&](int step) {
            clock += uint64_t(step);
            if (at && clock >= when) {
                at();
                at = {};
            }
            return clock < end;
        };
        hooks.timeStamp = [this, &clock] {
            stamps << clock;
            return QStringLiteral("202612120%1").arg(stamps.size(), 5, 10, QLatin1Char('0'));
        };
        hooks.message = [this](const QString& text) { messages << text; };
        EXPECT_EQ(AutoBackupThreadProc(hooks), 0);
    }

    QList<uint64_t> stamps;  // the clock at each backup
    QStringList messages;

public:
    std::unique_ptr<quvtest::UnlistableFolder> barred;  // a project folder that cannot be listed
};

TEST_F(AutoBackupTest, CycleTable)
{
    const QString target = g_strAutoBakAndroidDir + "/demo_autobak_20261212000001";
    const struct {
        const char* name;
        std::function<void(AutoBackupTest&)> setUp;
        int backups;
        QStringList folders;
        QStringList messages;
        bool runAfter;
    } cases[] = {
        {"off", [](AutoBackupTest&) { g_bAutoBackupRun = false; }, 0, {}, {}, false},
        {"no project", [](AutoBackupTest&) { SetCurrentProject(ProjectSnapshot{}); }, 0, {}, {}, true},
        {"damaged script",
         [](AutoBackupTest&) { WriteFileBytes(CurrentProject()->startFilePath, "sleep(1) -- no mark"); }, 0, {}, {}, true},
        // New projects write their layout without the mark, behind a declaration.
        {"new project", [](AutoBackupTest&) {}, 1, {"demo_autobak_20261212000001"}, {}, true},
        // mydemo's folder also contains "demo_autobak": demo makes its own.
        {"demo beside mydemo",
         [](AutoBackupTest&) { QDir().mkpath(g_strAutoBakAndroidDir + "/mydemo_autobak_20260101000000"); }, 1,
         {"demo_autobak_20261212000001", "mydemo_autobak_20260101000000"}, {}, true},
        {"root deleted", [](AutoBackupTest&) { QDir(g_strAutoBakAndroidDir).removeRecursively(); }, 1, {},
         {"自动备份异常！请检查目录:" + target}, false},
        // A project that cannot be read whole is not backed up: its last backup stays as it was.
        {"unlistable folder",
         [](AutoBackupTest& t) {
             t.barred = std::make_unique<quvtest::UnlistableFolder>(CurrentProject()->projectDir + "/资源");
         },
         0, {}, {}, true},
        // Each copy would take in the copies before it: refused once, and automatic backup goes off.
        {"root inside the project",
         [](AutoBackupTest&) {
             g_strAutoBakAndroidDir = CurrentProject()->projectFolder + "/autobak/android";
             QDir().mkpath(g_strAutoBakAndroidDir);
         },
         1, {}, {"自动备份异常！请检查目录" + quvtest::TestTempDir() + "/work/demo/autobak/android/demo_autobak_20261212000001"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_strAutoBakAndroidDir = g_strAutoBakDir + "/android";
        QDir(g_strAutoBakAndroidDir).removeRecursively();
        QDir().mkpath(g_strAutoBakAndroidDir);
        OpenProject("demo");
        g_bAutoBackupRun = true;
        stamps.clear();
        messages.clear();
        c.setUp(*this);
        // Five intervals: a switched-off backup stays off, a refused message comes once.
        Run(100000);
        EXPECT_EQ(stamps.size(), c.backups);
        if (QFileInfo::exists(g_strAutoBakAndroidDir))
            EXPECT_EQ(Folders(g_strAutoBakAndroidDir), c.folders);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(g_bAutoBackupRun.load(), c.runAfter);
        barred.reset();
    }
}

// A cycle whose copy fails leaves the last backup whole under its own time; the next whole copy
// takes the new time.
TEST_F(AutoBackupTest, AFailedCopyKeepsTheLastBackup)
{
    const QString folder = CurrentProject()->projectFolder;
    const QString last = g_strAutoBakAndroidDir + "/demo_autobak_20260101000000";
    ASSERT_EQ(MakeBackupFolder(folder, last), 0);
    const auto before = Tree(last);
    WriteFileBytes(CurrentProject()->startFilePath, "\xEF\xBB\xBFsleep(2)\r\n");
    // A pipe passes the check unread but cannot be copied.
    const QString pipe = CurrentProject()->projectDir + "/zz.pipe";
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    Run(70000);
    ASSERT_EQ(stamps.size(), 1);
    EXPECT_EQ(Folders(g_strAutoBakAndroidDir), QStringList{"demo_autobak_20260101000000"});
    EXPECT_EQ(Tree(last), before);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(g_bAutoBackupRun.load());

    QFile::remove(pipe);
    Run(70000);
    EXPECT_EQ(Folders(g_strAutoBakAndroidDir), QStringList{"demo_autobak_20261212000002"});
    EXPECT_EQ(Tree(g_strAutoBakAndroidDir + "/demo_autobak_20261212000002"), Tree(folder));
}

// A process that ended in the middle of a cycle (a crash, a kill) left its hidden working copies, as
// large as the project, in the backup root: the next cycle removes them. The copies of a process of
// this program that still runs stay, and so does an old copy whose backup folder is missing (all
// that is left of it); a pid that another program took since counts as ended.
TEST_F(AutoBackupTest, TheNextCycleRemovesTheCopiesOfAnEndedProcess)
{
    const pid_t ended = proc::SpawnProcess(QStringLiteral("true"), {}, proc::kNull, proc::kNull, proc::kNull);
    ASSERT_GT(ended, 0);
    ASSERT_TRUE(proc::WaitForChild(ended, 60000));
    struct Child {
        pid_t pid = proc::SpawnProcess(QStringLiteral("sleep"), {QStringLiteral("600")}, proc::kNull, proc::kNull, proc::kNull);
        ~Child()
        {
            if (pid > 0 && proc::EndProcess(pid))
                proc::WaitForChild(pid, 60000);
        }
    } otherProgram;
    ASSERT_GT(otherProgram.pid, 0);

    const QString root = g_strAutoBakAndroidDir;
    ASSERT_EQ(MakeBackupFolder(CurrentProject()->projectFolder, root + "/demo_autobak_20260101000000"), 0);
    const auto copy = [](const char* name, pid_t pid, int n) {
        return QStringLiteral(".%1.%2-%3-%4~")
            .arg(QString::fromUtf8(name), n % 2 ? QStringLiteral("old") : QStringLiteral("restore"))
            .arg(pid)
            .arg(n);
    };
    const struct {
        QString name;
        bool kept;
    } copies[] = {
        {copy("demo_autobak_20260101000000", ended, 0), false},
        {copy("demo_autobak_20260101000000", ended, 1), false},
        {copy("demo_autobak_20250101000000", ended, 3), true},
        {copy("demo_autobak_20260101000000", getpid(), 4), true},
        {copy("demo_autobak_20260101000000", getpid(), 5), true},
        {copy("demo_autobak_20260101000000", otherProgram.pid, 6), false},
    };
    QStringList kept;
    for (const auto& c : copies) {
        WriteFileBytes(root + "/" + c.name + "/demo/demo.t", "\xEF\xBB\xBFsleep(1)\r\n");
        if (c.kept)
            kept << c.name;
    }

    Run(70000);
    ASSERT_EQ(stamps.size(), 1);
    const QStringList hidden = QDir(root).entryList({QStringLiteral(".*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    kept.sort();
    EXPECT_EQ(hidden, kept);
    EXPECT_EQ(Folders(root), QStringList{"demo_autobak_20261212000001"});
}

// With 1 minute a project is copied about every 61 seconds, always into its one folder, renamed to
// the latest time; files deleted from the project stay in it.
TEST_F(AutoBackupTest, OneFolderRefilledEveryInterval)
{
    const QString folder = CurrentProject()->projectFolder;
    Run(200000, [&] { QFile::remove(folder + "/编译/demo.luac"); }, 70000);
    ASSERT_EQ(stamps.size(), 3);
    for (int i = 0; i < stamps.size(); ++i) {
        const uint64_t since = stamps[i] - (i == 0 ? 1000000 : stamps[i - 1]);
        EXPECT_GE(since, 60000u);
        EXPECT_LE(since, 62500u);
    }
    EXPECT_EQ(Folders(g_strAutoBakAndroidDir), QStringList{"demo_autobak_20261212000003"});
    std::map<QString, std::string> expected = Tree(folder);
    expected["编译/demo.luac"] = "compiled";
    EXPECT_EQ(Tree(g_strAutoBakAndroidDir + "/demo_autobak_20261212000003"), expected);
}

// The countdown belongs to the project that is open when the time is up, read from one snapshot.
TEST_F(AutoBackupTest, ProjectOpenWhenTheTimeIsUp)
{
    Run(61500, [this] { OpenProject("other"); }, 30000);
    ASSERT_EQ(stamps.size(), 1);
    EXPECT_EQ(Folders(g_strAutoBakAndroidDir), QStringList{"other_autobak_20261212000001"});
    EXPECT_TRUE(QFileInfo::exists(g_strAutoBakAndroidDir + "/other_autobak_20261212000001/other.quvproj"));
}

// The worker of the running program ends with its stop token, well within the two seconds the
// program's end waits for it.
TEST_F(AutoBackupTest, EndsWithItsStopToken)
{
    g_nAutoBackupMinutes = 60;
    WorkerPtr worker = StartWorker("auto backup", [](std::stop_token) { AutoBackupThreadProc(); });
    ASSERT_TRUE(worker);
    EXPECT_FALSE(worker->Wait(300));
    worker->RequestStop();
    EXPECT_TRUE(worker->Wait(2000));
}

} // namespace

namespace {

// A hand-edited interval of 0 or less counts as one minute instead of copying at every turn.
TEST_F(AutoBackupTest, IntervalBelowOneMinuteCountsAsOne)
{
    for (int minutes : {0, -5}) {
        SCOPED_TRACE(minutes);
        stamps.clear();
        g_nAutoBackupMinutes = minutes;
        Run(130000);
        EXPECT_EQ(stamps.size(), 2);
    }
}

} // namespace
