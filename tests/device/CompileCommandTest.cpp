#include "ArchiveEntries.h"
#include "CompileFixture.h"
#include "device/CompileCommands.h"
#include "device/CompileWorker.h"
#include "tests/core/FrameFixture.h"

#include <QProgressBar>
#include <QSignalSpy>

using namespace quvtest;

class CompileCommandTest : public FrameTest {};

// The compile command from the frame's ribbon: the worker runs, its rows reach the frame's output,
// the products are there and the command is enabled again afterwards.
TEST_F(CompileCommandTest, CompileFromTheRibbon)
{
    ProjectFixture p;
    p.Source("main.t", "print('hi')\n");
    p.Source("资源/a.png", "png");
    projectLoaded = true;
    CompileWorker* worker = InstallCompileCommands(*frame, [&] { return p.f; });
    QStringList output;
    QObject::connect(frame.get(), &CMainFrame::outputLine, [&](const QString& t, bool) { output << t; });
    QSignalSpy done(worker, &CompileWorker::finished);

    Click(ID_QD_COMPILE);
    EXPECT_TRUE(calls.contains("saveAll"));
    ASSERT_TRUE(done.wait(60000));
    EXPECT_EQ(done.at(0).at(0).toInt(), 0);
    QTRY_VERIFY(!output.isEmpty() && output.back() == "代码编译成功。");
    EXPECT_TRUE(output.contains(">代码编译成功"));
    EXPECT_EQ(ReadArchive(p.f.buildDir + "/tap.rc").Names(), (QStringList{"main.twin", "a.png", "rx.lua", "ui.twin"}));
    EXPECT_FALSE(frame->m_bBusy);
    QTRY_VERIFY(frame->ProgressBar() == nullptr); // the progress element is gone again
    frame->UpdateCommandUi();
    EXPECT_TRUE(Button(ID_QD_COMPILE)->isEnabled());

    // Busy (a debug run): the command is not offered.
    frame->m_bBusy = true;
    frame->UpdateCommandUi();
    EXPECT_FALSE(Button(ID_QD_COMPILE)->isEnabled());
    frame->m_bBusy = false;

    // Clean from the ribbon deletes the package.
    output.clear();
    Click(ID_QD_CLEAR);
    EXPECT_FALSE(QFileInfo::exists(p.f.buildDir + "/tap.rc"));
    EXPECT_EQ(output, (QStringList{">清理开始...", ">成功清理TAP文件!", ">清理完毕"}));
}
