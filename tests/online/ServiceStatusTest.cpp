// Every call of the maker's services (login, upload, cloud phones, version query, news, update
// page) takes only a 2xx answer as its reply: an error status or a redirect fails the call, whatever
// the body says, and the call's message names the status. The simulated services' program answers a
// path with a status when asked to on its command line.
#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "TestWorld.h"
#include "online/NewsFeed.h"
#include "online/VerMng.h"
#include "online/WebClient.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>

namespace {

const char* kToken = "tok-0123456789abcdefghij";

// What a call gave: whether it passed as a success, and the message it has for its caller.
struct Outcome {
    bool success;
    QString message;
};

} // namespace

TEST(WebServiceStatus, EveryCallTakesOnlyA2xxAnswerAndSaysTheStatus)
{
    auto sim = onlinetest::StartSim();
    ASSERT_TRUE(sim);
    sim->AddAccount("author", "pw", kToken);
    const QString file = quvtest::TestTempDir() + "/up.rc";
    quvtest::WriteFileBytes(file, "7z-bytes");
    const std::string ok = std::string(R"({"resultCode":"00000","resultMsg":"","data":")") + kToken + "\"}";
    const std::string news = "\xef\xbb\xbfUV新闻开始</br>5</br>t</br>x</br>http://l</br>QUV新闻结束";
    CVerMng versions;
    CWebClient web;
    // Each call with a body that reads as its success: only the status can tell the failure.
    const struct {
        const char* name;
        const char* path;
        std::string body;
        bool hasMessage; // the news and the update page show nothing when they fail
        std::function<Outcome()> call;
    } calls[] = {
        {"login", "/file/gettoken", ok, true,
         [&] {
             web.GetToken("author", "pw");
             return Outcome{web.GetErrorText().isEmpty() && web.GetResultCode() == "00000", web.GetErrorText()};
         }},
        {"upload", "/file/scriptUpload", ok, true,
         [&] { return Outcome{web.ScriptUpload(file, "demo.rc", kToken), web.GetErrorText()}; }},
        {"cloud phone list", "/author/serList", R"({"resultCode":"00000","data":[{"serNo":"CP1"}]})", true,
         [&] {
             const QString list = web.GetSerList(kToken);
             return Outcome{list.contains(u'|'), list};
         }},
        {"cloud phone screenshot", "/author/printscreen", ok, true,
         [&] {
             web.PrintScreen(kToken, "CP1");
             return Outcome{web.GetErrorText().isEmpty(), web.GetErrorText()};
         }},
        {"screenshot status", "/author/getStatus", R"({"resultCode":"00000","data":{"status":"2","path":"/files/shot.png"}})",
         true,
         [&] {
             QString out;
             return Outcome{web.GetStatus(kToken, out) != -1, out};
         }},
        {"screenshot taken", "/author/callBack", ok, true,
         [&] {
             web.CallBack(kToken);
             return Outcome{web.GetErrorText().isEmpty(), web.GetErrorText()};
         }},
        {"version query (catalogue)", "/lorv/devUtil/client",
         R"({"resultCode":"00000","data":{"verNo":"9.9","fileMd5":"00","downAddr":"http://h/f"}})", true,
         [&] {
             QString why;
             return Outcome{versions.QueryServer("8", kVerApiCatalogue, &why), why};
         }},
        {"news", "/NewsServlet", news, false,
         [&] {
             std::string body;
             return Outcome{FetchPage(NewsUrl(), 2047, 20000, body), QString()};
         }},
        {"update page", "/index/cilentList.html2.1.0", "http://dl/new", false,
         [&] {
             std::string body;
             return Outcome{FetchPage(UpdatePageUrl("2.1.0"), 1000, 20000, body), QString()};
         }},
    };
    const std::string elsewhere = sim->BaseUrl() + "/elsewhere";
    const struct {
        int status;
        bool redirect; // a Location to a page that answers the call's success
        const char* shown;
    } answers[] = {
        {500, false, "HTTP 500"},
        {403, false, "HTTP 403"},
        {503, false, "HTTP 503"},
        {302, false, "HTTP 302"},
        {302, true, "HTTP 302, 转向 "},
        {301, true, "HTTP 301, 转向 "},
    };
    for (const auto& c : calls) {
        sim->SetReply("/elsewhere", 200, c.body);
        // The call as it is, for a start: its success body passes.
        sim->SetReply(c.path, 200, c.body);
        EXPECT_TRUE(c.call().success) << c.name;
        for (const auto& a : answers) {
            SCOPED_TRACE(std::string(c.name) + " answered " + std::to_string(a.status) + (a.redirect ? " to elsewhere" : ""));
            sim->ClearReply(c.path);
            if (a.redirect)
                sim->SetRedirect(c.path, elsewhere, a.status);
            else
                sim->SetReply(c.path, a.status, c.body);
            const Outcome got = c.call();
            EXPECT_FALSE(got.success);
            if (c.hasMessage) {
                EXPECT_TRUE(got.message.contains(QString::fromUtf8(a.shown) + (a.redirect ? QString::fromStdString(elsewhere) : QString())))
                    << got.message.toStdString();
                EXPECT_TRUE(got.message.startsWith(QStringLiteral("服务器返回错误状态: "))) << got.message.toStdString();
            }
        }
        sim->ClearReply(c.path);
    }
}

namespace {

// The simulated services' program with `options`, on a port of its own; reads the port it prints.
struct SimServer {
    explicit SimServer(const QStringList& options)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(quvtest::BuildAppDir() + QStringLiteral("/quv_sim_web_server"), QStringList{QStringLiteral("0")} + options);
        quvtest::NoteWorldProcess(process.processId());
        QDeadlineTimer deadline(quvtest::kWorkLimitMs);
        while (!deadline.hasExpired() && process.state() != QProcess::NotRunning && !process.canReadLine())
            process.waitForReadyRead(100);
        port = QString::fromUtf8(process.readLine()).trimmed().toInt();
    }
    ~SimServer()
    {
        process.terminate();
        if (!process.waitForFinished(quvtest::kWorkLimitMs))
            process.kill();
        process.waitForFinished();
    }
    QProcess process;
    int port = 0;
};

} // namespace

TEST(WebServiceStatus, TheSimulatedServicesProgramAnswersAPathWithTheStatusAskedFor)
{
    onlinetest::InitProgramFolder();
    SimServer server({"--status", "/file/scriptUpload=500", "--status", "/file/gettoken=302,http://127.0.0.1:1/next",
                      "--status", "/author/serList=503"});
    ASSERT_GT(server.port, 0);
    onlinetest::PointHostsAt(QStringLiteral("127.0.0.1:%1").arg(server.port));
    const QString file = quvtest::TestTempDir() + "/up.rc";
    quvtest::WriteFileBytes(file, "7z-bytes");
    CWebClient web;
    EXPECT_FALSE(web.ScriptUpload(file, "demo.rc", "demo-token-0123456789abcdef"));
    EXPECT_EQ(web.GetErrorText(), QStringLiteral("服务器返回错误状态: HTTP 500"));
    web.GetToken("demo", "demo");
    EXPECT_EQ(web.GetErrorText(), QStringLiteral("服务器返回错误状态: HTTP 302, 转向 http://127.0.0.1:1/next"));
    EXPECT_EQ(web.GetSerList("demo-token-0123456789abcdef"), QStringLiteral("服务器返回错误状态: HTTP 503"));
    // Paths not named answer as ever.
    QString path;
    EXPECT_EQ(web.GetStatus("demo-token-0123456789abcdef", path), 2);

    // An answer that does not read stops the program before it serves.
    for (const char* bad : {"/x=302", "/x=500,http://h/", "x=500", "/x=abc", "/x=5000", "/x=600"}) {
        QProcess refused;
        refused.start(quvtest::BuildAppDir() + QStringLiteral("/quv_sim_web_server"), {QStringLiteral("0"), QStringLiteral("--status"), bad});
        quvtest::NoteWorldProcess(refused.processId());
        ASSERT_TRUE(refused.waitForFinished(quvtest::kWorkLimitMs)) << bad;
        EXPECT_EQ(refused.exitCode(), 2) << bad;
        EXPECT_TRUE(refused.readAllStandardError().contains("--status")) << bad;
    }
}
