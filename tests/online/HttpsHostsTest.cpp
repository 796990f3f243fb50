// Host settings that name their scheme: the base of every address on a host, the web-service
// calls over TLS, and certificates that are refused for every kind of request.
#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "core/Settings.h"
#include "online/DownFile.h"
#include "online/NewsFeed.h"
#include "online/OnlineHosts.h"
#include "online/WebClient.h"
#include "online/WininetHttp.h"

#include <gtest/gtest.h>

using onlinehosts::Host;

TEST(OnlineHosts, EachSettingGivesTheBaseOfItsAddresses)
{
    onlinetest::InitProgramFolder();
    struct Case {
        const char* key;
        Host host;
        const char* setting;
        const char* path;
        const char* address;
    } cases[] = {
        // Without a scheme: plain http, the web service on its own port unless the setting names one.
        {"WebService", Host::WebService, "ws.example:8086", "/file/gettoken?", "http://ws.example:8086/file/gettoken?"},
        {"WebService", Host::WebService, "ws.example", "/author/serList", "http://ws.example:8086/author/serList"},
        {"WebService", Host::WebService, "[::1]", "/x", "http://[::1]:8086/x"},
        {"WebService", Host::WebService, "[::1]:9000", "/x", "http://[::1]:9000/x"},
        {"MainWeb", Host::MainWeb, "www.example", "/NewsServlet", "http://www.example/NewsServlet"},
        {"WebSite", Host::WebSite, "  site.example:10010/ ", "", "http://site.example:10010"},
        {"FileHost", Host::FileHost, "file.example", "/help/word.html", "http://file.example/help/word.html"},
        // A named scheme is kept (in lower case, as the transfers recognise it) with its own port.
        {"WebService", Host::WebService, "https://ws.example", "/file/gettoken?", "https://ws.example/file/gettoken?"},
        {"WebService", Host::WebService, "HTTPS://Ws.Example:8443/", "/x", "https://Ws.Example:8443/x"},
        {"MainWeb", Host::MainWeb, "https://www.example:4443", "/lorv/devUtil/client?type=3",
         "https://www.example:4443/lorv/devUtil/client?type=3"},
        {"WebSite", Host::WebSite, "https://site.example", "/index/cilentList.html2.1.1",
         "https://site.example/index/cilentList.html2.1.1"},
        {"FileHost", Host::FileHost, "https://file.example", "/help/word.html", "https://file.example/help/word.html"},
        {"MainWeb", Host::MainWeb, "http://www.example:81", "/NewsServlet", "http://www.example:81/NewsServlet"},
    };
    for (const auto& c : cases) {
        WriteSetting(QStringLiteral("Online"), QString::fromLatin1(c.key), QString::fromLatin1(c.setting));
        EXPECT_EQ(onlinehosts::Address(c.host, QString::fromLatin1(c.path)), QString::fromLatin1(c.address)) << c.setting;
    }
}

namespace {

const char* kToken = "tok-0123456789abcdefghij";

} // namespace

TEST(HttpsHosts, EveryWebServiceCallReachesTheServiceOverTls)
{
    onlinetest::TrustedAuthority authority;
    const auto sim = authority.StartSim();
    ASSERT_TRUE(sim);
    onlinetest::PointHostsAt(QStringLiteral("https://localhost:%1").arg(sim->Port()));
    sim->AddAccount("author", "pw", kToken);
    sim->SetCloudPhones({"CP1"});
    const QString file = quvtest::TestTempDir() + "/up.rc";
    quvtest::WriteFileBytes(file, "7z-bytes");

    CWebClient web;
    QString out;
    struct Case {
        const char* path;
        std::function<bool()> call;
    } cases[] = {
        {"/file/gettoken", [&] { web.GetToken("author", "pw"); return web.GetData() == kToken; }},
        {"/author/serList", [&] { return web.GetSerList(kToken) == "CP1|"; }},
        {"/author/getStatus", [&] { return web.GetStatus(kToken, out) == 2; }},
        {"/file/scriptUpload", [&] { return web.ScriptUpload(file, "demo.rc", kToken); }},
    };
    for (const auto& c : cases) {
        sim->ClearJournal();
        EXPECT_TRUE(c.call()) << c.path << ": " << web.GetErrorText().toStdString();
        EXPECT_TRUE(web.GetErrorText().isEmpty()) << c.path;
        const auto journal = sim->Journal();
        ASSERT_EQ(journal.size(), 1u) << c.path;
        EXPECT_EQ(journal[0].path, c.path);
    }
    EXPECT_NE(sim->Journal()[0].body.find("7z-bytes"), std::string::npos);
}

TEST(HttpsHosts, ACertificateNotTrustedOrForAnotherHostIsRefusedForEveryRequest)
{
    onlinetest::TrustedAuthority trusted;
    websim::TestAuthority stranger;
    const auto forAnotherName = trusted.StartSim("DNS:other.example,IP:10.0.0.1");
    auto untrusted = std::make_unique<websim::WebSim>(stranger.Issue(onlinetest::TrustedAuthority::kLocalNames));
    ASSERT_TRUE(forAnotherName);
    ASSERT_TRUE(untrusted->Start());
    struct Case {
        const char* what;
        websim::WebSim* sim;
        bool reasonNamesTheHost;
    } cases[] = {
        {"a certificate of the trusted authority for another name", forAnotherName.get(), true},
        {"a certificate of an authority nobody trusts", untrusted.get(), false},
    };
    const QString target = quvtest::TestTempDir() + "/kept.bin";
    quvtest::WriteFileBytes(target, "old");
    for (const auto& c : cases) {
        c.sim->SetFile("f.bin", "new");
        const QString base = QStringLiteral("https://localhost:%1").arg(c.sim->Port());
        onlinetest::PointHostsAt(base);
        // A web-service call says that the certificate was refused, and why.
        CWebClient web;
        web.GetToken("author", "pw");
        EXPECT_EQ(web.GetErrorCode(), Hir_CertRefused) << c.what;
        const QString text = web.GetErrorText();
        EXPECT_TRUE(text.startsWith(QString::fromUtf8("服务器证书验证失败: "))) << c.what << ": " << text.toStdString();
        EXPECT_EQ(text.contains("'localhost'"), c.reasonNamesTheHost) << text.toStdString();
        // The news and a download from the host get nothing either.
        std::string body;
        EXPECT_FALSE(FetchPage(NewsUrl(), 2047, 5000, body)) << c.what;
        CDownFile down;
        down.SetDownload(base + "/files/f.bin", target);
        ASSERT_TRUE(down.Start(nullptr));
        ASSERT_TRUE(down.Wait(quvtest::kEventLimitMs));
        EXPECT_EQ(down.GetResult(), CDownFile::kFailed) << c.what;
        EXPECT_EQ(quvtest::ReadFileBytes(target), "old") << c.what;
        EXPECT_TRUE(c.sim->Journal().empty()) << c.what << ": nothing reached the service";
    }
}
