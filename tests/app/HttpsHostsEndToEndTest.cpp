// The maker's services behind host settings that name https://, with the program as its wiring
// builds it: the background threads of a start (version query, update page, news, catalogue
// download) and the login of the ribbon reach the simulated services over TLS only, with a
// certificate of an authority the test trusts; a certificate for another host is refused and said.
#include "ModalDriver.h"
#include "OnlineTestSupport.h"
#include "WiredFrameFixture.h"

#include "core/AppGlobals.h"
#include "core/MessageBox.h"
#include "editor/CatalogueLoading.h"
#include "online/DesktopAlert.h"
#include "online/DlgUserLogin.h"
#include "online/FrameThreads.h"
#include "online/LoginToken.h"
#include "online/VerMng.h"

#include <QLabel>
#include <QLineEdit>

namespace {

const char* kToken = "tok-https-0123456789abcdef";

class HttpsHostsEndToEnd : public WiredFrameTest {
protected:
    void SetUp() override
    {
        WiredFrameTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        authority_ = std::make_unique<onlinetest::TrustedAuthority>();
        services.scanDevices = {}; // no debug bridge in these tests
        SetLoginToken(QString());
    }
    void TearDown() override
    {
        WiredFrameTest::TearDown();
        SetNewsSchedule({});
        web_.reset();
        authority_.reset();
    }
    // The simulated services over TLS with a certificate for `names`, every host setting naming
    // https://localhost and its port.
    void StartServices(const std::string& names)
    {
        web_ = authority_->StartSim(names);
        ASSERT_TRUE(web_);
        web_->AddAccount("author", "pw-1", kToken);
        onlinetest::PointHostsAt(QStringLiteral("https://localhost:%1").arg(web_->Port()));
    }
    bool Asked(const std::string& pathStart) const
    {
        for (const websim::JournalEntry& e : web_->Journal())
            if (e.target.rfind(pathStart, 0) == 0)
                return true;
        return false;
    }
    // 注册\登录 on the ribbon, the account typed and Enter pressed in the dialog; `after` runs in
    // the dialog once its login has ended.
    void LogInFromTheRibbon(const std::function<void(CDlgUserLogin*)>& after = {})
    {
        ModalDriver driver;
        driver.On<CDlgUserLogin>([after](CDlgUserLogin* dlg) {
            QTest::keyClicks(dlg->AccountEdit(), QStringLiteral("author"));
            QTest::keyClicks(dlg->PasswordEdit(), QStringLiteral("pw-1"));
            QTest::keyClick(dlg->PasswordEdit(), Qt::Key_Return);
            if (after) {
                dlg->WaitForLogin();
                after(dlg);
            }
        });
        ClickRibbon(ID_BTN_USERLOGIN);
        EXPECT_EQ(driver.Seen(), QStringList{QStringLiteral("CDlgUserLogin")});
    }

    std::unique_ptr<onlinetest::TrustedAuthority> authority_;
    std::unique_ptr<websim::WebSim> web_;
};

TEST_F(HttpsHostsEndToEnd, EveryHostThatNamesHttpsIsReachedOverTls)
{
    ASSERT_NO_FATAL_FAILURE(StartServices(onlinetest::TrustedAuthority::kLocalNames));
    // The server's catalogue differs from the program folder's; its download address names the
    // server over https (by its address, which the certificate names too).
    const std::string catalogue = quvtest::ReadFileBytes(g_strAppDir + "/api.xml") + "<!-- served over TLS -->\r\n";
    web_->SetFile("qapi.xml", catalogue);
    web_->SetVersion("8", {"9.9.9", "", "qapi.xml", ""});
    web_->SetNews("\xef\xbb\xbfUV新闻开始</br>8</br>安全连接</br>新闻经由https送达</br>https://localhost/n</br>QUV新闻结束");
    SetNewsSchedule({std::chrono::milliseconds(0), std::chrono::milliseconds(20), std::chrono::milliseconds(20)});

    // A start with the program's background threads, after the catalogues were read as a start reads them.
    LoadCatalogues();
    RestartFrame(true);
    ASSERT_TRUE(quvtest::WaitUntil([] { return onlinetest::ShownNewsAlert() != nullptr; }, quvtest::kEventLimitMs)) << "the news (MainWeb)";
    EXPECT_EQ(onlinetest::ShownNewsAlert()->titleLabel->text(), QStringLiteral("安全连接"));
    EXPECT_TRUE(Asked("/index/cilentList.html")) << "the update page (WebSite)";
    ASSERT_TRUE(quvtest::WaitUntil([] { return CVerMng::GetInstance()->GetVerInfo(kVerApiCatalogue).strServerVer == "9.9.9"; },
                                   quvtest::kEventLimitMs))
        << "the version query (MainWeb)";
    ASSERT_TRUE(quvtest::WaitUntil([&] { return quvtest::ReadFileBytes(g_strAppDir + "/api.xml") == catalogue; },
                                   quvtest::kEventLimitMs))
        << "the catalogue download";
    EXPECT_TRUE(Asked("/files/qapi.xml"));
    onlinetest::ShownNewsAlert()->close();

    // The login of the ribbon (WebService).
    LogInFromTheRibbon();
    EXPECT_TRUE(IsLoggedIn());
    EXPECT_EQ(GetLoginToken(), QString::fromLatin1(kToken));
    EXPECT_TRUE(Asked("/file/gettoken"));
    EXPECT_TRUE(quvtest::MessageBoxRecorder::Instance().Calls().empty());
}

TEST_F(HttpsHostsEndToEnd, ALoginToAServerWhoseCertificateNamesAnotherHostIsRefusedAndSaid)
{
    ASSERT_NO_FATAL_FAILURE(StartServices("DNS:www.other.example"));
    LogInFromTheRibbon([](CDlgUserLogin* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
    const auto calls = quvtest::MessageBoxRecorder::Instance().Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].text.startsWith(QStringLiteral("操作失败! 服务器的证书未通过验证,账号和密码没有发出! \r\n")))
        << calls[0].text.toStdString();
    EXPECT_TRUE(calls[0].text.contains(QStringLiteral("服务器证书验证失败: "))) << calls[0].text.toStdString();
    EXPECT_TRUE(calls[0].text.contains(QStringLiteral("'localhost'"))) << "the message names the host asked for";
    EXPECT_EQ(calls[0].caption, QStringLiteral("Vantor"));
    EXPECT_FALSE(IsLoggedIn());
    EXPECT_TRUE(web_->Journal().empty()) << "the account and password never reached the server";
}

} // namespace
