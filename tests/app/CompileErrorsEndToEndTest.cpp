// 编译 in the program's own wiring where a file or folder of the project cannot be read, written or
// deleted: the output row keeps its text and names the entry and the system's reason, and a clean
// that could not delete never reports itself finished nor lets the compile go on.
#include "QuvTest.h"
#include "WiredFrameFixture.h"
#include "core/CommandIds.h"
#include "core/ProjectState.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

class CompileErrorsEndToEnd : public WiredFrameTest {
protected:
    void SetUp() override
    {
        QUV_SKIP_WITHOUT_TOOL("luac5.4");
        WiredFrameTest::SetUp();
    }
    std::string Rows() const { return output.join('\n').toStdString(); }

    QStringList output;
};

// Each of these fails for every user, root included: the system refuses the entry's kind, not
// its permissions.
TEST_F(CompileErrorsEndToEnd, AFailedStepNamesTheEntryAndTheReasonAndNoCleanPassesForFinished)
{
    struct Case {
        const char* what;
        // Spoils the opened project (its folder, its source folder) and returns the row expected.
        std::function<QString(const QString& folder, const QString& source)> spoil;
        QString failure; // the closing error row
        bool cleanFails;
    };
    const Case cases[] = {
        {"the compile folder is a file",
         [](const QString& folder, const QString&) {
             const QString compile = folder + QStringLiteral("/编译");
             EXPECT_TRUE(QDir(compile).removeRecursively());
             WriteFileBytes(compile, "not a folder");
             return QStringLiteral(">清理失败: %1: %2").arg(compile, SystemErrorText(ENOTDIR));
         },
         QStringLiteral("错误:CompileProcess失败。"), true},
        {"an old package cannot be deleted",
         [](const QString& folder, const QString&) {
             const QString package = folder + QStringLiteral("/生成/tap.rc");
             WriteFileBytes(package + QStringLiteral("/inside"), "a folder where the package goes");
             return QStringLiteral(">清理失败: %1: %2").arg(package, SystemErrorText(ENOTEMPTY));
         },
         QStringLiteral("错误:CompileProcess失败。"), true},
        {"the layout file is a folder",
         [](const QString&, const QString& source) {
             const QString twin = source + QStringLiteral("/main.twin");
             EXPECT_TRUE(QFile::remove(twin));
             EXPECT_TRUE(QDir().mkpath(twin));
             return QStringLiteral("界面编绎失败: %1: %2").arg(twin, SystemErrorText(EISDIR));
         },
         QStringLiteral("错误:CompileProcess失败。"), false},
        {"a resource is a dangling link",
         [](const QString&, const QString& source) {
             const QString link = source + QStringLiteral("/资源/a.png");
             EXPECT_TRUE(QDir().mkpath(source + QStringLiteral("/资源")));
             EXPECT_TRUE(QFile::link(source + QStringLiteral("/资源/gone.png"), link));
             return QStringLiteral(">编译资源文件出错,请检查是否有文件正在使用: %1: %2").arg(link, SystemErrorText(ENOENT));
         },
         QStringLiteral("错误:QDBuildAndroidTapRC失败。"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A frame of its own for each case, as after a fresh start.
        ASSERT_NO_FATAL_FAILURE(RestartFrame(false));
        QObject::connect(frame.get(), &CMainFrame::outputLine, frame.get(),
                         [this](const QString& text, bool) { output << text; });
        const QString folder = TestTempDir() + QStringLiteral("/work/demo");
        QDir(folder).removeRecursively();
        const QString project = WriteDemoProject("traceprint(1)\r\n");
        ASSERT_TRUE(frame->Services().openProject(project)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
        const QString row = c.spoil(folder, g_strProjectDir.get());
        output.clear();

        ClickRibbon(ID_QD_COMPILE);
        ASSERT_TRUE(WaitUntil([&] { return output.contains(c.failure) && !frame->m_bBusy; }, kWorkLimitMs)) << Rows();
        EXPECT_TRUE(output.contains(row)) << Rows();
        EXPECT_FALSE(output.contains(QStringLiteral("代码编译成功。"))) << Rows();
        if (c.cleanFails) {
            EXPECT_FALSE(output.contains(QStringLiteral(">清理完毕"))) << Rows();
            EXPECT_FALSE(output.filter(QStringLiteral("编译开始")).size()) << Rows();
        }
        EXPECT_TRUE(RibbonEnabled(ID_QD_COMPILE));
    }
}

} // namespace
