// The package build and install, end to end: the main frame's 生成 and 安装 buttons clicked with
// the mouse, the version dialog answered with the keyboard, the sources uploaded to the simulated
// web services, the package made with the real package tools and installed on a simulated phone
// through the real debug bridge.
#include "ApkFixture.h"
#include "EditorFixture.h"
#include "OnlineTestSupport.h"
#include "SimPhone.h"
#include "core/CommandIds.h"
#include "core/PackWorkRoot.h"
#include "core/RibbonBar.h"
#include "device/ApkCommands.h"
#include "device/ApkDialogs.h"
#include "device/DeviceGlobals.h"
#include "online/LoginToken.h"
#include "project/OutputWnd.h"
#include "project/ProjectOpening.h"

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>

using devicetest::PrivateBridgeServer;
using devicetest::SimPhone;
using quvtest::MessageBoxRecorder;
using quvtest::ModalAnswer;
using quvtest::OnNextModal;

namespace {

constexpr int kWaitMs = 120000;

class ApkEndToEnd : public EditorTest {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("adb")).isEmpty() || !devicetest::PackToolsInstalled())
            GTEST_SKIP() << "adb or the package tools are not installed";
        EditorTest::SetUp();
        const QString release = devicetest::SeedTemplatePackage();
        if (release.isEmpty())
            GTEST_SKIP() << "the build made no template package";
        ASSERT_TRUE(devicetest::MakeSigningKey());
        ASSERT_TRUE(devicetest::SeedPackTemplate(EnsurePackWorkRoot()));
        web_ = onlinetest::StartSim();
        ASSERT_TRUE(web_);
        // The server offers the template the work root already holds: no template update.
        web_->SetVersion("3", {"2.1.0", "", "rQuvApp.apk", ""});
        bridge_ = devicetest::StartPrivateBridge();
        ASSERT_TRUE(bridge_);
        g_bDeviceAppAlive = false;

        root_ = quvtest::TestTempDir() + QStringLiteral("/work");
        src_ = root_ + QStringLiteral("/Demo");
        QDir().mkpath(src_ + QStringLiteral("/资源"));
        for (const char* d : {"/生成", "/编译"})
            QDir().mkpath(root_ + QString::fromUtf8(d));
        quvtest::WriteFileBytes(src_ + "/main.twin", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<布局 标题=\"设置\"/>\n");
        quvtest::WriteFileBytes(src_ + "/main.t", "traceprint(\"hello\")\n");
        SetCurrentProject(root_, QStringLiteral("Demo"), root_ + QStringLiteral("/Demo.quvproj"), src_, src_ + QStringLiteral("/main.t"),
                          QStringLiteral("main.t"), src_ + QStringLiteral("/main.twin"), root_ + QStringLiteral("/生成"),
                          root_ + QStringLiteral("/编译"), 0);
        UpdateCurrentProject([](ProjectSnapshot& p) {
            p.platform = 1;
            p.packageName = QStringLiteral("com.quv.demo.x");
            p.apkAppName = QStringLiteral("演示 Tap's");
        });
        frame->Services().projectLoaded = [] { return g_bProjectLoaded.load(); };
        // The login dialog answers with a token of the web services.
        frame->Services().loginToken = [] { return GetLoginToken(); };
        frame->Services().runLoginDialog = [this] {
            ++logins_;
            SetLoginToken(QStringLiteral("e2e-token-0123456789abcdef"));
            return true;
        };
        frame->SetPaneWidget(ID_VIEW_OUTPUTWND, new COutputWnd());
        InstallApkCommands(*frame, CurrentBuildFolders);

        phone_ = std::make_unique<SimPhone>(QStringList{QStringLiteral("--package"), QStringLiteral("com.quv.app=1.2.0")});
        ASSERT_TRUE(phone_->Ready());
        ASSERT_TRUE(bridge_->Run({QStringLiteral("connect"), phone_->Serial()}).contains(QStringLiteral("connected to")));
    }

    void TearDown() override
    {
        EditorTest::TearDown();
        phone_.reset();
        bridge_.reset();
        SetLoginToken(QString());
    }

    void Click(int id)
    {
        frame->UpdateCommandUi();
        QToolButton* b = frame->Ribbon()->ElementButton(id);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Answers the next version dialog with the keyboard and its OK button, while the answer lives.
    // The dialog runs its own event loop inside the worker's call to the interface thread.
    ModalAnswer AnswerVersionWhenAsked(const QString& version)
    {
        return OnNextModal(
            [version, this](QDialog* dialog) {
                auto* dlg = static_cast<ConfirmVer*>(dialog);
                askedVersion_ = dlg->VersionEdit()->text();
                dlg->VersionEdit()->selectAll();
                QTest::keyClicks(dlg->VersionEdit(), version);
                for (QPushButton* b : dlg->findChildren<QPushButton*>())
                    if (b->text() == u"确定")
                        QTest::mouseClick(b, Qt::LeftButton);
            },
            [](const QDialog* dialog) { return qobject_cast<const ConfirmVer*>(dialog) != nullptr; });
    }

    bool OutputHas(const QString& row)
    {
        return quvtest::WaitUntil([&] { return output.contains(row); }, kWaitMs);
    }

    std::unique_ptr<websim::WebSim> web_;
    std::unique_ptr<PrivateBridgeServer> bridge_;
    std::unique_ptr<SimPhone> phone_;
    QString root_, src_;
    int logins_ = 0;
    QString askedVersion_;
};

} // namespace

TEST_F(ApkEndToEnd, BuildThenInstallOnThePhone)
{
    {
        const ModalAnswer answer = AnswerVersionWhenAsked(QStringLiteral("3.1"));
        Click(ID_QD_BUILD);
        EXPECT_EQ(logins_, 1);
        ASSERT_TRUE(OutputHas(QStringLiteral(">apk生成成功"))) << output.join(u'\n').toStdString();
    }
    const QString apk = root_ + QStringLiteral("/生成/Demo.apk");
    ASSERT_TRUE(QFileInfo(apk).isFile());
    EXPECT_EQ(askedVersion_, QStringLiteral("2.1")); // the project's version was offered
    QProcess aapt;
    aapt.start(QStringLiteral("aapt"), {QStringLiteral("dump"), QStringLiteral("badging"), apk});
    aapt.waitForFinished(60000);
    const QString badging = QString::fromUtf8(aapt.readAll());
    EXPECT_TRUE(badging.contains(QStringLiteral("package: name='com.quv.demo.x' versionCode='1' versionName='3.1'")))
        << badging.toStdString();
    EXPECT_TRUE(badging.contains(QStringLiteral("application-label:'演示 Tap's'")));
    bool uploaded = false;
    for (const websim::JournalEntry& e : web_->Journal())
        uploaded = uploaded || e.path == "/file/scriptUpload";
    EXPECT_TRUE(uploaded);
    ASSERT_TRUE(quvtest::WaitUntil([&] { return !frame->m_bBusy; }, kWaitMs));

    // 安装: built again, the phone found through the bridge, installed and started.
    output.clear();
    {
        const ModalAnswer answer = AnswerVersionWhenAsked(QStringLiteral("3.2"));
        Click(ID_QD_APP_SETUP);
        ASSERT_TRUE(OutputHas(QStringLiteral(">安装APK成功..."))) << output.join(u'\n').toStdString();
    }
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("installed com.quv.demo.x 3.2")));
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("activity started com.quv.demo.x/ui.activity.MainActivity")));
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().contains(QStringLiteral("脚本 Demo 安装成功")));
    EXPECT_TRUE(output.contains(QStringLiteral(">检测USB连接的设备...")));
    ASSERT_TRUE(quvtest::WaitUntil([&] { return !frame->m_bBusy; }, kWaitMs));
}
