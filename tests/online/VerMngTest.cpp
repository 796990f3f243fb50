#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "SuiteCache.h"
#include "core/AppGlobals.h"
#include "core/MessageBox.h"
#include "online/OpenWebPage.h"
#include "online/VerMng.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>

using quvtest::MessageBoxRecorder;

TEST(VersionCompare, ComparesPiecesAsNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"2.1.1", "2.1.2", -1}, {"2.1.10", "2.1.9", 1}, {"2.1.9", "2.1.10", -1}, {"10.0", "9.0", 1},
        {"2.1", "2.1.0", 2},    {"2.1.0", "2.1.0", 0},  {"", "", 0},             {"2.01", "2.1", 0},
        {"2.1b", "2.1a", 1},    {"1..2", "1.2", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareVersion(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(VersionCompare, SplitsAndDecidesTheOffer)
{
    EXPECT_EQ(SplitString("a||b|", "|"), QStringList({"a", "b"}));
    EXPECT_EQ(SplitString("abc", "|"), QStringList({"abc"}));
    EXPECT_TRUE(SplitString("", "|").isEmpty());

    struct Case {
        const char* own;
        const char* server;
        bool offer;
    } cases[] = {
        {"2.1.0", "2.1.1", true},  {"2.1.0", "2.1.0", false}, {"2.1.10", "2.1.9", false}, {"2.1.9", "2.1.10", true},
        {"2.1", "2.1.0.1", true}, {"2.1.0", "", false},      {"2", "3", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShouldOfferUpdate(c.own, c.server), c.offer) << c.own << " / " << c.server;
}

namespace {

struct VerMngFixture : ::testing::Test {
    void SetUp() override
    {
        sim = onlinetest::StartSim();
        ASSERT_TRUE(sim);
        sim->SetFile("qapi.xml", "<api/>");
        sim->SetVersion("1", {"2.2.0", "http://dl.example/QUV.zip", "", "abc"});
        sim->SetVersion("8", {"1.5", "", "qapi.xml", ""});
        mng = std::make_unique<CVerMng>();
    }
    std::unique_ptr<websim::WebSim> sim;
    std::unique_ptr<CVerMng> mng;
};

} // namespace

TEST_F(VerMngFixture, QueryFillsTheRecordOnlyOnSuccess)
{
    ASSERT_TRUE(mng->QueryServer("8", kVerApiCatalogue));
    const VerInfo rec = mng->GetVerInfo(kVerApiCatalogue);
    EXPECT_EQ(rec.strServerVer, "1.5");
    EXPECT_EQ(rec.strFileMd5, QString::fromStdString(websim::WebSim::Md5Hex("<api/>")));
    EXPECT_EQ(rec.strDownAddr, QString::fromStdString(sim->BaseUrl() + "/files/qapi.xml"));
    EXPECT_EQ(rec.strServerType, "8");
    EXPECT_EQ(rec.strFileName, "qapi.xml");
    EXPECT_EQ(rec.strLocalPath, g_strAppDir + "/qapi.xml");
    const auto e = sim->Journal().back();
    EXPECT_EQ(e.method, "POST");
    EXPECT_EQ(e.target, "/lorv/devUtil/client?type=8");
    EXPECT_EQ(e.headers.at("content-type"), "application/x-www-form-urlencoded;charset=utf-8");

    // Refusals, broken replies and an unreachable server leave the record as it was.
    sim->SetReply("/lorv/devUtil/client", 200, R"({"resultCode":"00000","data":"x"})");
    EXPECT_FALSE(mng->QueryServer("8", kVerApiCatalogue));
    sim->SetReply("/lorv/devUtil/client", 200, "not json");
    EXPECT_FALSE(mng->QueryServer("8", kVerApiCatalogue));
    sim->ClearReply("/lorv/devUtil/client");
    EXPECT_FALSE(mng->QueryServer("4", kVerApiCatalogue)); // unknown type: "10004"
    sim->Stop();
    EXPECT_FALSE(mng->QueryServer("8", kVerApiCatalogue));
    EXPECT_EQ(mng->GetVerInfo(kVerApiCatalogue).strServerVer, "1.5");
}

TEST_F(VerMngFixture, OffersTheProgramUpdateOnTheInterfaceThread)
{
    std::vector<QUrl> opened;
    SetWebPageOpener([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    mng->QueryAll();
    EXPECT_EQ(sim->Journal().size(), 5u);

    EXPECT_FALSE(mng->OfferProgramUpdate("2.2.0"));
    EXPECT_TRUE(MessageBoxRecorder::Instance().Calls().empty());

    MessageBoxRecorder::Instance().QueueAnswer(IDYES);
    EXPECT_TRUE(mng->OfferProgramUpdate("2.1.9"));
    const auto calls = MessageBoxRecorder::Instance().Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, QString::fromUtf8("检测到脚本编译器有新版本!\r\n   请移步至官网下载最新版本!"));
    EXPECT_EQ(calls[0].caption, "Vantor");
    EXPECT_EQ(calls[0].type, unsigned(MB_YESNO));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), QString::fromStdString(sim->BaseUrl() + "/index/cilentList.html"));

    // Answered No: nothing opens.
    MessageBoxRecorder::Instance().QueueAnswer(IDNO);
    EXPECT_TRUE(mng->OfferProgramUpdate("2.1.9"));
    EXPECT_EQ(opened.size(), 1u);
    SetWebPageOpener(nullptr);
}

TEST_F(VerMngFixture, NoOfferWhenTheQueryFailedOrTheProgramIsClosing)
{
    mng->QueryAll();
    // The window has closed: a question about a new version would come after it.
    g_bAppExiting = true;
    EXPECT_FALSE(mng->OfferProgramUpdate("2.1.0"));
    g_bAppExiting = false;
    EXPECT_TRUE(MessageBoxRecorder::Instance().Calls().empty());

    sim->Stop();
    CVerMng unanswered;
    unanswered.QueryAll();
    EXPECT_FALSE(unanswered.OfferProgramUpdate("2.1.0"));
    EXPECT_TRUE(MessageBoxRecorder::Instance().Calls().empty());
}

TEST_F(VerMngFixture, RuntimeRecordsAreAskedAgainWithTheirPackageVersion)
{
    sim->SetFile("rQuvApp.apk", "apk");
    sim->SetVersion("3", {"4.0.1", "", "rQuvApp.apk", ""});
    // Not a package: aapt cannot read it.
    quvtest::WriteFileBytes(g_strAppDir + "/apk/rQuvApp.apk", "not a zip");
    const VerInfo rec = mng->GetVerInfo(kVerRuntimeRelease);
    EXPECT_EQ(rec.strServerVer, "4.0.1");
    EXPECT_EQ(rec.strLocalVer, QStandardPaths::findExecutable("aapt").isEmpty() ? "" : "0");
    EXPECT_EQ(sim->Journal().back().target, "/lorv/devUtil/client?type=3");
    EXPECT_EQ(mng->GetVerInfo(kVerRuntimeDebug).strLocalVer, ""); // no package on disk
}

TEST(PackageVersions, ReadsApkVersionThroughAapt)
{
    onlinetest::InitProgramFolder();
    EXPECT_EQ(GetApkVersion(quvtest::TestTempDir() + "/missing.apk"), "");
    QUV_SKIP_WITHOUT_TOOL("aapt");
    QUV_SKIP_WITHOUT_TOOL("apktool");
    QUV_SKIP_WITHOUT_TOOL("java"); // apktool runs on it
    const QString apktool = QStandardPaths::findExecutable("apktool");
    // A minimal package built by apktool with a known version name; the tool takes long to start,
    // so the package is made once for all test processes and copied.
    const QString made = quvtest::MadeOnce(QStringLiteral("version-package"), QStringLiteral("1"), [&](const QString& folder) {
        const QString dir = folder + "/pkg";
        quvtest::WriteFileBytes(dir + "/AndroidManifest.xml",
                                "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><manifest "
                                "xmlns:android=\"http://schemas.android.com/apk/res/android\" package=\"com.quv.t\">"
                                "<application android:label=\"t\"/></manifest>");
        quvtest::WriteFileBytes(dir + "/apktool.yml", "version: 2.7.0\napkFileName: t.apk\nisFrameworkApk: false\n"
                                                      "usesFramework:\n  ids:\n  - 1\nsdkInfo:\n  minSdkVersion: '16'\n"
                                                      "versionInfo:\n  versionCode: '7'\n  versionName: 3.2.1\n");
        QProcess p;
        p.start(apktool, {"b", dir, "-o", folder + "/t.apk"});
        if (!p.waitForFinished(120000) || !QFileInfo::exists(folder + "/t.apk")) {
            ADD_FAILURE() << p.readAllStandardError().toStdString();
            return false;
        }
        return true;
    });
    ASSERT_FALSE(made.isEmpty());
    const QString apk = quvtest::TestTempDir() + "/t.apk";
    ASSERT_TRUE(QFile::copy(made + "/t.apk", apk));
    EXPECT_EQ(GetApkVersion(apk), "3.2.1");
}

TEST(PackageVersions, StandalonePackVersionFromApktoolYml)
{
    EXPECT_EQ(GetStandalonePackVersion(), "");
    const QString yml = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/QUV/app/apktool.yml";
    quvtest::WriteFileBytes(yml, "version: 2.7.0\nversionInfo:\n  versionCode: '1'\n  versionName: '1.0'\n");
    EXPECT_EQ(GetStandalonePackVersion(), "1.0");
}
