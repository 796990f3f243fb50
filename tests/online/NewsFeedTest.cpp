#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "online/NewsFeed.h"
#include "online/OpenWebPage.h"

#include <QUrl>
#include <gtest/gtest.h>

TEST(NewsFeed, ParsesFeedReplies)
{
    const std::string good = "\xef\xbb\xbfUV新闻开始</br> 7 </br>标题</br>正文</br>http://h/n</br>QUV新闻结束\r\n";
    struct Case {
        std::string reply;
        int stored;
        bool item;
    } cases[] = {
        {good, 0, true},
        {good, 7, false},                                                           // shown before
        {"UV新闻开始</br>7</br>t</br>x</br>l</br>QUV新闻结束", 0, false},           // no leading character
        {"xUV新闻开始</br>7</br>t</br>x</br>l</br>", 0, false},                     // no end marker
        {"xUV新闻开始</br>7</br>t</br>x</br>l</br>QUV新闻结束</br>more", 0, false}, // trailing fields
        {"xUV新闻开始</br>seven</br>t</br>x</br>l</br>QUV新闻结束", 0, false},      // id is no number
        {"", 0, false},
    };
    for (const auto& c : cases) {
        NewsItem r;
        EXPECT_EQ(ParseNewsReply(c.reply, c.stored, r), c.item) << c.reply;
    }
    NewsItem r;
    ASSERT_TRUE(ParseNewsReply(good, 3, r));
    EXPECT_EQ(r.id, 7);
    EXPECT_EQ(r.title, QString::fromUtf8("标题"));
    EXPECT_EQ(r.text, QString::fromUtf8("正文"));
    EXPECT_EQ(r.link, "http://h/n");

    const std::string longOne = "xUV新闻开始</br>1</br>" + std::string(100, 'T') + "</br>b</br>c</br>QUV新闻结束";
    ASSERT_TRUE(ParseNewsReply(longOne, 0, r));
    EXPECT_EQ(r.title.size(), 63);
}

TEST(NewsFeed, UpdateReplyAndLinkChecks)
{
    EXPECT_EQ(ParseUpdateReply("  http://h/QUV-2.2.zip \r\n"), "http://h/QUV-2.2.zip");
    EXPECT_EQ(ParseUpdateReply("null"), "");
    EXPECT_EQ(ParseUpdateReply("https://h/x"), "");
    EXPECT_EQ(ParseUpdateReply("ftp://h/x"), "");
    EXPECT_EQ(ParseUpdateReply(""), "");

    struct Case {
        const char* link;
        bool web;
    } links[] = {{"http://h/p", true},  {"https://h/p?x=1", true}, {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false}, {"h/p", false}, {"smb://h/s", false}, {"http://", false}};
    std::vector<QUrl> opened;
    SetWebPageOpener([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    quvtest::MessageBoxRecorder::Instance().Clear();
    for (const auto& l : links) {
        EXPECT_EQ(IsWebLink(l.link), l.web) << l.link;
        EXPECT_EQ(OpenWebPage(l.link), l.web) << l.link;
    }
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_TRUE(quvtest::MessageBoxRecorder::Instance().Calls().empty());

    // No browser: the page is named in a message instead of failing silently.
    SetWebPageOpener([](const QUrl&) { return false; });
    EXPECT_FALSE(OpenWebPage("https://h/register.do"));
    const auto calls = quvtest::MessageBoxRecorder::Instance().Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].text.contains("https://h/register.do")) << calls[0].text.toStdString();
    SetWebPageOpener(nullptr);
}

TEST(NewsFeed, FetchesPagesFromTheConfiguredHosts)
{
    auto sim = onlinetest::StartSim();
    ASSERT_TRUE(sim);
    sim->SetNews("\xef\xbb\xbfUV新闻开始</br>3</br>t</br>x</br>http://l</br>QUV新闻结束");
    sim->SetUpdateReply("http://dl/new");
    std::string body;
    ASSERT_TRUE(FetchPage(NewsUrl(), 2047, 5000, body));
    NewsItem r;
    EXPECT_TRUE(ParseNewsReply(body, 0, r));
    ASSERT_TRUE(FetchPage(UpdatePageUrl("2.1.0"), 1000, 5000, body));
    EXPECT_EQ(ParseUpdateReply(body), "http://dl/new");
    EXPECT_EQ(sim->Journal().back().target, "/index/cilentList.html2.1.0");

    sim->SetNews(std::string(5000, 'x'));
    ASSERT_TRUE(FetchPage(NewsUrl(), 2047, 5000, body));
    EXPECT_EQ(body.size(), 2047u);
    sim->SetFault("/NewsServlet", websim::Fault::NotFound);
    EXPECT_FALSE(FetchPage(NewsUrl(), 2047, 5000, body));
}
