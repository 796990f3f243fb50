#include "OnlineTestSupport.h"
#include "WiredFrameFixture.h"

#include "core/LayoutPreviewDlg.h"
#include "core/PrivateMessages.h"
#include "online/DesktopAlert.h"
#include "online/FrameThreads.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <thread>

namespace {

class NewsAlertEndToEnd : public WiredFrameTest {};

TEST_F(NewsAlertEndToEnd, ANewsItemFromTheNewsThreadShowsAsTheAlert)
{
    std::thread worker([this] {
        NewsRecord r;
        r.id = 7;
        SetFieldText(r.title, QStringLiteral("QUV更新提示"));
        SetFieldText(r.text, QStringLiteral("QUV发布最新版本,点击下载最新版本!"));
        SetFieldText(r.link, QStringLiteral("http://dl.example/quv"));
        SendPrivateMessage(frame.get(), WM_QD_NEWSITEM, reinterpret_cast<qintptr>(&r), 0);
    });
    ASSERT_TRUE(quvtest::WaitUntil([] { return onlinetest::ShownNewsAlert() != nullptr; }, quvtest::kEventLimitMs));
    worker.join();
    QPointer<CQDDesktopAlertWnd> alert = onlinetest::ShownNewsAlert();
    EXPECT_EQ(alert->titleLabel->text(), QStringLiteral("QUV更新提示"));
    EXPECT_EQ(alert->Link(), QStringLiteral("http://dl.example/quv"));
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    EXPECT_GT(alert->frameGeometry().left(), area.center().x());
    EXPECT_GT(alert->frameGeometry().top(), area.center().y());
    EXPECT_EQ(ReadSetting("News", "ID"), QStringLiteral("7")) << "the next start does not show it again";
    alert->close();
    EXPECT_TRUE(quvtest::WaitUntil([&] { return alert.isNull(); }, quvtest::kEventLimitMs));
}

// The program's own news thread against the simulated web services, with short pauses.
class NewsThreadEndToEnd : public WiredFrameTest {
protected:
    void SetUp() override
    {
        WiredFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        web_ = onlinetest::StartSim();
        ASSERT_TRUE(web_);
        SetNewsSchedule({std::chrono::milliseconds(0), std::chrono::milliseconds(20), std::chrono::milliseconds(20)});
        services.scanDevices = {}; // no debug bridge in these tests
    }
    void TearDown() override
    {
        WiredFrameTest::TearDown();
        SetNewsSchedule({});
    }
    static std::string Feed(int id, const char* title, const char* text, const char* link)
    {
        return "\xef\xbb\xbfUV新闻开始</br>" + std::to_string(id) + "</br>" + title + "</br>" + text + "</br>" + link +
               "</br>QUV新闻结束";
    }
    size_t FeedRequests() const
    {
        size_t n = 0;
        for (const websim::JournalEntry& e : web_->Journal())
            n += e.path == "/NewsServlet";
        return n;
    }

    std::unique_ptr<websim::WebSim> web_;
};

TEST_F(NewsThreadEndToEnd, AnItemIsShownInTheCornerOnceAndNotAgainAfterARestart)
{
    web_->SetNews(Feed(42, "新功能", "图色助手支持多点找色", "https://news.example/42"));
    RestartFrame(true);
    ASSERT_TRUE(quvtest::WaitUntil([] { return onlinetest::ShownNewsAlert() != nullptr; }, quvtest::kEventLimitMs));
    QPointer<CQDDesktopAlertWnd> alert = onlinetest::ShownNewsAlert();
    EXPECT_EQ(alert->titleLabel->text(), QStringLiteral("新功能"));
    EXPECT_EQ(alert->textLabel->text(), QStringLiteral("图色助手支持多点找色"));
    EXPECT_EQ(alert->Link(), QStringLiteral("https://news.example/42"));
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    EXPECT_GT(alert->frameGeometry().left(), area.center().x());
    EXPECT_GT(alert->frameGeometry().top(), area.center().y());
    EXPECT_LE(alert->frameGeometry().right(), area.right());
    EXPECT_LE(alert->frameGeometry().bottom(), area.bottom());
    EXPECT_EQ(ReadSetting("News", "ID"), QStringLiteral("42"));
    // The thread keeps asking; the same item does not come twice.
    const size_t seen = FeedRequests();
    ASSERT_TRUE(quvtest::WaitUntil([&] { return FeedRequests() >= seen + 2; }, quvtest::kEventLimitMs));
    int alerts = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        alerts += qobject_cast<CQDDesktopAlertWnd*>(w) != nullptr;
    EXPECT_EQ(alerts, 1);
    alert->close();
    ASSERT_TRUE(quvtest::WaitUntil([&] { return alert.isNull(); }, quvtest::kEventLimitMs));

    // The next start reads the stored id: the feed's item is asked for, taken in and not shown.
    RestartFrame(true);
    const size_t before = FeedRequests();
    ASSERT_TRUE(quvtest::WaitUntil([&] { return FeedRequests() >= before + 2; }, quvtest::kEventLimitMs));
    EXPECT_EQ(onlinetest::ShownNewsAlert(), nullptr);
    // A newer item is shown by the same thread.
    web_->SetNews(Feed(43, "更新", "正文", "http://news.example/43"));
    ASSERT_TRUE(quvtest::WaitUntil([] { return onlinetest::ShownNewsAlert() != nullptr; }, quvtest::kEventLimitMs));
    EXPECT_EQ(onlinetest::ShownNewsAlert()->titleLabel->text(), QStringLiteral("更新"));
    EXPECT_EQ(ReadSetting("News", "ID"), QStringLiteral("43"));
}

TEST_F(NewsAlertEndToEnd, ThePreviewWindowLivesHiddenFromStartToExit)
{
    ASSERT_TRUE(hooks.createToolWindows && hooks.destroyToolWindows);
    hooks.createToolWindows();
    QPointer<H5DLG> preview = LayoutPreview();
    ASSERT_FALSE(preview.isNull());
    EXPECT_FALSE(preview->isVisible());
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Quv界面预览(请在手机中查看最终效果)"));
    EXPECT_EQ(preview->Explorer()->contextMenuPolicy(), Qt::NoContextMenu);
    hooks.createToolWindows();
    EXPECT_EQ(LayoutPreview(), preview.data()) << "one window per run";
    hooks.destroyToolWindows();
    EXPECT_TRUE(preview.isNull());
    EXPECT_EQ(LayoutPreview(), nullptr);
}

} // namespace
