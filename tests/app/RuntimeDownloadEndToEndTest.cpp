// F5 with a phone whose runtime is older than the server's, in the program's own wiring: the runtime
// the simulated web services offer takes the place of apk/dQuvApp.apk only when its version record
// gives the MD5 that the whole download matches; otherwise the old package stays and the author is
// told why. A checked runtime goes over the phone's with "install -r" through the real bridge, and
// the run goes on at once with the runtime it installed, however long the author took to answer
// the question whether to uninstall a runtime of another signer.
#include "ApkFixture.h"
#include "PhoneDebugFixture.h"
#include "core/AppProfile.h"
#include "core/MessageBox.h"
#include "device/MyUpdataApkDlg.h"

#include <QTest>
#include <atomic>
#include <gtest/gtest.h>

using namespace quvtest;
using websim::Fault;

namespace {

constexpr int kWaitMs = 60000;
const QString kFailedRow = QStringLiteral(">安装调试版本APK失败!请再次重试或移步至官网下载手动安装==>  ");

class RuntimeDownloadEndToEnd : public PhoneDebugTest {
protected:
    void SetUp() override
    {
        PhoneDebugTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        QObject::connect(frame.get(), &CMainFrame::outputLine, frame.get(), [this](const QString& text, bool) { output << text; });
        const QString older = devicetest::BuildTestApk(QStringLiteral("dQuvApp-1.0.apk"), QStringLiteral("com.quv.app"), QStringLiteral("1.0.0"));
        const QString newer = devicetest::BuildTestApk(QStringLiteral("dQuvApp-1.3.apk"), QStringLiteral("com.quv.app"), QStringLiteral("1.3.0"));
        if (older.isEmpty() || newer.isEmpty())
            GTEST_SKIP() << "aapt cannot build a package here";
        oldBytes_ = ReadFileBytes(older);
        newBytes_ = ReadFileBytes(newer);
        local_ = g_strAppDir + QStringLiteral("/apk/dQuvApp.apk");
        WriteFileBytes(local_, oldBytes_);
        web_->SetFile("dQuvApp.apk", newBytes_);
        ASSERT_TRUE(frame->Services().openProject(WriteDemoProject("traceprint(1)\r\n")));
        // The phone's runtime (1.2.0) is behind the server's (1.3.0) and the package on disk (1.0.0).
        StartPhone();
    }

    std::string Rows() const { return output.join('\n').toStdString(); }
    std::string Boxes() const { return MessageBoxRecorder::Instance().Texts().join('|').toStdString(); }

    QStringList output;
    QString local_;
    std::string oldBytes_;
    std::string newBytes_;
};

} // namespace

TEST_F(RuntimeDownloadEndToEnd, OnlyACheckedWholeRuntimeReplacesTheOldOne)
{
    const std::string md5 = websim::WebSim::Md5Hex(newBytes_);
    struct Case {
        const char* name;
        websim::VersionRecord rec;
        Fault fault;
        QString why;
    } cases[] = {
        {"no MD5", {"1.3.0", "", "dQuvApp.apk", "", true}, Fault::None, "服务器没有给出该文件的MD5校验码,文件未下载,原文件保持不变"},
        {"placeholder MD5", {"1.3.0", "", "dQuvApp.apk", "null"}, Fault::None, "服务器没有给出该文件的MD5校验码,文件未下载,原文件保持不变"},
        {"wrong MD5", {"1.3.0", "", "dQuvApp.apk", websim::WebSim::Md5Hex(oldBytes_)}, Fault::None,
         "下载的文件MD5校验失败,文件未使用,原文件保持不变"},
        {"cut short without a length", {"1.3.0", "", "dQuvApp.apk", md5}, Fault::UnframedCut,
         "下载的文件MD5校验失败,文件未使用,原文件保持不变"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        web_->SetVersion("5", c.rec);
        web_->SetFault("/files/", c.fault);
        output.clear();
        MessageBoxRecorder::Instance().Clear();
        MessageBoxRecorder::Instance().QueueAnswer(IDYES); // 更新至最新版调试版本
        KeyToFocus(Qt::Key_F5);
        ASSERT_TRUE(WaitUntil([&] { return output.contains(kFailedRow + MakerSiteUrl()) && !frame->m_bBusy; }, kWaitMs)) << Rows();
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                  (QStringList{QStringLiteral("更新至最新版调试版本"), c.why + QStringLiteral("\n自动更新失败,请再次尝试!")}));
        EXPECT_EQ(ReadFileBytes(local_), oldBytes_);
    }
    EXPECT_FALSE(phone_->Journal().join(u'\n').contains(QStringLiteral("installed"))) << phone_->Journal().join(u'\n').toStdString();

    // The record's MD5, and the whole file: it replaces the old package, and 更新 installs it over
    // the phone's runtime without uninstalling that.
    web_->SetVersion("5", {"1.3.0", "", "dQuvApp.apk", md5});
    web_->SetFault("/files/", Fault::None);
    output.clear();
    MessageBoxRecorder::Instance().Clear();
    MessageBoxRecorder::Instance().QueueAnswer(IDYES);
    ModalDriver driver;
    driver.On<CMyUpdataApkDlg>([](CMyUpdataApkDlg* dlg) { QTest::mouseClick(dlg->UpdateButton(), Qt::LeftButton); });
    KeyToFocus(Qt::Key_F5);
    ASSERT_TRUE(WaitUntil([&] { return output.contains(QStringLiteral(">版本更新成功...")); }, kWaitMs)) << Rows() << Boxes();
    EXPECT_EQ(ReadFileBytes(local_), newBytes_);
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("installed com.quv.app 1.3.0")));
    EXPECT_FALSE(phone_->Journal().join(u'\n').contains(QStringLiteral("uninstalled"))) << phone_->Journal().join(u'\n').toStdString();
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("更新至最新版调试版本")});
    // The run goes on with the new runtime; it is stopped here.
    ASSERT_TRUE(WaitUntil([&] { return !frame->m_bBusy || output.contains(QStringLiteral(">正在调试中...")); }, kWaitMs)) << Rows();
    if (frame->m_bBusy)
        KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_TRUE(WaitUntil([&] { return !frame->m_bBusy; }, kWaitMs)) << Rows();
}

// A runtime whose download fails on the way: the message says why after its own text (a host whose
// certificate is not trusted, an authorities' bundle that cannot be read, an error status, a
// redirect loop), and the old package stays.
TEST_F(RuntimeDownloadEndToEnd, ARuntimeThatCannotBeFetchedSaysWhy)
{
    const onlinetest::FailingTransfers failing(*web_, "dQuvApp.apk", newBytes_);
    for (const auto& c : failing.Cases()) {
        SCOPED_TRACE(c.name);
        web_->SetVersion("5", {"1.3.0", c.url, "", websim::WebSim::Md5Hex(newBytes_)});
        const auto environment = c.Environment();
        output.clear();
        MessageBoxRecorder::Instance().Clear();
        MessageBoxRecorder::Instance().QueueAnswer(IDYES); // 更新至最新版调试版本
        KeyToFocus(Qt::Key_F5);
        ASSERT_TRUE(WaitUntil([&] { return output.contains(kFailedRow + MakerSiteUrl()) && !frame->m_bBusy; }, kWaitMs)) << Rows();
        const QStringList said = MessageBoxRecorder::Instance().Texts();
        ASSERT_EQ(said.size(), 2) << Boxes();
        EXPECT_EQ(said[0], QStringLiteral("更新至最新版调试版本"));
        EXPECT_TRUE(c.Said(said[1], QStringLiteral("自动更新失败,请再次尝试!\n"))) << said[1].toStdString();
        EXPECT_EQ(ReadFileBytes(local_), oldBytes_);
    }
}

// The phone ends its runtime when the runtime's package is replaced: the F5 that updated it starts
// it again and gets to the breakpoint, whether the new runtime went over the phone's or the phone's
// (of another signer) was uninstalled first. The author reads that question for longer than the
// update may take: the limit waits for the answer.
TEST_F(RuntimeDownloadEndToEnd, TheRunThatUpdatedTheRuntimeStartsItAndReachesTheScript)
{
    const QString script = g_strProjectDir.get() + QStringLiteral("/demo.t");
    ToggleBreakpoint(script, 1);
    if (HasFatalFailure())
        return;
    const QString paused = QStringLiteral("程序暂停在 1 行 \t文件:%1").arg(script);
    const QString refused = QStringLiteral("手机拒绝覆盖安装调试APP，原因如下:\n");
    // The update dialog reads the install's time on the test's clock, which moves only while the
    // question is up: however long the install itself takes on a loaded machine, only the question
    // goes past the update's limit.
    const auto clockMs = std::make_shared<std::atomic<qint64>>(0);
    // The question stays up while the clock moves past the limit, until the dialog has looked at
    // its limit twice since, or has closed.
    std::atomic<bool> updateClosed{false};
    const auto readAtLeisure = [clockMs, &updateClosed] {
        *clockMs += 2 * CMyUpdataApkDlg::kInstallLimitMs;
        int last = g_nUpdateProgress, ticks = 0;
        EXPECT_TRUE(WaitUntil([&] {
            const int now = g_nUpdateProgress;
            if (now != last)
                ++ticks;
            last = now;
            return ticks >= 2 || updateClosed;
        }, kWaitMs));
    };
    const struct {
        const char* name;
        QStringList phone;
        bool asked;
    } cases[] = {
        {"over the phone's runtime", {}, false},
        {"after uninstalling a runtime of another signer", {"--signer", "com.quv.app=" + QString(64, u'e')}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(bridge_->Run({"disconnect", phone_->Serial()}).contains("disconnected"));
        StartPhone(c.phone);
        WriteFileBytes(local_, oldBytes_);
        // The phone as the program's device scan and heartbeat leave it: chosen, its ports
        // forwarded, its runtime answering.
        ASSERT_EQ(frame->Services().scanDevices(), 1);
        ASSERT_TRUE(frame->Services().pingDeviceApp());
        ASSERT_TRUE(g_bDeviceAppAlive);

        web_->SetVersion("5", {"1.3.0", "", "dQuvApp.apk", websim::WebSim::Md5Hex(newBytes_)});
        output.clear();
        MessageBoxRecorder::Instance().Clear();
        MessageBoxRecorder::Instance().QueueAnswer(IDYES); // 更新至最新版调试版本
        if (c.asked)
            MessageBoxRecorder::Instance().QueueAnswer(IDYES, readAtLeisure);
        updateClosed = false;
        ModalDriver driver;
        driver.On<CMyUpdataApkDlg>([&updateClosed, clockMs](CMyUpdataApkDlg* dlg) {
            dlg->clockMs = [clockMs] { return clockMs->load(); };
            QObject::connect(dlg, &QDialog::finished, dlg, [&updateClosed] { updateClosed = true; });
            QTest::mouseClick(dlg->UpdateButton(), Qt::LeftButton);
        });
        KeyToFocus(Qt::Key_F5);
        ASSERT_TRUE(WaitUntil([&] { return (output.contains(paused) && frame->m_bPaused) || !frame->m_bBusy; }, kWaitMs)) << Rows();
        EXPECT_TRUE(frame->m_bPaused) << Rows() << Boxes();
        EXPECT_FALSE(output.contains(QStringLiteral("错误:交互通信数据失败。"))) << Rows();
        EXPECT_TRUE(output.contains(QStringLiteral(">版本更新成功..."))) << Rows();
        const QStringList boxes = MessageBoxRecorder::Instance().Texts();
        ASSERT_EQ(boxes.size(), c.asked ? 2 : 1) << Boxes();
        EXPECT_EQ(boxes[0], QStringLiteral("更新至最新版调试版本"));
        if (c.asked)
            EXPECT_TRUE(boxes[1].startsWith(refused)) << Boxes();
        // The new runtime was started after it was installed.
        const QString journal = phone_->Journal().join(u'\n');
        const qsizetype installed = journal.indexOf(QStringLiteral("installed com.quv.app 1.3.0"));
        ASSERT_GE(installed, 0) << journal.toStdString();
        EXPECT_GT(journal.indexOf(QStringLiteral("runtime started"), installed), installed) << journal.toStdString();
        EXPECT_EQ(journal.contains(QStringLiteral("uninstalled com.quv.app")), c.asked) << journal.toStdString();

        KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
        ASSERT_TRUE(WaitUntil([&] { return !frame->m_bBusy; }, kWaitMs)) << Rows();
    }
}
