#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "online/WebClient.h"
#include "platform/AtomicFile.h"
#include <QDir>

#include <gtest/gtest.h>

using websim::Fault;

namespace {

const char* kToken = "tok-0123456789abcdefghij";

struct WebClientFixture : ::testing::Test {
    void SetUp() override
    {
        sim = onlinetest::StartSim();
        ASSERT_TRUE(sim);
        sim->AddAccount("author", "p&w=d 密", kToken);
    }
    websim::JournalEntry Last() const
    {
        const auto j = sim->Journal();
        EXPECT_FALSE(j.empty());
        return j.empty() ? websim::JournalEntry() : j.back();
    }
    std::unique_ptr<websim::WebSim> sim;
    CWebClient web;
};

} // namespace

TEST_F(WebClientFixture, EveryCallSendsItsRouteHeaderAndEncodedBody)
{
    const std::string form = "application/x-www-form-urlencoded;charset=utf-8";
    QString out;
    struct Case {
        std::function<void()> call;
        const char* target;
        const char* body;
    } cases[] = {
        {[&] { web.GetToken("author", QString::fromUtf8("p&w=d 密")); }, "/file/gettoken?",
         "userName=author&password=p%26w%3Dd%20%E5%AF%86"},
        {[&] { web.PrintScreen(kToken, "CP 1"); }, "/author/printscreen", "token=tok-0123456789abcdefghij&serNo=CP%201"},
        {[&] { web.CallBack(kToken); }, "/author/callBack", "token=tok-0123456789abcdefghij"},
        {[&] { web.GetStatus(kToken, out); }, "/author/getStatus", "token=tok-0123456789abcdefghij"},
        {[&] { web.GetSerList(kToken); }, "/author/serList", "token=tok-0123456789abcdefghij"},
    };
    for (const auto& c : cases) {
        sim->ClearJournal();
        c.call();
        const auto e = Last();
        EXPECT_EQ(e.method, "POST") << c.target;
        EXPECT_EQ(e.target, c.target);
        EXPECT_EQ(e.body, c.body) << c.target;
        EXPECT_EQ(e.headers.at("content-type"), form) << c.target;
        EXPECT_TRUE(web.GetErrorText().isEmpty()) << c.target;
    }
}

TEST_F(WebClientFixture, LoginOutcomes)
{
    web.GetToken("author", QString::fromUtf8("p&w=d 密"));
    EXPECT_TRUE(web.GetErrorText().isEmpty());
    EXPECT_EQ(web.GetResultCode(), "00000");
    EXPECT_EQ(web.GetData(), kToken);

    web.GetToken("author", "wrong");
    EXPECT_TRUE(web.GetErrorText().isEmpty());
    EXPECT_NE(web.GetResultCode(), "00000");

    sim->SetReply("/file/gettoken", 200, "<html>maintenance</html>");
    web.GetToken("author", "x");
    EXPECT_TRUE(web.GetErrorText().isEmpty());
    EXPECT_EQ(web.GetResultCode(), "");
    EXPECT_EQ(web.GetErrorText(), QString::fromUtf8("解析JSON数据:失败"));
    sim->ClearReply("/file/gettoken");

    sim->Stop();
    web.GetToken("author", "x");
    EXPECT_EQ(web.GetErrorText(), QString::fromUtf8("连接HTTP服务器失败"));
}

TEST_F(WebClientFixture, StatusReplies)
{
    struct Case {
        const char* reply;
        int status;
        const char* text;
    } cases[] = {
        {R"({"resultCode":"00000","data":{"status":"2","path":"http://h/p.png"}})", 2, "http://h/p.png"},
        {R"({"resultCode":"00000","data":{"status":"abc","path":""}})", 0, ""},
        {R"({"resultCode":"00000"})", -1, "(before)"},
        {R"({"resultCode":"00000","data":"text"})", -1, "(before)"},
        {R"({"resultCode":"20001","resultMsg":"token无效"})", -1, "token无效"},
    };
    for (const auto& c : cases) {
        sim->SetReply("/author/getStatus", 200, c.reply);
        QString out = "(before)";
        EXPECT_EQ(web.GetStatus(kToken, out), c.status) << c.reply;
        EXPECT_EQ(out, QString::fromUtf8(c.text)) << c.reply;
    }
    sim->SetFault("/author", Fault::NotFound);
    QString out;
    EXPECT_EQ(web.GetStatus(kToken, out), -1);
    EXPECT_EQ(out, QString::fromUtf8("页面不存在: HTTP 404"));
}

TEST_F(WebClientFixture, CloudPhoneList)
{
    EXPECT_EQ(web.GetSerList(kToken), "");
    EXPECT_EQ(sim->Journal().back().headers.at("content-type"), "application/x-www-form-urlencoded;charset=utf-8");
    sim->SetCloudPhones({"A1"});
    EXPECT_EQ(web.GetSerList(kToken), "A1|");
    sim->SetCloudPhones({"A1", "B2"});
    EXPECT_EQ(web.GetSerList(kToken), "A1|B2|");
    EXPECT_EQ(web.GetSerList("unknown"), QString::fromUtf8("请先登录"));
    sim->Stop();
    const QString failure = web.GetSerList(kToken);
    EXPECT_EQ(failure, QString::fromUtf8("连接HTTP服务器失败"));
    EXPECT_FALSE(failure.contains('|'));
}

TEST_F(WebClientFixture, ScriptUploadDeclaresUtf8NameAndToken)
{
    const QString file = quvtest::TestTempDir() + "/up.zip";
    quvtest::WriteFileBytes(file, std::string("PK\x03\x04\0data", 9));
    EXPECT_TRUE(web.ScriptUpload(file, QString::fromUtf8("我的脚本.zip"), kToken));
    const auto e = Last();
    EXPECT_EQ(e.target, std::string("/file/scriptUpload?token=") + kToken);
    EXPECT_NE(e.body.find("filename=\"我的脚本.zip\""), std::string::npos);
    EXPECT_NE(e.body.find(std::string("PK\x03\x04\0data", 9)), std::string::npos);
    EXPECT_EQ(e.headers.at("content-type"),
              "multipart/form-data; boundary=----------------------------407009577819534008311907");
}

// A package that cannot be read is not sent, and the failure names it with the system's reason.
TEST_F(WebClientFixture, AnUploadWhoseFileCannotBeReadSaysWhichAndWhy)
{
    const QString folder = quvtest::TestTempDir() + "/a-folder.zip";
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        QString file;
        QString why;
    } cases[] = {
        {quvtest::TestTempDir() + "/missing.zip", SystemErrorText(ENOENT)},
        {folder, QStringLiteral("不是普通文件,而是文件夹")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        sim->ClearJournal();
        EXPECT_FALSE(web.ScriptUpload(c.file, "m.zip", kToken));
        EXPECT_EQ(web.GetErrorText(), QStringLiteral("发送请求失败: 无法读取要上传的文件 %1: %2").arg(c.file, c.why));
        EXPECT_TRUE(sim->Journal().empty());
    }
}
