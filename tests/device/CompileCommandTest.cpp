#include "ArchiveEntries.h"
#include "CompileFixture.h"
#include "ModalGuard.h"
#include "device/CompileCommands.h"
#include "device/CompileWorker.h"
#include "tests/core/FrameFixture.h"

#include "platform/Workers.h"
#include "core/MessageBox.h"
#include "core/UiThread.h"

#include <QProgressBar>
#include <QSignalSpy>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

using namespace quvtest;

class CompileCommandTest : public FrameTest {};

// The compile command from the frame's ribbon: the worker runs, its rows reach the frame's output,
// the products are there and the command is enabled again afterwards.
TEST_F(CompileCommandTest, CompileFromTheRibbon)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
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
    ASSERT_TRUE(done.wait(kWorkLimitMs));
    EXPECT_EQ(done.at(0).at(0).toInt(), 0);
    ASSERT_TRUE(WaitUntil([&] { return !output.isEmpty() && output.back() == "代码编译成功。"; }, kEventLimitMs)) << output.join(u'\n').toStdString();
    EXPECT_TRUE(output.contains(">代码编译成功"));
    EXPECT_EQ(ReadArchive(p.f.buildDir + "/tap.rc").Names(), (QStringList{"main.twin", "a.png", "rx.lua", "ui.twin"}));
    EXPECT_FALSE(frame->m_bBusy);
    EXPECT_TRUE(WaitUntil([&] { return frame->ProgressBar() == nullptr; }, kEventLimitMs)); // the progress element is gone again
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

// The program ends while a compile waits for a message box of its own (a script cannot be read). The end must neither wait for the compile (it would wait forever:
// the box needs the interface thread) nor destroy the frame under it.
TEST_F(CompileCommandTest, ProgramEndDuringACompileWaitingForAMessageBox)
{
    ProjectFixture p;
    p.Source("main.t", "print('hi')\n");
    // A script whose reading fails (tests run as root, so a missing read right would not do).
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), p.f.sourceDir + QStringLiteral("/b.t")));
    projectLoaded = true;

    std::mutex mutex;
    std::condition_variable changed;
    bool quitting = false, asked = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] {
        std::lock_guard lock(mutex);
        quitting = true;
        changed.notify_all();
    });
    InstallCompileCommands(*frame, [&] { return p.f; });
    // The box goes to the interface thread, as the real one does, once the program is ending.
    SetMessageBoxHook([&](const QString& text, const QString& caption, unsigned type) {
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::milliseconds(kWorkLimitMs), [&] { return quitting; });
            asked = true;
            changed.notify_all();
        }
        return RunOnUiThread([&] { return MessageBoxRecorder::Instance().Answer(text, caption, type); });
    });
    std::optional<quvtest::HangWatchdog> watchdog(std::in_place, kWorkLimitMs, "the program's end waits for a compile that waits for it");

    Click(ID_QD_COMPILE);
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    qApp->exec();
    watchdog.reset();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(kWorkLimitMs), [&] { return asked; }));
    }
    EXPECT_FALSE(JoinAllWorkers(100)); // the frame is not destroyed under the compile
    EXPECT_TRUE(WaitUntil([] { return RunningWorkers() == 0; }, kWorkLimitMs));
    SetMessageBoxHook([](const QString& text, const QString& caption, unsigned type) {
        return MessageBoxRecorder::Instance().Answer(text, caption, type);
    });
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().value(0).startsWith(QStringLiteral("不能打开文件")));
}
