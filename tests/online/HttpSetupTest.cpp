// The one HTTP set-up: its scheme, redirect and proxy policy, and transfers that a stop token ends at once
// while a server never answers.
#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "online/DownFile.h"
#include "online/NewsFeed.h"
#include "online/WininetHttp.h"
#include "platform/Workers.h"

#include <QTest>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

using quvtest::SilentServer;

TEST(HttpSetup, TheProgramEndCutsHangingTransfersShortAndJoinsTheirThreads)
{
    SilentServer server;
    std::atomic<bool> requestOk{true}, pageOk{true};
    // The service request, a page fetch and a download, each waiting a long time for the server.
    WorkerPtr request = StartWorker("request", [&](std::stop_token) {
        CWininetHttp http;
        requestOk = http.Request(server.Url("/api"), 600000, "", "body");
    });
    WorkerPtr page = StartWorker("page", [&](std::stop_token) {
        std::string body;
        pageOk = FetchPage(QString::fromStdString(server.Url("/news")), 100, 600000, body);
    });
    const QString target = quvtest::TestTempDir() + QStringLiteral("/dl.bin");
    quvtest::WriteFileBytes(target, "old");
    CDownFile down;
    down.SetDownload(QString::fromStdString(server.Url("/file")), target);
    ASSERT_TRUE(down.Start(nullptr));
    ASSERT_TRUE(server.Accept(3));

    // Only the stop can end the transfers within the limit (their own run for minutes); a worker
    // left running would end the process.
    EXPECT_EQ(FinishProgram(5, quvtest::kEventLimitMs), 5);
    EXPECT_EQ(RunningWorkers(), 0);
    EXPECT_FALSE(requestOk.load());
    EXPECT_FALSE(pageOk.load());
    EXPECT_FALSE(down.IsRunning());
    EXPECT_EQ(down.GetResult(), CDownFile::kFailed);
    EXPECT_EQ(quvtest::ReadFileBytes(target), "old");
}

TEST(HttpSetup, OneWorkersTokenOrTerminateEndsOnlyItsOwnTransfer)
{
    SilentServer server;
    std::atomic<bool> ok{true};
    WorkerPtr request = StartWorker("request", [&](std::stop_token) {
        CWininetHttp http;
        ok = http.Request(server.Url("/api"), 600000, "", "body");
    });
    CDownFile down;
    down.SetDownload(QString::fromStdString(server.Url("/file")), quvtest::TestTempDir() + QStringLiteral("/x.bin"));
    ASSERT_TRUE(down.Start(nullptr));
    ASSERT_TRUE(server.Accept(2));
    // The server never answers and the transfers' own limits run for minutes: only the stop ends
    // each within the limit.
    request->RequestStop();
    EXPECT_TRUE(request->Wait(quvtest::kEventLimitMs));
    EXPECT_FALSE(ok.load());
    EXPECT_TRUE(down.IsRunning());
    down.Terminate();
    EXPECT_TRUE(down.Wait(quvtest::kEventLimitMs));
    EXPECT_FALSE(ProgramStopping());
}

TEST(HttpSetup, OnlyHttpAndHttpsAreFetchedOrFollowed)
{
    httplib::Server web;
    const int port = web.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const std::string secret = quvtest::TestTempDir().toStdString() + "/secret.txt";
    quvtest::WriteFileBytes(QString::fromStdString(secret), "secret");
    web.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
    web.Get("/to-ok", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(base + "/ok"); });
    web.Get("/to-file", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect("file://" + secret); });
    web.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/x"); });
    std::thread serving([&] { web.listen_after_bind(); });
    struct StopServing {
        httplib::Server& web;
        std::thread& serving;
        ~StopServing()
        {
            web.stop();
            serving.join();
        }
    } stopServing{web, serving};
    ASSERT_TRUE(quvtest::WaitUntil([&] { return web.is_running(); }, quvtest::kEventLimitMs));

    struct Case {
        std::string url;
        bool fetched;
    };
    const Case cases[] = {
        {base + "/ok", true},
        {base + "/to-ok", true},
        {base + "/to-file", false},
        {base + "/to-ftp", false},
        {"file://" + secret, false},
    };
    const QString target = quvtest::TestTempDir() + QStringLiteral("/got.bin");
    for (const Case& c : cases) {
        quvtest::WriteFileBytes(target, "old");
        CDownFile down;
        down.SetDownload(QString::fromStdString(c.url), target);
        ASSERT_TRUE(down.Start(nullptr));
        ASSERT_TRUE(down.Wait(20000)) << c.url;
        EXPECT_EQ(down.GetResult(), c.fetched ? CDownFile::kDone : CDownFile::kFailed) << c.url;
        EXPECT_EQ(quvtest::ReadFileBytes(target), c.fetched ? "fine" : "old") << c.url;
        std::string body;
        EXPECT_EQ(FetchPage(QString::fromStdString(c.url), 100, 20000, body), c.url == base + "/ok") << c.url;
    }
}

TEST(HttpSetup, RequestsGoThroughTheSystemProxy)
{
    // The desktop hands its proxy to programs in the environment; the host named in the URL is
    // never resolved here, the proxy is asked for it.
    onlinetest::RawCapture proxy("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(proxy.Port()));
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    std::string body;
    EXPECT_TRUE(FetchPage(QStringLiteral("http://quv-news.invalid/feed"), 100, 20000, body));
    EXPECT_EQ(body, "hello");
    EXPECT_EQ(proxy.Request().rfind("GET http://quv-news.invalid/feed HTTP/1.1\r\n", 0), 0u);
    qunsetenv("http_proxy");
}
