// Host settings that name their scheme or an IPv6 address: the base of every address on a host,
// the web-service calls over TLS, certificates and authorities' bundles that fail every kind of
// request, and downloads over https that go on over https only.
#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "core/Settings.h"
#include "online/DownFile.h"
#include "online/HttpSetup.h"
#include "online/NewsFeed.h"
#include "online/OnlineHosts.h"
#include "online/VerMng.h"
#include "online/WebClient.h"
#include "online/WininetHttp.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QUrl>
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

// A host setting is host[:port] or scheme://host[:port] and nothing else: what the request reads
// from the address it gives (host, port, and whether it is secure) is what the setting says, and
// any other setting gives no address and a message that names the setting.
TEST(OnlineHosts, ASettingIsAHostWithItsPortOrRefusedNamingTheSetting)
{
    onlinetest::InitProgramFolder();
    const struct {
        const char* setting;
        const char* host;
        int port;
        bool secure;
    } accepted[] = {
        {"ws.example", "ws.example", 8086, false},
        {" ws.example:9000 ", "ws.example", 9000, false},
        {"http://ws.example", "ws.example", 80, false},
        {"HTTPS://ws.example", "ws.example", 443, true},
        {"https://ws.example:8443/", "ws.example", 8443, true},
        {"[::1]", "::1", 8086, false},
        {"https://[2001:db8::7]:9443", "2001:db8::7", 9443, true},
        {"10.0.0.5", "10.0.0.5", 8086, false},
    };
    for (const auto& c : accepted) {
        WriteSetting(QStringLiteral("Online"), QStringLiteral("WebService"), QString::fromLatin1(c.setting));
        QString why;
        const QString address = onlinehosts::Address(Host::WebService, QStringLiteral("/file/gettoken?"), &why);
        EXPECT_TRUE(why.isEmpty()) << c.setting << ": " << why.toStdString();
        const std::optional<HttpAddress> read = ReadHttpAddress(address.toStdString());
        ASSERT_TRUE(read) << c.setting;
        const QUrl url(QString::fromStdString(read->url));
        EXPECT_EQ(url.host(), QString::fromLatin1(c.host)) << c.setting;
        EXPECT_EQ(url.port(read->secure ? 443 : 80), c.port) << c.setting;
        EXPECT_EQ(read->secure, c.secure) << c.setting;
        EXPECT_EQ(url.path(), QStringLiteral("/file/gettoken")) << c.setting;
    }
    const struct {
        const char* key;
        Host host;
        const char* setting;
        const char* reason; // what the message says is wrong
    } refused[] = {
        {"WebService", Host::WebService, "user:pw@ws.example", "不能含有用户名或密码"},
        {"WebService", Host::WebService, "https://user@ws.example", "不能含有用户名或密码"},
        {"MainWeb", Host::MainWeb, "www.example?x=1", "不能含有查询或片段"},
        {"MainWeb", Host::MainWeb, "www.example#f", "不能含有查询或片段"},
        {"WebService", Host::WebService, "https:/ws.example", "协议名后应为 \"://\""},
        {"WebService", Host::WebService, "https:443", "协议名后应为 \"://\""},
        {"FileHost", Host::FileHost, "ftp://file.example", "协议 ftp 不受支持,只能是 http 或 https"},
        {"WebSite", Host::WebSite, "site.example/bbs", "不能含有路径"},
        {"WebService", Host::WebService, "ws.example:0", "端口 0 无效"},
        {"WebService", Host::WebService, "ws.example:abc", ""},
        {"WebService", Host::WebService, "[::1", ""},
    };
    for (const auto& c : refused) {
        WriteSetting(QStringLiteral("Online"), QString::fromLatin1(c.key), QString::fromLatin1(c.setting));
        QString why;
        EXPECT_EQ(onlinehosts::Address(c.host, QStringLiteral("/x"), &why), QString()) << c.setting;
        const QString named = QStringLiteral("主机设置 [Online] %1 的值 \"%2\" 无效: ").arg(c.key, c.setting);
        EXPECT_TRUE(why.startsWith(named)) << why.toStdString();
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.reason))) << why.toStdString();
        EXPECT_GT(why.size(), named.size() + 2) << c.setting;
        WriteSetting(QStringLiteral("Online"), QString::fromLatin1(c.key), QStringLiteral("h.example"));
    }
    // A blank setting counts as none and gives the default; a blank address itself is refused.
    QString why;
    EXPECT_EQ(onlinehosts::BaseAddress(QStringLiteral("MainWeb"), QStringLiteral("  "), 0, &why), QString());
    EXPECT_TRUE(why.startsWith(QStringLiteral("主机设置 [Online] MainWeb 的值 \"  \" 无效: 地址为空"))) << why.toStdString();
}

namespace {

const char* kToken = "tok-0123456789abcdefghij";

} // namespace

// A web-service call to a setting that names no server sends nothing and says which setting.
TEST(OnlineHosts, ACallToARefusedSettingSendsNothingAndNamesIt)
{
    auto sim = onlinetest::StartSim();
    ASSERT_TRUE(sim);
    const QString setting = QStringLiteral("user:pw@127.0.0.1:%1").arg(sim->Port());
    WriteSetting(QStringLiteral("Online"), QStringLiteral("WebService"), setting);
    WriteSetting(QStringLiteral("Online"), QStringLiteral("MainWeb"), QStringLiteral("127.0.0.1:%1?x=1").arg(sim->Port()));
    const QString file = quvtest::TestTempDir() + "/up.rc";
    quvtest::WriteFileBytes(file, "bytes");
    CWebClient web;
    web.GetToken("author", "pw");
    EXPECT_TRUE(web.GetErrorText().startsWith(QStringLiteral("无效的URL: 主机设置 [Online] WebService 的值 \"%1\" 无效: ").arg(setting)))
        << web.GetErrorText().toStdString();
    EXPECT_EQ(web.GetErrorCode(), Hir_IllegalUrl);
    EXPECT_FALSE(web.ScriptUpload(file, "demo.rc", kToken));
    EXPECT_TRUE(web.GetErrorText().contains(QStringLiteral("[Online] WebService"))) << web.GetErrorText().toStdString();
    CVerMng versions;
    QString why;
    EXPECT_FALSE(versions.QueryServer("8", kVerApiCatalogue, &why));
    EXPECT_TRUE(why.startsWith(QStringLiteral("无效的URL: 主机设置 [Online] MainWeb "))) << why.toStdString();
    EXPECT_TRUE(sim->Journal().empty());
}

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

// A host setting that is an IPv6 address, with or without https://: the login, the cloud phones,
// the upload, the version query, the news and a download of the version's file all reach the
// services listening on ::1.
TEST(HttpsHosts, AnIpv6AddressAsHostIsReachedByEveryRequest)
{
    if (const QString why = onlinetest::NoIpv6Loopback(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    onlinetest::TrustedAuthority authority;
    const QString file = quvtest::TestTempDir() + "/up.rc";
    quvtest::WriteFileBytes(file, "7z-bytes");
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https://[::1]" : "[::1]");
        std::unique_ptr<websim::WebSim> sim = tls ? authority.StartSim(onlinetest::TrustedAuthority::kLocalNames, "::1")
                                                  : std::make_unique<websim::WebSim>();
        ASSERT_TRUE(sim && (tls || sim->Start(0, "::1")));
        onlinetest::PointHostsAt(QStringLiteral("%1[::1]:%2").arg(tls ? "https://" : "").arg(sim->Port()));
        sim->AddAccount("author", "pw", kToken);
        sim->SetCloudPhones({"CP1"});
        sim->SetFile("qapi.xml", "<api/>");
        sim->SetVersion("8", {"2.0.0", "", "qapi.xml", ""});
        sim->SetNews("news");

        CWebClient web;
        web.GetToken("author", "pw");
        EXPECT_EQ(web.GetData(), kToken) << web.GetErrorText().toStdString();
        EXPECT_EQ(web.GetSerList(kToken), "CP1|");
        EXPECT_TRUE(web.ScriptUpload(file, "demo.rc", kToken)) << web.GetErrorText().toStdString();
        CVerMng versions;
        ASSERT_TRUE(versions.QueryServer("8", kVerApiCatalogue));
        const VerInfo rec = versions.GetVerInfo(kVerApiCatalogue);
        EXPECT_EQ(rec.strDownAddr, QString::fromStdString(sim->BaseUrl() + "/files/qapi.xml"));
        std::string news;
        EXPECT_TRUE(FetchPage(NewsUrl(), 2047, 20000, news));
        EXPECT_EQ(news, "news");
        const QString target = quvtest::TestTempDir() + "/qapi.xml";
        CDownFile down;
        down.SetDownload(rec.strDownAddr, target, rec.strFileMd5);
        ASSERT_TRUE(down.Start(nullptr));
        ASSERT_TRUE(down.Wait(quvtest::kEventLimitMs));
        EXPECT_EQ(down.GetResult(), CDownFile::kDone);
        EXPECT_EQ(quvtest::ReadFileBytes(target), "<api/>");

        QStringList paths;
        for (const websim::JournalEntry& e : sim->Journal())
            paths << QString::fromStdString(e.path);
        EXPECT_EQ(paths, (QStringList{"/file/gettoken", "/author/serList", "/file/scriptUpload", "/lorv/devUtil/client",
                                      "/NewsServlet", "/files/qapi.xml"}));
    }
}

// A download that starts on https:// follows redirects to https:// only: one sent on to plain
// http:// (at once, or after an https:// step) stops before anything is fetched there, says why,
// and leaves the file as it was. A file without an MD5 (a cloud phone's picture) is one such.
TEST(HttpsHosts, AnHttpsDownloadFollowsRedirectsToHttpsOnly)
{
    onlinetest::TrustedAuthority authority;
    const auto secure = authority.StartSim();
    websim::WebSim plain;
    ASSERT_TRUE(secure);
    ASSERT_TRUE(plain.Start());
    secure->SetFile("f.bin", "over tls");
    plain.SetFile("f.bin", "in the clear");
    secure->SetRedirect("/to-https", secure->BaseUrl() + "/files/f.bin");
    secure->SetRedirect("/to-http", plain.BaseUrl() + "/files/f.bin");
    secure->SetRedirect("/to-https-then-http", secure->BaseUrl() + "/to-http");
    const struct {
        const char* path;
        int result;
        std::string bytes;
    } cases[] = {
        {"/to-https", CDownFile::kDone, "over tls"},
        {"/to-http", CDownFile::kInsecureRedirect, "old"},
        {"/to-https-then-http", CDownFile::kInsecureRedirect, "old"},
    };
    const QString target = quvtest::TestTempDir() + "/shot.png";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        quvtest::WriteFileBytes(target, "old");
        CDownFile down;
        down.SetDownload(QString::fromStdString(secure->BaseUrl() + c.path), target);
        ASSERT_TRUE(down.Start(nullptr));
        ASSERT_TRUE(down.Wait(quvtest::kEventLimitMs));
        EXPECT_EQ(down.GetResult(), c.result);
        EXPECT_EQ(quvtest::ReadFileBytes(target), c.bytes);
        EXPECT_TRUE(plain.Journal().empty()) << "nothing was asked of the plain http host";
        if (c.result != CDownFile::kDone) {
            EXPECT_EQ(DownloadFailureMessage(QStringLiteral("图片下载失败"), {down.GetResult()}),
                      QStringLiteral("服务器把https下载转到了不加密的地址,文件未下载,原文件保持不变\n图片下载失败"));
        }
    }
}

// An authorities' bundle that the environment names but that cannot be read fails every request
// before it is sent, as this machine's set-up that failed, and the failure says which file, which
// variable named it, and why.
TEST(HttpsHosts, AnAuthoritiesBundleThatCannotBeReadIsNamedWithItsReason)
{
    onlinetest::TrustedAuthority authority;
    const auto sim = authority.StartSim();
    ASSERT_TRUE(sim);
    sim->AddAccount("author", "pw", kToken);
    onlinetest::PointHostsAt(QStringLiteral("https://localhost:%1").arg(sim->Port()));
    const QString missing = quvtest::TestTempDir() + "/no-such-bundle.pem";
    const QString folder = quvtest::TestTempDir() + "/bundle-folder";
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        const char* variable;
        QString file;
        QString why;
    } cases[] = {
        {"CURL_CA_BUNDLE", missing, SystemErrorText(ENOENT)},
        {"SSL_CERT_FILE", missing, SystemErrorText(ENOENT)},
        {"CURL_CA_BUNDLE", folder, QStringLiteral("不是普通文件,而是文件夹")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        const bool curl = std::string(c.variable) == "CURL_CA_BUNDLE";
        onlinetest::EnvironmentVariable curlBundle("CURL_CA_BUNDLE", curl ? std::optional(QFile::encodeName(c.file)) : std::nullopt);
        onlinetest::EnvironmentVariable sslFile("SSL_CERT_FILE", curl ? std::nullopt : std::optional(QFile::encodeName(c.file)));
        const QString reason =
            QStringLiteral("环境变量 %1 指定的证书颁发机构文件无法读取: %2: %3").arg(QString::fromLatin1(c.variable), c.file, c.why);
        // The cloud phones' list shows the client's text; the login adds it to its own message.
        CWebClient web;
        EXPECT_EQ(web.GetSerList(kToken), QStringLiteral("初始化失败: ") + reason);
        web.GetToken("author", "pw");
        EXPECT_EQ(web.GetErrorCode(), Hir_InitErr) << "this machine's set-up, not the connection";
        EXPECT_EQ(web.GetErrorReason(), reason);
        EXPECT_TRUE(sim->Journal().empty()) << "nothing reached the service";
    }
}
