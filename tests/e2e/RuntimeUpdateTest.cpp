// Keeping the device's debug runtime current: the versions come from the simulated web services
// and the device (a recorded bridge answer); the dialogs are replaced by recording stand-ins.
#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "core/MessageBox.h"
#include "device/AdbRunner.h"
#include "device/DeviceGlobals.h"
#include "device/RuntimeUpdate.h"

#include <gtest/gtest.h>

using quvtest::MessageBoxRecorder;

namespace {
class RuntimeUpdateProcedure : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBoxRecorder::Instance().Clear();
        web_ = onlinetest::StartSim();
        ASSERT_TRUE(web_);
        SetCurrentDevice(QStringLiteral("127.0.0.1:5555"));
        SetAdbExecutor([this](const QStringList&, int, int, bool) { return QByteArray("    versionName=") + deviceVersion + "\r\n"; });
        ui_.download = [this](const QString&, const QString&, const QString&) {
            calls << QStringLiteral("download");
            return downloadWorks;
        };
        ui_.reinstall = [this](const QString& local, const QString& device) {
            calls << QStringLiteral("reinstall %1 %2").arg(local, device);
            return reinstallWorks;
        };
    }
    void TearDown() override
    {
        SetAdbExecutor({});
        SetCurrentDevice(QString());
    }
    bool Run(bool* updated = nullptr) { return EnsureDebugRuntimeCurrent(QString(), DebugRunUpdateTexts(), ui_, updated); }

    std::unique_ptr<websim::WebSim> web_;
    RuntimeUpdateUi ui_;
    QByteArray deviceVersion = "0.0.1";
    bool downloadWorks = true;
    bool reinstallWorks = true;
    QStringList calls;
};
} // namespace

TEST_F(RuntimeUpdateProcedure, CurrentDeviceNeedsNothing)
{
    web_->SetVersion("5", {"1.0.0", "", "dQuvApp.apk", ""});
    deviceVersion = "1.0.0";
    bool updated = true;
    EXPECT_TRUE(Run(&updated));
    EXPECT_FALSE(updated);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(MessageBoxRecorder::Instance().Calls().empty());
}

TEST_F(RuntimeUpdateProcedure, NewerServerAsksDownloadsAndReinstalls)
{
    web_->SetVersion("5", {"2.0.0", "", "dQuvApp.apk", ""});
    // Declined: the invitation to download by hand, nothing else.
    MessageBoxRecorder::Instance().QueueAnswer(IDNO);
    EXPECT_FALSE(Run());
    EXPECT_TRUE(calls.isEmpty());
    // Accepted, but the download fails.
    MessageBoxRecorder::Instance().QueueAnswer(IDYES);
    downloadWorks = false;
    EXPECT_FALSE(Run());
    EXPECT_EQ(calls, QStringList{QStringLiteral("download")});
    // Accepted, downloaded, reinstalled (the package on disk is still unreadable here: no version).
    calls.clear();
    MessageBoxRecorder::Instance().QueueAnswer(IDYES);
    downloadWorks = true;
    bool updated = false;
    EXPECT_TRUE(Run(&updated));
    EXPECT_TRUE(updated);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("download"), QStringLiteral("reinstall  0.0.1")}));
    const QStringList texts = MessageBoxRecorder::Instance().Texts();
    ASSERT_EQ(texts.size(), 5);
    EXPECT_EQ(texts[0], QStringLiteral("更新至最新版调试版本"));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("由于放弃更新! 请至官网下载中心下载更新\n")));
    EXPECT_EQ(texts[3], QStringLiteral("自动更新失败,请再次尝试!"));
    EXPECT_EQ(MessageBoxRecorder::Instance().Calls()[0].caption, QStringLiteral("Vantor"));
}

TEST_F(RuntimeUpdateProcedure, FailedReinstallIsReported)
{
    // A device version of another shape than the disk's (none: 0.0.2) is not current; the disk is
    // as new as the server, so the package on disk is reinstalled without a download.
    deviceVersion = "1.0";
    web_->SetVersion("5", {"0.0.2", "", "dQuvApp.apk", ""});
    reinstallWorks = false;
    EXPECT_FALSE(Run());
    EXPECT_EQ(calls, QStringList{QStringLiteral("reinstall  1.0")});
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("自动更新失败,请手动安装或再次尝试!")});
}
