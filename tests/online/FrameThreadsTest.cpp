#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "core/Settings.h"
#include "core/UiThread.h"
#include "online/FrameThreads.h"
#include "online/VerMng.h"
#include "platform/AtomicFile.h"
#include "platform/Workers.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

using websim::Fault;

TEST(FrameThreads, DevicePollTitleDecisions)
{
    struct Case {
        int platform;
        bool ping;
        int kind;
        std::optional<QString> title;
    } cases[] = {
        {1, true, 0, QString("SER1")}, {1, true, 1, QString("SER1")}, {1, true, 2, std::nullopt},
        {1, false, 0, QString()},      {0, true, 0, QString()},       {0, false, 5, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DevicePollTitle(c.platform, c.ping, c.kind, "SER1"), c.title) << c.platform << c.ping << c.kind;
}

TEST(FrameThreads, TheWorkersTokenEndsALongWaitAtOnce)
{
    // The news thread waits minutes between looks; its token (the program's end) ends that wait.
    std::atomic<int> waited{-1};
    WorkerPtr news = StartWorker("news", [&](std::stop_token) { waited = WaitUnlessExiting(120000) ? 1 : 0; });
    EXPECT_FALSE(news->Wait(50));
    // The wait runs for minutes: only the token ends it within the limit.
    news->RequestStop();
    ASSERT_TRUE(news->Wait(quvtest::kEventLimitMs));
    EXPECT_EQ(waited.load(), 0);
    EXPECT_TRUE(WaitUnlessExiting(10)); // a wait that runs its course
}

TEST(FrameThreads, DevicePollUpdatesTheTitleUntilExit)
{
    std::mutex m;
    std::vector<QString> titles;
    std::atomic<int> platform{1};
    FrameThreadServices s;
    s.platform = [&] { return platform.load(); };
    s.pingDeviceApp = [] { return true; };
    s.connectKind = [] { return 1; };
    s.currentDevice = [] { return QString("192.168.0.7:5555"); };
    s.updateMainTitle = [&](const QString& t) {
        std::lock_guard<std::mutex> l(m);
        titles.push_back(t);
    };
    std::thread poll([&] { DevicePollThreadProc(s); });
    const auto seen = [&](const QString& t) {
        std::lock_guard<std::mutex> l(m);
        return std::find(titles.begin(), titles.end(), t) != titles.end();
    };
    EXPECT_TRUE(quvtest::WaitUntil([&] { return seen("192.168.0.7:5555"); }, quvtest::kEventLimitMs));
    platform = 0;
    EXPECT_TRUE(quvtest::WaitUntil([&] { return seen(""); }, quvtest::kEventLimitMs));
    QElapsedTimer t;
    t.start();
    g_bAppExiting = true;
    poll.join();
    EXPECT_LT(t.elapsed(), 500);
}

TEST(FrameThreads, DevicePollEndsTheProgramStateWhenTheApplicationIsGone)
{
    FrameThreadServices s;
    s.appAlive = [] { return false; };
    DevicePollThreadProc(s);
    EXPECT_TRUE(g_bAppExiting.load());
}

namespace {

struct Shown {
    int id;
    QString title, text, link;
};

struct FeedFixture : ::testing::Test {
    void SetUp() override
    {
        sim = onlinetest::StartSim();
        ASSERT_TRUE(sim);
        s.ownVersion = [] { return QString("2.1.0"); };
        s.showNews = [this](int id, const QString& title, const QString& text, const QString& link) {
            shown.push_back({id, title, text, link});
        };
    }
    std::unique_ptr<websim::WebSim> sim;
    FrameThreadServices s;
    std::vector<Shown> shown;
};

} // namespace

TEST_F(FeedFixture, UpdateNoticeCarriesTheStoredId)
{
    WriteSetting("News", "ID", "41");
    for (const char* reply : {"null", "https://dl/QUV.zip", "   "}) {
        sim->SetUpdateReply(reply);
        EXPECT_FALSE(CheckUpdateNotice(s)) << reply;
    }
    sim->SetUpdateReply(" http://dl/QUV-2.2.zip\r\n");
    ASSERT_TRUE(CheckUpdateNotice(s));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, 41);
    EXPECT_EQ(shown[0].title, QString::fromUtf8("QUV更新提示"));
    EXPECT_EQ(shown[0].text, QString::fromUtf8("QUV发布最新版本,点击下载最新版本!"));
    EXPECT_EQ(shown[0].link, "http://dl/QUV-2.2.zip");
    EXPECT_EQ(sim->Journal().back().target, "/index/cilentList.html2.1.0");
    sim->Stop();
    EXPECT_FALSE(CheckUpdateNotice(s));
}

TEST_F(FeedFixture, NewsItemsAreShownOnceAndOnlyWithWebLinks)
{
    WriteSetting("News", "ID", "8");
    sim->SetNews("\xef\xbb\xbfUV新闻开始</br>8</br>旧</br>x</br>http://n/8</br>QUV新闻结束");
    EXPECT_FALSE(CheckNews(s));
    sim->SetNews("\xef\xbb\xbfUV新闻开始</br>9</br>新</br>正文</br>http://n/9</br>QUV新闻结束");
    ASSERT_TRUE(CheckNews(s));
    sim->SetNews("\xef\xbb\xbfUV新闻开始</br>10</br>t</br>x</br>file:///etc/passwd</br>QUV新闻结束");
    ASSERT_TRUE(CheckNews(s));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].id, 9);
    EXPECT_EQ(shown[0].title, QString::fromUtf8("新"));
    EXPECT_EQ(shown[0].link, "http://n/9");
    EXPECT_EQ(shown[1].link, "");
    sim->SetFault("/NewsServlet", Fault::ServerError);
    EXPECT_FALSE(CheckNews(s));
}

namespace {

const std::string kOldApi = "<?xml version=\"1.0\" encoding=\"utf-8\"?><api><Platform name=\"android\"/></api>";
const std::string kNewApi =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><api><Platform name=\"android\"><dll name=\"a\"/></Platform></api>";

struct CatalogueFixture : ::testing::Test {
    void SetUp() override
    {
        sim = onlinetest::StartSim();
        ASSERT_TRUE(sim);
        api = g_strAppDir + "/api.xml";
        quvtest::WriteFileBytes(api, kOldApi);
    }
    VerInfo Record(const std::string& served, const std::string& md5)
    {
        sim->SetFile("qapi.xml", served);
        VerInfo r;
        r.strDownAddr = QString::fromStdString(sim->BaseUrl() + "/files/qapi.xml");
        r.strFileMd5 = QString::fromStdString(md5);
        r.strLocalPath = g_strAppDir + "/qapi.xml";
        r.strFileName = "qapi.xml";
        return r;
    }
    size_t Downloads() const
    {
        size_t n = 0;
        for (const auto& e : sim->Journal())
            n += e.path.rfind("/files/", 0) == 0;
        return n;
    }
    std::unique_ptr<websim::WebSim> sim;
    QString api;
};

} // namespace

TEST_F(CatalogueFixture, KeepsAGoodCatalogueWhenTheNewOneIsBad)
{
    const auto md5 = websim::WebSim::Md5Hex;
    struct Case {
        const char* name;
        std::string served;
        std::string md5;
        Fault fault;
        CatalogueRefresh result;
    } cases[] = {
        {"same MD5", kNewApi, md5(kOldApi), Fault::None, CatalogueRefresh::Unchanged},
        {"wrong MD5", kNewApi, md5("other"), Fault::None, CatalogueRefresh::DownloadFailed},
        {"not a catalogue", "<api><Platform>", md5("<api><Platform>"), Fault::None, CatalogueRefresh::Unreadable},
        {"no platforms", "<api/>", md5("<api/>"), Fault::None, CatalogueRefresh::Unreadable},
        {"broken download", kNewApi, md5(kNewApi), Fault::DroppedBody, CatalogueRefresh::DownloadFailed},
        {"placeholder MD5", kNewApi, "null", Fault::None, CatalogueRefresh::DownloadFailed},
        {"cut without a length", kNewApi, md5(kNewApi), Fault::UnframedCut, CatalogueRefresh::DownloadFailed},
        {"404", kNewApi, md5(kNewApi), Fault::NotFound, CatalogueRefresh::DownloadFailed},
    };
    for (const auto& c : cases) {
        sim->SetFault("/files/", c.fault);
        sim->ClearJournal();
        EXPECT_EQ(RefreshApiCatalogue(Record(c.served, c.md5), IsReadableApiCatalogue), c.result) << c.name;
        EXPECT_EQ(quvtest::ReadFileBytes(api), kOldApi) << c.name;
        EXPECT_FALSE(QFile::exists(g_strAppDir + "/qapi.xml")) << c.name;
        if (c.result == CatalogueRefresh::Unchanged) {
            EXPECT_EQ(Downloads(), 0u);
        }
    }
}

TEST_F(CatalogueFixture, ReplacesTheCatalogueAndKeepsTheOldOne)
{
    const VerInfo rec = Record(kNewApi, websim::WebSim::Md5Hex(kNewApi));
    ASSERT_EQ(RefreshApiCatalogue(rec, IsReadableApiCatalogue), CatalogueRefresh::Replaced);
    EXPECT_EQ(quvtest::ReadFileBytes(api), kNewApi);
    EXPECT_EQ(quvtest::ReadFileBytes(api + ".bak"), kOldApi);
    EXPECT_FALSE(QFile::exists(g_strAppDir + "/qapi.xml"));
}

TEST_F(CatalogueFixture, ThreadWaitsForTheVersionThenReloadsOnTheInterfaceThread)
{
    sim->SetFile("qapi.xml", kNewApi);
    sim->SetVersion("8", {"1.1", "", "qapi.xml", ""});
    CVerMng mng;
    std::atomic<bool> loaded{false};
    std::atomic<int> reloads{0};
    std::atomic<bool> reloadedOnUi{false};
    FrameThreadServices s;
    s.catalogueVersion = [&] { return mng.GetVerInfo(kVerApiCatalogue); };
    std::atomic<int> askedLoaded{0};
    s.cataloguesLoaded = [&] {
        ++askedLoaded;
        return loaded.load();
    };
    s.validateCatalogue = IsReadableApiCatalogue;
    s.reloadCatalogues = [&] {
        reloadedOnUi = IsUiThread();
        ++reloads;
    };
    std::thread refresh([&] { ApiCatalogueRefreshThreadProc(s); });
    mng.QueryServer("8", kVerApiCatalogue);
    // The thread has the version and finds the catalogues not loaded yet: nothing happens.
    ASSERT_TRUE(quvtest::WaitUntil([&] { return askedLoaded.load() > 0; }, quvtest::kEventLimitMs));
    EXPECT_EQ(quvtest::ReadFileBytes(api), kOldApi);
    EXPECT_EQ(reloads.load(), 0);
    loaded = true;
    EXPECT_TRUE(quvtest::WaitUntil([&] { return reloads.load() == 1; }, quvtest::kEventLimitMs)) << reloads.load();
    refresh.join();
    EXPECT_TRUE(reloadedOnUi.load());
    EXPECT_EQ(quvtest::ReadFileBytes(api), kNewApi);
}

TEST_F(CatalogueFixture, ThreadSaysWhyItKeepsTheCatalogue)
{
    sim->SetFile("qapi.xml", kNewApi);
    struct Case {
        const char* name;
        websim::VersionRecord rec;
        Fault fault;
        QString why;
        bool readOnlyProgramFolder = false;
    } cases[] = {
        {"placeholder MD5", {"1.1", "", "qapi.xml", "null"}, Fault::None, "服务器没有给出该文件的MD5校验码"},
        {"wrong MD5", {"1.1", "", "qapi.xml", websim::WebSim::Md5Hex("other")}, Fault::None, "MD5校验失败"},
        {"a program folder that may not be written", {"1.1", "", "qapi.xml", ""}, Fault::None,
         QStringLiteral("文件无法写入,原文件保持不变\n%1/qapi.xml\n%2").arg(g_strAppDir, SystemErrorText(EACCES)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->SetVersion("8", c.rec);
        sim->SetFault("/files/", c.fault);
        CVerMng mng;
        ASSERT_TRUE(mng.QueryServer("8", kVerApiCatalogue));
        FrameThreadServices s;
        s.catalogueVersion = [&] { return mng.GetVerInfo(kVerApiCatalogue); };
        s.validateCatalogue = IsReadableApiCatalogue;
        int reloads = 0;
        s.reloadCatalogues = [&] { ++reloads; };
        QStringList lines;
        s.report = [&](const QString& line) { lines << line; };
        {
            std::optional<quvtest::ReadOnlyFolder> barred;
            if (c.readOnlyProgramFolder)
                barred.emplace(g_strAppDir);
            ApiCatalogueRefreshThreadProc(s);
        }
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral(">API函数目录未更新: "))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(c.why)) << lines[0].toStdString();
        EXPECT_EQ(quvtest::ReadFileBytes(api), kOldApi);
        QCoreApplication::processEvents();
        EXPECT_EQ(reloads, 0);
    }
}

// A catalogue whose download fails on the way is said once in the output pane with the reason: a
// host whose certificate is not trusted, an authorities' bundle that cannot be read, an error
// status, a redirect loop. The old catalogue stays.
TEST_F(CatalogueFixture, ThreadSaysWhyTheCatalogueCouldNotBeFetched)
{
    const onlinetest::FailingTransfers failing(*sim, "qapi.xml", kNewApi);
    for (const auto& c : failing.Cases()) {
        SCOPED_TRACE(c.name);
        sim->SetVersion("8", {"1.1", c.url, "qapi.xml", websim::WebSim::Md5Hex(kNewApi)});
        CVerMng mng;
        ASSERT_TRUE(mng.QueryServer("8", kVerApiCatalogue));
        FrameThreadServices s;
        s.catalogueVersion = [&] { return mng.GetVerInfo(kVerApiCatalogue); };
        s.validateCatalogue = IsReadableApiCatalogue;
        QStringList lines;
        s.report = [&](const QString& line) { lines << line; };
        {
            const auto environment = c.Environment();
            ApiCatalogueRefreshThreadProc(s);
        }
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(c.Said(lines[0], QStringLiteral(">API函数目录未更新: "))) << lines[0].toStdString();
        EXPECT_EQ(quvtest::ReadFileBytes(api), kOldApi);
    }
}
