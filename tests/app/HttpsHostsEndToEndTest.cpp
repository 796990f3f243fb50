// The maker's services behind host settings that name https:// or an IPv6 address, with the
// program as its wiring builds it: the background threads of a start (version query, update page,
// news, catalogue download) and the login of the ribbon reach the simulated services (over TLS
// only, with a certificate of an authority the test trusts, where the setting names https://); a
// certificate for another host is refused and said, and so is an authorities' bundle that cannot
// be read.
#include "ModalDriver.h"
#include "OnlineTestSupport.h"
#include "WiredFrameFixture.h"

#include "core/AppGlobals.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "editor/CatalogueLoading.h"
#include "online/DesktopAlert.h"
#include "online/DlgUserLogin.h"
#include "online/FrameThreads.h"
#include "online/LoginToken.h"
#include "online/VerMng.h"
#include "platform/AtomicFile.h"

#include <QFile>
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
    // The simulated services on the IPv6 loopback, over TLS or not, every host setting naming
    // [::1] and its port (after https:// for TLS).
    void StartServicesOnIpv6(bool tls)
    {
        web_ = tls ? authority_->StartSim(onlinetest::TrustedAuthority::kLocalNames, "::1") : std::make_unique<websim::WebSim>();
        ASSERT_TRUE(web_ && (tls || web_->Start(0, "::1")));
        web_->AddAccount("author", "pw-1", kToken);
        onlinetest::PointHostsAt(QStringLiteral("%1[::1]:%2").arg(tls ? "https://" : "").arg(web_->Port()));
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

    // A start with the program's background threads, then the login of the ribbon: the update page
    // (WebSite), the news and the version query (MainWeb), the catalogue's download from the
    // address the version gives, and the login (WebService) reach the services.
    void ExpectTheStartAndTheLoginReachTheServices()
    {
        // The server's catalogue differs from the program folder's; its download address names the
        // server as its version record gives it (by its address, which a certificate names too).
        const std::string catalogue = quvtest::ReadFileBytes(g_strAppDir + "/api.xml") + "<!-- served anew -->\r\n";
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

    std::unique_ptr<onlinetest::TrustedAuthority> authority_;
    std::unique_ptr<websim::WebSim> web_;
};

TEST_F(HttpsHostsEndToEnd, EveryHostThatNamesHttpsIsReachedOverTls)
{
    ASSERT_NO_FATAL_FAILURE(StartServices(onlinetest::TrustedAuthority::kLocalNames));
    ExpectTheStartAndTheLoginReachTheServices();
}

// A host setting that is an IPv6 address, with or without https:// (each in a process of its own,
// as every start is).
class Ipv6HostsEndToEnd : public HttpsHostsEndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(Ipv6HostsEndToEnd, AnIpv6AddressAsHostIsReachedByTheStartAndTheLogin)
{
    if (const QString why = onlinetest::NoIpv6Loopback(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_NO_FATAL_FAILURE(StartServicesOnIpv6(GetParam()));
    ExpectTheStartAndTheLoginReachTheServices();
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, Ipv6HostsEndToEnd, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Https" : "Http"; });

// An authorities' bundle that the environment names but that cannot be read: the login says that
// this machine's set-up failed and nothing was sent (no word of the network or a firewall), and
// which file, named by which variable, could not be read and why.
TEST_F(HttpsHostsEndToEnd, ALoginWithAnAuthoritiesBundleThatCannotBeReadSaysWhichAndWhy)
{
    ASSERT_NO_FATAL_FAILURE(StartServices(onlinetest::TrustedAuthority::kLocalNames));
    const QString missing = quvtest::TestTempDir() + "/no-such-bundle.pem";
    onlinetest::EnvironmentVariable bundle("CURL_CA_BUNDLE", QFile::encodeName(missing));
    LogInFromTheRibbon([](CDlgUserLogin* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
    EXPECT_EQ(quvtest::MessageBoxRecorder::Instance().Texts(),
              QStringList{QStringLiteral("操作失败! 本机的网络设置无法使用,账号和密码没有发出! \r\n初始化失败: "
                                         "环境变量 CURL_CA_BUNDLE 指定的证书颁发机构文件无法读取: %1: %2")
                              .arg(missing, SystemErrorText(ENOENT))});
    EXPECT_FALSE(IsLoggedIn());
    EXPECT_TRUE(web_->Journal().empty()) << "the account and password never left the program";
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

// A login that the service answers with an error status (whatever its body says), from the
// ribbon: the message says that the server answered with an error, and which; nobody is logged in.
TEST_F(HttpsHostsEndToEnd, ALoginAnsweredWithAnErrorStatusSaysWhichStatus)
{
    ASSERT_NO_FATAL_FAILURE(StartServices(onlinetest::TrustedAuthority::kLocalNames));
    const std::string success = std::string(R"({"resultCode":"00000","resultMsg":"","data":")") + kToken + "\"}";
    const std::string elsewhere = web_->BaseUrl() + "/elsewhere";
    web_->SetReply("/elsewhere", 200, success);
    const struct {
        int status;
        bool redirect;
        QString shown;
    } cases[] = {
        {500, false, QStringLiteral("HTTP 500")},
        {503, false, QStringLiteral("HTTP 503")},
        {302, true, QStringLiteral("HTTP 302, 转向 ") + QString::fromStdString(elsewhere)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        web_->ClearReply("/file/gettoken");
        if (c.redirect)
            web_->SetRedirect("/file/gettoken", elsewhere, c.status);
        else
            web_->SetReply("/file/gettoken", c.status, success);
        quvtest::MessageBoxRecorder::Instance().Clear();
        LogInFromTheRibbon([](CDlgUserLogin* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
        EXPECT_EQ(quvtest::MessageBoxRecorder::Instance().Texts(),
                  QStringList{QStringLiteral("登录失败! 服务器返回了错误,请稍后重新尝试! \r\n服务器返回错误状态: ") + c.shown});
        EXPECT_FALSE(IsLoggedIn());
        EXPECT_TRUE(Asked("/file/gettoken"));
    }
}

// A host setting that names no server (a scheme without "//" here): the login from the ribbon
// sends nothing and names the setting.
TEST_F(HttpsHostsEndToEnd, ALoginToASettingThatNamesNoServerSendsNothingAndNamesIt)
{
    ASSERT_NO_FATAL_FAILURE(StartServices(onlinetest::TrustedAuthority::kLocalNames));
    const QString setting = QStringLiteral("https:%1").arg(web_->Port());
    WriteSetting(QStringLiteral("Online"), QStringLiteral("WebService"), setting);
    LogInFromTheRibbon([](CDlgUserLogin* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
    EXPECT_EQ(quvtest::MessageBoxRecorder::Instance().Texts(),
              QStringList{QStringLiteral("操作失败! 服务器地址的设置无效,账号和密码没有发出! \r\n无效的URL: 主机设置 [Online] WebService 的值 "
                                         "\"%1\" 无效: 协议名后应为 \"://\" (应为 host[:port] 或 scheme://host[:port], scheme 为 "
                                         "http 或 https, IPv6 地址写在方括号里)")
                              .arg(setting)});
    EXPECT_FALSE(IsLoggedIn());
    EXPECT_TRUE(web_->Journal().empty()) << "the account and password never left the program";
}

} // namespace
