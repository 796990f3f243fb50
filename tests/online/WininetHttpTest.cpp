#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "online/HttpSetup.h"
#include "online/WininetHttp.h"
#include "platform/AtomicFile.h"

#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <thread>

using onlinetest::RawCapture;
using websim::Fault;

namespace {

const char* kForm = "Content-Type: application/x-www-form-urlencoded;charset=utf-8";

struct HttpFixture : ::testing::Test {
    void SetUp() override
    {
        sim = onlinetest::StartSim();
        ASSERT_TRUE(sim);
    }
    std::string Url(const std::string& path) const { return "127.0.0.1:" + std::to_string(sim->Port()) + path; }
    std::unique_ptr<websim::WebSim> sim;
    CWininetHttp http;
};

} // namespace

// Every request reads its address the same way: with its scheme, or without one over plain http;
// a host may be an IPv6 address in brackets.
TEST(HttpAddress, ReadsTheSchemeAndEveryKindOfHost)
{
    struct Case {
        const char* text;
        const char* url; // nullptr: it does not read as an address
        bool secure;
    } cases[] = {
        {"http://www.example.org/a/b?x=1&y=2", "http://www.example.org/a/b?x=1&y=2", false},
        {"ws.example.org:8086/file/gettoken?", "http://ws.example.org:8086/file/gettoken?", false},
        {"https://secure.example.org/p", "https://secure.example.org/p", true},
        {"HTTPS://Secure.Example.org:8443/p", "HTTPS://Secure.Example.org:8443/p", true},
        {"http://hostonly", "http://hostonly", false},
        // Only a leading https:// makes an address secure, whatever its query names.
        {"https://secure.example.org/p?next=http://other/", "https://secure.example.org/p?next=http://other/", true},
        // A host named like another scheme's server is still reached over http.
        {"ftp.example.org:21/x", "http://ftp.example.org:21/x", false},
        {"[::1]:9000/x", "http://[::1]:9000/x", false},
        {"http://[::1]:9000/file/gettoken?", "http://[::1]:9000/file/gettoken?", false},
        {"https://[::1]/lorv/devUtil/client?type=3", "https://[::1]/lorv/devUtil/client?type=3", true},
        {"https://[2001:db8::7]:8443/p", "https://[2001:db8::7]:8443/p", true},
        // The parser's reading of the scheme decides: a scheme without "//" that it reads is that
        // scheme; a text it reads as a host named like a scheme is that host over plain http.
        {"https:/secure.example.org/p", "https:/secure.example.org/p", true},
        {"https:443/x", "http://https:443/x", false},
        {"HTTPS:8443", "http://HTTPS:8443", false},
        {"http://h:abc/p", nullptr, false},
        {"http://[::1/p", nullptr, false},
        {"http://", nullptr, false},
        {"", nullptr, false},
    };
    for (const auto& c : cases) {
        const std::optional<HttpAddress> read = ReadHttpAddress(c.text);
        ASSERT_EQ(read.has_value(), c.url != nullptr) << c.text;
        if (!read)
            continue;
        EXPECT_EQ(read->url, c.url) << c.text;
        EXPECT_EQ(read->secure, c.secure) << c.text;
    }
}

TEST(WininetHttp, EmptyUrlFailsAtOnceWithParameterText)
{
    // The parameter text comes only from the check before any transfer.
    CWininetHttp http;
    EXPECT_FALSE(http.Request("", 2000, kForm, "a=b"));
    EXPECT_EQ(http.GetErrorText(), QString::fromUtf8("参数错误，空指针，空字符"));
}

// An address that does not read is said to be no URL, with what the parser found wrong, and
// nothing is sent.
TEST(WininetHttp, AnAddressThatDoesNotReadIsAnInvalidUrlWithTheReason)
{
    for (const char* url : {"http://h:abc/p", "http://[::1/p", "http://"}) {
        CWininetHttp http;
        EXPECT_FALSE(http.Request(url, 2000, kForm, "")) << url;
        const QString prefix = QStringLiteral("无效的URL: 地址 \"%1\" 无法读取: ").arg(url);
        EXPECT_TRUE(http.GetErrorText().startsWith(prefix)) << http.GetErrorText().toStdString();
        EXPECT_GT(http.GetErrorText().size(), prefix.size()) << url;
        EXPECT_EQ(http.GetErrorCode(), Hir_IllegalUrl) << url;
    }
}

TEST(WininetHttp, NoServerGivesConnectText)
{
    CWininetHttp http;
    EXPECT_FALSE(http.Request("127.0.0.1:" + std::to_string(onlinetest::ClosedPort()) + "/x", 2000, kForm, ""));
    EXPECT_EQ(http.GetErrorText(), QString::fromUtf8("连接HTTP服务器失败"));
    EXPECT_TRUE(http.GetReply().empty());
}

TEST_F(HttpFixture, PostsHeaderAndBinaryBodyAndKeepsBinaryReply)
{
    const std::string reply("{\"a\":1}\0tail", 12);
    sim->SetReply("/echo", 200, reply);
    const std::string body("k=v\0&z=1", 8);
    ASSERT_TRUE(http.Request(Url("/echo?q=1"), 2000, kForm, body));
    EXPECT_EQ(http.GetReply(), reply);
    EXPECT_TRUE(http.GetErrorText().isEmpty());
    const auto j = sim->Journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].method, "POST");
    EXPECT_EQ(j[0].target, "/echo?q=1");
    EXPECT_EQ(j[0].headers.at("content-type"), "application/x-www-form-urlencoded;charset=utf-8");
    EXPECT_EQ(j[0].headers.at("user-agent"), "Http-connect");
    EXPECT_EQ(j[0].body, body);
}

TEST_F(HttpFixture, StatusAndBrokenRepliesMapToTheirTexts)
{
    struct Case {
        Fault fault;
        bool ok;
        const char* text;
    } cases[] = {
        {Fault::NotFound, false, "页面不存在: HTTP 404"},
        {Fault::ServerError, false, "服务器返回错误状态: HTTP 500"}, // only a 2xx status is a reply
        {Fault::DroppedBody, false, "下载失败"}, // a body cut short is not a reply
        {Fault::NoLength, true, ""},
    };
    const std::string body(10000, 'x');
    sim->SetReply("/r", 200, body);
    for (const auto& c : cases) {
        sim->SetFault("/r", c.fault);
        EXPECT_EQ(http.Request(Url("/r"), 2000, kForm, ""), c.ok) << int(c.fault);
        EXPECT_EQ(http.GetErrorText(), QString::fromUtf8(c.text)) << int(c.fault);
        if (c.fault == Fault::NoLength) {
            EXPECT_EQ(http.GetReply(), body);
        }
    }
}

TEST_F(HttpFixture, TimeOutReturnsShortlyAfterTheLimit)
{
    // The reply is held until the fault is lifted: only the limit ends the request, not before it.
    sim->SetReply("/slow", 200, "{}");
    sim->SetFault("/slow", Fault::Held);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(http.Request(Url("/slow"), 500, kForm, "x=1"));
    EXPECT_GE(t.elapsed(), 480);
    EXPECT_FALSE(http.GetErrorText().isEmpty());
    // The object serves the next exchange normally.
    sim->ClearFaults();
    EXPECT_TRUE(http.Request(Url("/slow"), 2000, kForm, ""));
    EXPECT_EQ(http.GetReply(), "{}");
}

// A reply held by the simulated server goes out as soon as its fault is lifted, by clearing the
// faults or by setting its prefix's fault anew; a lifting that did not wake the held reply would
// leave the client waiting out its limit.
TEST_F(HttpFixture, AHeldReplyGoesOutOnceItsFaultIsLifted)
{
    const struct {
        const char* name;
        std::function<void()> lift;
    } cases[] = {
        {"faults cleared", [&] { sim->ClearFaults(); }},
        {"fault set to none", [&] { sim->SetFault("/file/", Fault::None); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->ClearJournal();
        sim->SetFault("/file/", Fault::Held);
        std::atomic<bool> answered{false};
        std::string reply;
        // The upload is journalled before its reply is sent, so the journal shows it held.
        std::thread client([&] {
            CWininetHttp h;
            answered = h.Request(Url("/file/scriptUpload"), 20000, kForm, "x=1");
            reply = h.GetReply();
        });
        EXPECT_TRUE(quvtest::WaitUntil([&] { return !sim->Journal().empty(); }, quvtest::kEventLimitMs));
        EXPECT_FALSE(answered.load());
        c.lift();
        client.join();
        EXPECT_TRUE(answered.load());
        EXPECT_NE(reply.find("\"20001\""), std::string::npos) << reply; // the answer to an unknown token
    }
}

TEST_F(HttpFixture, JsonReaders)
{
    sim->SetReply("/j", 200, R"({"s":"文本","n":42,"b":true,"nul":null,"arr":[1],"obj":{"k":"v"}})");
    ASSERT_TRUE(http.Request(Url("/j"), 2000, kForm, ""));
    EXPECT_EQ(http.GetJsonString("s"), "文本");
    EXPECT_EQ(http.GetJsonString("n"), "42");
    EXPECT_EQ(http.GetJsonString("b"), "true");
    EXPECT_EQ(http.GetJsonString("nul"), "");
    EXPECT_EQ(http.GetJsonString("missing"), "");
    EXPECT_EQ(http.GetJsonString("arr"), "");
    EXPECT_EQ(http.GetJsonString("obj"), "");
    EXPECT_TRUE(http.GetErrorText().isEmpty());
    EXPECT_EQ(http.GetJsonValue("obj")["k"].asString(), "v");

    sim->SetReply("/j", 200, "");
    ASSERT_TRUE(http.Request(Url("/j"), 2000, kForm, ""));
    EXPECT_EQ(http.GetJsonString("s"), "");
    EXPECT_EQ(http.GetErrorText(), QString::fromUtf8("返回的JSON数据为空"));

    sim->SetReply("/j", 200, "<html>not json</html>");
    ASSERT_TRUE(http.Request(Url("/j"), 2000, kForm, ""));
    EXPECT_EQ(http.GetJsonString("s"), "");
    EXPECT_EQ(http.GetErrorText(), QString::fromUtf8("解析JSON数据:失败"));
    EXPECT_TRUE(http.GetJsonValue("s").isNull());
}

TEST(WininetHttpUpload, SendsExactMultipartBytes)
{
    const std::string boundary = "----------------------------407009577819534008311907";
    const std::string file = quvtest::TestTempDir().toStdString() + "/src.bin";
    const std::string content("line1\r\n\0binary\xff", 15);
    quvtest::WriteFileBytes(QString::fromStdString(file), content);

    RawCapture cap;
    CWininetHttp http;
    ASSERT_TRUE(http.UploadFile("http://127.0.0.1:" + std::to_string(cap.Port()) + "/file/scriptUpload?token=T", file, "脚本.zip", boundary));
    const std::string req = cap.Request();
    const auto split = req.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    const std::string head = req.substr(0, split + 2);
    const std::string body = req.substr(split + 4);

    const std::string expected = "--" + boundary + "\r\n" +
                                 "Content-Disposition: form-data; name=\"file\"; filename=\"脚本.zip\"\r\n" +
                                 "Content-Type: text/plain\r\n\r\n" + content + "\r\n--" + boundary + "\r\n" +
                                 "Content-Disposition: form-data; name=\"submitted \"\r\n\r\nhello\r\n--" + boundary +
                                 "--\r\n";
    EXPECT_EQ(body, expected);
    EXPECT_EQ(head.rfind("POST /file/scriptUpload?token=T HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Type: multipart/form-data; boundary=" + boundary + "\r\n"), std::string::npos);
    EXPECT_NE(head.find("Content-Length: " + std::to_string(expected.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ(http.GetReply(), "{}");
}

TEST(WininetHttpUpload, MissingFileFailsWithItsReason)
{
    CWininetHttp http;
    EXPECT_FALSE(http.UploadFile("http://127.0.0.1:8086/x", "/nonexistent/file.zip", "f.zip", "b"));
    EXPECT_EQ(http.GetErrorCode(), Hir_SendErr);
    EXPECT_EQ(http.GetErrorText(), QStringLiteral("发送请求失败: 无法读取要上传的文件 /nonexistent/file.zip: ") + SystemErrorText(ENOENT));
}

TEST(WininetHttpUpload, NotFoundFailsWithText)
{
    RawCapture cap("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    const QString file = quvtest::TestTempDir() + "/a.txt";
    quvtest::WriteFileBytes(file, "abc");
    CWininetHttp http;
    EXPECT_FALSE(http.UploadFile("http://127.0.0.1:" + std::to_string(cap.Port()) + "/x", file.toStdString(), "a.txt", "b"));
    EXPECT_EQ(http.GetErrorText(), QString::fromUtf8("页面不存在: HTTP 404"));
}
