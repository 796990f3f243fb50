#include "ArchiveEntries.h"
#include "CompileFixture.h"
#include "core/MessageBox.h"
#include "device/CompileWorker.h"
#include "device/SourceLineMap.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

struct Frame {
    std::atomic<bool> busy{false};
    LineMapStore lineMap;
    RowRecorder rec;
    QStringList calls;
    std::vector<std::pair<QString, QString>> status;

    CompileWorker::Hooks Hooks(const BuildFolders& f)
    {
        CompileWorker::Hooks h;
        h.folders = [f] { return f; };
        h.reporter = rec.Reporter();
        h.saveAll = [this] { calls << "save"; return true; };
        h.showOutputPane = [this] { calls << (busy ? "pane(busy)" : "pane"); };
        h.setStatus = [this](const QString& t, const QString& tip) { status.emplace_back(t, tip); };
        return h;
    }
};

} // namespace

TEST(CompileWorkerTest, CompilesAndPacksOnAWorker)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    ProjectFixture p;
    p.Source("main.t", "print('hi')\n");
    p.Source("资源/a.png", "png");
    Frame frame;
    CompileWorker worker(frame.busy, frame.lineMap, frame.Hooks(p.f));
    QSignalSpy done(&worker, &CompileWorker::finished);

    ASSERT_TRUE(worker.StartCompile());
    EXPECT_EQ(frame.calls, (QStringList{"save", "pane(busy)"}));
    ASSERT_TRUE(done.wait(kWorkLimitMs));
    EXPECT_EQ(done.at(0).at(0).toInt(), 0);
    EXPECT_FALSE(frame.busy);
    EXPECT_EQ(frame.rec.Texts().back(), "代码编译成功。");
    EXPECT_EQ(ReadArchive(p.f.buildDir + "/tap.rc").Names(), (QStringList{"main.twin", "a.png", "rx.lua", "ui.twin"}));
    EXPECT_TRUE(p.CompileFolderFiles().isEmpty());
    EXPECT_EQ(frame.status.front(), (std::pair<QString, QString>{"编译---", "编译当前项目"}));
    EXPECT_EQ(frame.status.back(), (std::pair<QString, QString>{"就绪", ""}));
    EXPECT_FALSE(frame.lineMap.Marker().isEmpty());
}

TEST(CompileWorkerTest, BusyGateRefusesASecondRun)
{
    ProjectFixture p;
    p.Source("main.t", "x = 1\n");
    Frame frame;
    NoteBusyWork(BusyWork::Debug);
    frame.busy = true; // a debug run holds the flag
    CompileWorker worker(frame.busy, frame.lineMap, frame.Hooks(p.f));
    MessageBoxRecorder::Instance().Clear();
    EXPECT_FALSE(worker.StartCompile());
    const auto boxes = MessageBoxRecorder::Instance().Calls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "正在调试中,先等待调试结束");
    EXPECT_TRUE(frame.calls.isEmpty());
    EXPECT_TRUE(frame.rec.Rows().empty());
    EXPECT_TRUE(frame.busy);
    EXPECT_EQ(frame.status.size(), 1u); // the first status text stays

    // The clean command ignores the flag.
    WriteFileBytes(p.f.buildDir + "/tap.rc", "old");
    worker.Clean();
    EXPECT_EQ(frame.rec.Texts(), (QStringList{">清理开始...", ">成功清理TAP文件!", ">清理完毕"}));
}

TEST(CompileWorkerTest, FailuresEndWithTheClosingRows)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    struct Case {
        const char* what;
        std::function<void(ProjectFixture&)> setup;
        QString errorRow;
    };
    const Case cases[] = {
        {"compile fails", [](ProjectFixture& p) { p.Source("main.t", "x = = 1\n"); }, "错误:CompileProcess失败。"},
        {"package fails",
         [](ProjectFixture& p) {
             p.Source("main.t", "x = 1\n");
             p.Source("资源/rx.lua", "clash");
         },
         "错误:QDBuildAndroidTapRC失败。"},
    };
    for (const Case& c : cases) {
        ProjectFixture p;
        c.setup(p);
        Frame frame;
        CompileWorker worker(frame.busy, frame.lineMap, frame.Hooks(p.f));
        QSignalSpy done(&worker, &CompileWorker::finished);
        ASSERT_TRUE(worker.StartCompile()) << c.what;
        ASSERT_TRUE(done.wait(kWorkLimitMs)) << c.what;
        EXPECT_EQ(done.at(0).at(0).toInt(), -1) << c.what;
        EXPECT_FALSE(frame.busy) << c.what;
        const QStringList rows = frame.rec.Texts();
        ASSERT_GE(rows.size(), 2) << c.what;
        EXPECT_EQ(rows[rows.size() - 2], c.errorRow) << c.what;
        EXPECT_EQ(rows.back(), ">出现错误，已退出调试。") << c.what;
        EXPECT_FALSE(QFileInfo::exists(p.f.buildDir + "/tap.rc")) << c.what;
    }
}
