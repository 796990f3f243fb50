// F5 with a phone whose runtime is older than the server's, in the program's own wiring: the runtime
// the simulated web services offer takes the place of apk/dQuvApp.apk only when its version record
// gives the MD5 that the whole download matches; otherwise the old package stays and the author is
// told why. A checked runtime goes over the phone's with "install -r" through the real bridge.
#include "ApkFixture.h"
#include "PhoneDebugFixture.h"
#include "core/AppProfile.h"
#include "core/MessageBox.h"
#include "device/MyUpdataApkDlg.h"

#include <QTest>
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
