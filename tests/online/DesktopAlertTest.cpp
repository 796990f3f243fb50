#include "QuvTest.h"
#include "online/DesktopAlert.h"
#include "online/OpenWebPage.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

class DesktopAlertTest : public ::testing::Test {
protected:
    QList<QUrl> opened;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;

    void SetUp() override
    {
        SetWebPageOpener([this](const QUrl& u) { opened.append(u); return true; });
        CQDDesktopAlertWnd::SetCloseTimer([this](QObject*, std::chrono::milliseconds after, std::function<void()> f) {
            timers.emplace_back(after, std::move(f));
        });
    }
    void TearDown() override
    {
        SetWebPageOpener({});
        CQDDesktopAlertWnd::SetCloseTimer({});
    }
    static bool Closes(QPointer<CQDDesktopAlertWnd>& alert)
    {
        return quvtest::WaitUntil([&] { return alert.isNull(); }, quvtest::kEventLimitMs);
    }
};

TEST_F(DesktopAlertTest, OnlyWebLinksOpenAndEveryClickCloses)
{
    const struct {
        const char* link;
        bool opens;
    } cases[] = {{"http://h/news/1.html", true},  {"https://h/a?b=1", true}, {"javascript:alert(1)", false},
                 {"file:///etc/passwd", false},    {"", false},              {"HTTP://h/x", true}};
    for (const auto& c : cases) {
        opened.clear();
        QPointer<CQDDesktopAlertWnd> alert = ShowNewsAlert(QStringLiteral("QUV更新提示"),
                                                           QStringLiteral("QUV发布最新版本,点击下载最新版本!"),
                                                           QString::fromLatin1(c.link));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert.data()));
        QTest::mouseClick(alert->textLabel, Qt::LeftButton);
        EXPECT_TRUE(Closes(alert)) << c.link;
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.link;
        if (c.opens && !opened.isEmpty())
            EXPECT_EQ(opened.first(), QUrl(QString::fromLatin1(c.link))) << c.link;
    }
}

TEST_F(DesktopAlertTest, ShowsPlainTextAtTheBottomRightWithoutTakingFocus)
{
    QPointer<CQDDesktopAlertWnd> alert = ShowNewsAlert(QStringLiteral("<b>标题</b>"),
                                                       QStringLiteral("<a href='file:///x'>&amp;</a> ") + QString(200, QLatin1Char('w')),
                                                       QString());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert.data()));
    EXPECT_EQ(alert->titleLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->textLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->titleLabel->text(), QStringLiteral("<b>标题</b>"));
    EXPECT_TRUE(alert->titleLabel->font().bold());
    EXPECT_TRUE(alert->textLabel->wordWrap());
    EXPECT_TRUE(alert->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(alert->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(alert->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    const QRect at = alert->frameGeometry();
    EXPECT_LE(at.right(), area.right());
    EXPECT_LE(at.bottom(), area.bottom());
    EXPECT_GT(at.left(), area.center().x());
    EXPECT_GT(at.top(), area.center().y());
    // It fades in to full opacity.
    EXPECT_TRUE(quvtest::WaitUntil([&] { return alert->windowOpacity() > 0.99; }, quvtest::kEventLimitMs));

    // The close box closes it.
    QTest::mouseClick(alert->closeButton, Qt::LeftButton);
    EXPECT_TRUE(Closes(alert));
}

TEST_F(DesktopAlertTest, ClosesItselfAfterAnHour)
{
    QPointer<CQDDesktopAlertWnd> alert = ShowNewsAlert(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("http://h/"));
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].first, std::chrono::milliseconds(3600 * 1000));
    ASSERT_FALSE(alert.isNull());
    timers[0].second();
    EXPECT_TRUE(Closes(alert));
    EXPECT_TRUE(opened.isEmpty());
    // A timer that fires after the alert is gone does nothing.
    QPointer<CQDDesktopAlertWnd> second = ShowNewsAlert(QStringLiteral("t"), QStringLiteral("x"), QString());
    QTest::mouseClick(second->closeButton, Qt::LeftButton);
    ASSERT_TRUE(Closes(second));
    timers[1].second();
}

} // namespace
