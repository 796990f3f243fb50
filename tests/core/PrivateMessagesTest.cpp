#include "FrameFixture.h"
#include "WaitFor.h"

#include "core/PrivateMessages.h"
#include "core/ProjectState.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <atomic>
#include <thread>

namespace {
// Runs f on a worker thread while the interface thread keeps processing events.
template <typename F>
void OnWorker(F f)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        f();
        done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return done.load(); }, quvtest::kEventLimitMs));
    t.join();
}

// A project is open whose source folder is `sourceDir`.
void OpenProjectWithSourceFolder(const QString& sourceDir)
{
    UpdateCurrentProject([&](ProjectSnapshot& p) {
        p.projectDir = sourceDir;
        p.loaded = true;
    });
}
} // namespace

TEST_F(FrameTest, ProgressMessagesFromAWorkerDriveTheStatusBar)
{
    QList<bool> shownAfter;
    QList<int> valueAfter;
    OnWorker([&] {
        // Each send returns only after the frame applied it; the worker records nothing itself,
        // the checks below read the frame after each step through a second send.
        SendPrivateMessage(frame.get(), WM_QD_PROGRESS, 0, 0, QStringLiteral("正在编译"));
        SendPrivateMessage(frame.get(), WM_QD_PROGRESS, 1, -1);
    });
    ASSERT_NE(frame->ProgressBar(), nullptr);
    EXPECT_EQ(frame->StatusPane(ID_STATUSBAR_PANE1)->text(), QStringLiteral("正在编译"));
    OnWorker([&] { SendPrivateMessage(frame.get(), WM_QD_PROGRESS, 1, 30); });
    ASSERT_NE(frame->ProgressBar(), nullptr);
    EXPECT_EQ(frame->ProgressBar()->value(), 30);
    OnWorker([&] { SendPrivateMessage(frame.get(), WM_QD_PROGRESS, 1, 0); });
    EXPECT_EQ(frame->ProgressBar(), nullptr);
    // An unknown first parameter is ignored.
    OnWorker([&] { SendPrivateMessage(frame.get(), WM_QD_PROGRESS, 2, -1); });
    EXPECT_EQ(frame->ProgressBar(), nullptr);
}

TEST_F(FrameTest, SendWaitsForTheHandlerAndReturnsItsResult)
{
    // The paused message carries a path that lives on the worker's stack: the send must not
    // return before the handler has used it.
    const QString sourceDir = quvtest::TestTempDir() + QStringLiteral("/proj/脚本");
    const QString script = sourceDir + QStringLiteral("/main.t");
    quvtest::WriteFileBytes(script, "x = 1\n");
    QStringList shown;
    QStringList output;
    OpenProjectWithSourceFolder(sourceDir);
    frame->Services().showDebugLine = [&](const QString& f, int line) { shown << QStringLiteral("%1:%2").arg(f).arg(line); };
    QObject::connect(frame.get(), &CMainFrame::outputLine, [&](const QString& t, bool) { output << t; });
    qintptr result = 0;
    OnWorker([&] {
        QString path = script;
        result = SendPrivateMessage(frame.get(), WM_QD_DEBUGPAUSED, 12, 0, path);
        path.fill(QLatin1Char('x'));
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shown, QStringList{script + QStringLiteral(":12")});
    EXPECT_EQ(output, QStringList{QStringLiteral("程序暂停在 12 行 \t文件:") + script});

    // The path comes from the device: a file outside the source folder, one that does not exist
    // or one that climbs out with ".." is not opened; the row is written all the same.
    const QString outside = quvtest::TestTempDir() + QStringLiteral("/proj/other.t");
    quvtest::WriteFileBytes(outside, "y = 2\n");
    for (const QString& path : {outside, sourceDir + QStringLiteral("/missing.t"), sourceDir + QStringLiteral("/../other.t")})
        SendPrivateMessage(frame.get(), WM_QD_DEBUGPAUSED, 3, 0, path);
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(output.size(), 4);
}

TEST_F(FrameTest, PausedPathInAnotherLetterCaseFindsTheScript)
{
    // The device knows the scripts by the lower-cased keys of the breakpoint table it was sent.
    const QString sourceDir = quvtest::TestTempDir() + QStringLiteral("/Proj/脚本");
    const QString main = sourceDir + QStringLiteral("/Main.t");
    const QString util = sourceDir + QStringLiteral("/Lib/Util.t");
    quvtest::WriteFileBytes(main, "x = 1\n");
    quvtest::WriteFileBytes(util, "y = 2\n");
    QStringList shown;
    OpenProjectWithSourceFolder(sourceDir);
    frame->Services().showDebugLine = [&](const QString& f, int line) { shown << QStringLiteral("%1:%2").arg(f).arg(line); };
    const struct {
        QString path;
        QString expected; // empty: nothing is shown
    } cases[] = {
        {main.toLower(), main + QStringLiteral(":5")},
        {util.toLower(), util + QStringLiteral(":5")},
        {main, main + QStringLiteral(":5")},
        {(sourceDir + QStringLiteral("/missing.t")).toLower(), QString()},
        {(sourceDir + QStringLiteral("/lib/../../other.t")).toLower(), QString()},
        {(sourceDir + QStringLiteral("/lib")).toLower(), QString()},
    };
    quvtest::WriteFileBytes(quvtest::TestTempDir() + QStringLiteral("/Proj/other.t"), "z = 3\n");
    for (const auto& c : cases) {
        shown.clear();
        SendPrivateMessage(frame.get(), WM_QD_DEBUGPAUSED, 5, 0, c.path);
        EXPECT_EQ(shown, c.expected.isEmpty() ? QStringList{} : QStringList{c.expected}) << c.path.toStdString();
    }
}

TEST_F(FrameTest, PausedScriptIsShownUnderTheProjectsOwnPath)
{
    // The project is reached through a link: the editors know its scripts by that path, and the
    // paused script must be handed over by it too, or a second editor of the same file opens.
    const QString real = quvtest::TestTempDir() + QStringLiteral("/Disk/Proj");
    const QString link = quvtest::TestTempDir() + QStringLiteral("/Proj");
    quvtest::WriteFileBytes(real + QStringLiteral("/脚本/Main.t"), "x = 1\n");
    ASSERT_TRUE(QFile::link(real, link));
    const QString sourceDir = link + QStringLiteral("/脚本");
    QStringList shown;
    OpenProjectWithSourceFolder(sourceDir);
    frame->Services().showDebugLine = [&](const QString& f, int line) { shown << QStringLiteral("%1:%2").arg(f).arg(line); };
    for (const QString& reported : {sourceDir + QStringLiteral("/Main.t"), (sourceDir + QStringLiteral("/Main.t")).toLower(),
                                    real + QStringLiteral("/脚本/Main.t")}) {
        shown.clear();
        SendPrivateMessage(frame.get(), WM_QD_DEBUGPAUSED, 4, 0, reported);
        EXPECT_EQ(shown, QStringList{sourceDir + QStringLiteral("/Main.t:4")}) << reported.toStdString();
    }
}

TEST_F(FrameTest, PostedOpenProjectOpensItAndUpdatesTheRecentList)
{
    QStringList recent;
    frame->Services().openProject = [&](const QString& p) {
        calls << "open " + p;
        if (p.endsWith("good.quvproj"))
            projectFile = p;
        return !projectFile.isEmpty();
    };
    frame->Services().addRecentProject = [&](const QString& p) { recent << p; };

    PostPrivateMessage(frame.get(), WM_QD_OPENPROJECT, 0, 0, "/x/missing.quvproj");
    EXPECT_TRUE(calls.isEmpty()); // posted: nothing happens before the event loop runs
    EXPECT_TRUE(WaitFor([&] { return calls == QStringList{"open /x/missing.quvproj"}; }));
    EXPECT_TRUE(recent.isEmpty());

    OnWorker([&] { PostPrivateMessage(frame.get(), WM_QD_OPENPROJECT, 0, 0, "/x/good.quvproj"); });
    EXPECT_TRUE(WaitFor([&] { return recent == QStringList{"/x/good.quvproj"}; }));
}

TEST_F(FrameTest, NewsItemShowsAnAlertAndStoresItsId)
{
    QStringList alerts;
    frame->Services().showNewsAlert = [&](const QString& t, const QString& x, const QString& l) {
        alerts << t + "|" + x + "|" + l;
    };
    OnWorker([&] {
        NewsRecord r;
        r.id = 42;
        SetFieldText(r.title, "新版本");
        SetFieldText(r.text, QString(300, QLatin1Char('a'))); // longer than its field: cut, terminated
        SetFieldText(r.link, "https://news.example/42");
        SendPrivateMessage(frame.get(), WM_QD_NEWSITEM, reinterpret_cast<qintptr>(&r), 0);
    });
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0], "新版本|" + QString(255, QLatin1Char('a')) + "|https://news.example/42");
    EXPECT_EQ(ReadSetting("News", "ID"), QStringLiteral("42"));
}

TEST(PrivateMessages, ASenderIsReleasedWhenShutDownBegins)
{
    // A frame that never gets to handle the message (the interface thread is busy shutting down)
    // must not leave the worker blocked forever.
    QObject target;
    std::atomic<bool> returned{false};
    qintptr result = -1;
    std::thread t([&] {
        result = SendPrivateMessage(&target, WM_QD_PROGRESS, 1, 50);
        returned = true;
    });
    std::this_thread::yield();
    SetPrivateMessagesClosed(true);
    t.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(SendPrivateMessage(&target, WM_QD_PROGRESS, 1, 50), 0);
    SetPrivateMessagesClosed(false);
    QCoreApplication::removePostedEvents(&target);
}

TEST(PrivateMessages, AFrameThatGoesStopsTheThreadsReportingToIt)
{
    // The frame is destroyed while its thread waits for a report that the frame never handled:
    // the thread gives up, the frame's destruction returns, and the handler never runs.
    InitAppDir();
    ASSERT_TRUE(InitSettingsFile());
    std::atomic<bool> sending{false};
    std::atomic<qintptr> result{-1};
    WorkerPtr reporter;
    MainFrameServices s;
    s.startBackgroundWorkers = [&](CMainFrame* f) {
        reporter = StartWorker("reporter", [&, f](std::stop_token) {
            sending = true;
            result = SendPrivateMessage(f, WM_QD_PROGRESS, 0, 0, QStringLiteral("正在编译"));
        });
        return std::vector<WorkerPtr>{reporter};
    };
    auto frame = std::make_unique<CMainFrame>(std::move(s));
    frame->runWelcomeDialog = [] {};
    ASSERT_TRUE(frame->Create());
    ASSERT_NE(reporter, nullptr);
    // No event is processed here, so the report stays pending until the frame goes.
    while (!sending.load())
        std::this_thread::yield();
    frame.reset();
    EXPECT_TRUE(reporter->Finished());
    EXPECT_EQ(result.load(), 0);
}
