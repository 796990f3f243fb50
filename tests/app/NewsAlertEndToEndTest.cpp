#include "WiredFrameFixture.h"

#include "core/LayoutPreviewDlg.h"
#include "core/PrivateMessages.h"
#include "online/DesktopAlert.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <thread>

namespace {

class NewsAlertEndToEnd : public WiredFrameTest {};

CQDDesktopAlertWnd* ShownAlert()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<CQDDesktopAlertWnd*>(w); alert && alert->isVisible())
            return alert;
    return nullptr;
}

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
    ASSERT_TRUE(quvtest::WaitUntil([] { return ShownAlert() != nullptr; }, 5000));
    worker.join();
    QPointer<CQDDesktopAlertWnd> alert = ShownAlert();
    EXPECT_EQ(alert->titleLabel->text(), QStringLiteral("QUV更新提示"));
    EXPECT_EQ(alert->Link(), QStringLiteral("http://dl.example/quv"));
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    EXPECT_GT(alert->frameGeometry().left(), area.center().x());
    EXPECT_GT(alert->frameGeometry().top(), area.center().y());
    EXPECT_EQ(ReadSetting("News", "ID"), QStringLiteral("7")) << "the next start does not show it again";
    alert->close();
    EXPECT_TRUE(quvtest::WaitUntil([&] { return alert.isNull(); }, 5000));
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
