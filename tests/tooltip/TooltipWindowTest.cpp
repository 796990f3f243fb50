// The tooltip window's state machine with driven timers, key reports, clicks, placement and
// its rendered frame.
#include "TooltipTestSupport.h"

#include "tooltip/XSuperTooltip.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace tooltiptest;

namespace {

class Owner : public QWidget {
public:
    std::vector<std::pair<int, int>> keys;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == TooltipKeyEvent::EventType()) {
            auto* k = static_cast<TooltipKeyEvent*>(e);
            keys.push_back({k->keyWParam, k->toolId});
            return true;
        }
        return QWidget::event(e);
    }
};

struct Window : ::testing::Test {
    void SetUp() override
    {
        owner.setGeometry(100, 100, 300, 200);
        left = new QWidget(&owner);
        left->setGeometry(0, 0, 150, 200);
        right = new QWidget(&owner);
        right->setGeometry(150, 0, 150, 200);
        right->setMouseTracking(true); // moves over it reach the owner's filter
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        // The tooltip hides when the application is deactivated: start from an active one.
        owner.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
        // A move to where the mouse already is is not delivered: park it on a neutral spot.
        QTest::mouseMove(&owner, QPoint(299, 199));
        auto t = std::make_unique<FakeTimers>();
        timers = t.get();
        tip = std::make_unique<CPPToolTip>(std::move(t));
        ASSERT_TRUE(tip->Create(&owner));
        UseTestFont(tip->Drawer());
        tip->SetCursorSource([this] { return cursor; });
        tip->SetScreenSource([this](const QPoint&) { return screen; });
    }
    TooltipTool Tool(const QString& text, quint32 behaviour = 0)
    {
        TooltipTool t;
        t.text = text;
        t.behaviour = behaviour;
        t.given = CPPToolTip::kGivenBehaviour;
        t.cursorOffset = true;
        return t;
    }
    // A real mouse move over the owner's child at a point of the owner.
    void MoveTo(QWidget* w, QPoint local)
    {
        cursor = w->mapToGlobal(local);
        QTest::mouseMove(w, local);
    }
    Owner owner;
    QWidget* left = nullptr;
    QWidget* right = nullptr;
    FakeTimers* timers = nullptr;
    std::unique_ptr<CPPToolTip> tip;
    QPoint cursor;
    QRect screen{0, 0, 800, 600};
};

} // namespace

TEST_F(Window, RestingForTheInitialDelayShowsAndMovingAwayCancels)
{
    tip->SetTool(left, Tool(QStringLiteral("left tip")));
    MoveTo(left, QPoint(20, 20));
    EXPECT_EQ(timers->Period(CPPToolTip::kTimerInitial), 400);
    EXPECT_FALSE(tip->isVisible());

    // Leaving every tool before the delay ends cancels it.
    MoveTo(right, QPoint(20, 20));
    EXPECT_FALSE(timers->IsRunning(CPPToolTip::kTimerInitial));

    MoveTo(left, QPoint(30, 30));
    ASSERT_TRUE(timers->IsRunning(CPPToolTip::kTimerInitial));
    // The cursor went elsewhere without a move reaching us: nothing is shown.
    cursor += QPoint(5, 0);
    timers->Trigger(CPPToolTip::kTimerInitial);
    EXPECT_FALSE(tip->isVisible());
    EXPECT_EQ(tip->CurrentState(), CPPToolTip::kHidden);

    MoveTo(left, QPoint(40, 40));
    timers->Trigger(CPPToolTip::kTimerInitial);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->CurrentState(), CPPToolTip::kShown);
    EXPECT_EQ(timers->Period(CPPToolTip::kTimerShow), 5000);
    EXPECT_FALSE(tip->isActiveWindow());
    // Beside the cursor, by (10, 10) over a child of the owner.
    EXPECT_EQ(tip->pos(), left->mapToGlobal(QPoint(50, 50)));

    // Show time over, no fade-out: hidden at once.
    timers->Trigger(CPPToolTip::kTimerShow);
    EXPECT_FALSE(tip->isVisible());
    EXPECT_EQ(tip->CurrentState(), CPPToolTip::kHidden);
}

TEST_F(Window, FadesTakeFiveSteps)
{
    tip->SetDelayTime(20, CPPToolTip::kDelayFadeIn);
    tip->SetDelayTime(80, CPPToolTip::kDelayFadeOut);
    tip->SetTool(left, Tool(QStringLiteral("fading")));
    MoveTo(left, QPoint(20, 20));
    timers->Trigger(CPPToolTip::kTimerInitial);
    EXPECT_EQ(tip->CurrentState(), CPPToolTip::kAppearing);
    EXPECT_EQ(tip->Transparency(), 100);
    EXPECT_EQ(timers->Period(CPPToolTip::kTimerFadeIn), 20);
    std::vector<int> levels;
    for (int i = 0; i < 5; ++i) {
        timers->Trigger(CPPToolTip::kTimerFadeIn);
        levels.push_back(tip->Transparency());
    }
    EXPECT_EQ(levels, (std::vector<int>{80, 60, 40, 20, 0}));
    EXPECT_EQ(tip->CurrentState(), CPPToolTip::kShown);
    EXPECT_FALSE(timers->IsRunning(CPPToolTip::kTimerFadeIn));

    timers->Trigger(CPPToolTip::kTimerShow);
    EXPECT_EQ(tip->CurrentState(), CPPToolTip::kDisappearing);
    EXPECT_EQ(timers->Period(CPPToolTip::kTimerFadeOut), 80);
    levels.clear();
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(tip->isVisible());
        timers->Trigger(CPPToolTip::kTimerFadeOut);
        levels.push_back(tip->Transparency());
    }
    EXPECT_EQ(levels, (std::vector<int>{20, 40, 60, 80, 100}));
    EXPECT_FALSE(tip->isVisible());
    EXPECT_EQ(tip->CurrentState(), CPPToolTip::kHidden);
}

TEST_F(Window, AnotherToolDuringFadeOutFollowsAfterTheDelay)
{
    tip->SetDelayTime(80, CPPToolTip::kDelayFadeOut);
    tip->SetTool(left, Tool(QStringLiteral("first")));
    tip->SetTool(right, Tool(QStringLiteral("second")));
    MoveTo(left, QPoint(20, 20));
    timers->Trigger(CPPToolTip::kTimerInitial);
    ASSERT_TRUE(tip->isVisible());
    MoveTo(right, QPoint(20, 20));
    EXPECT_EQ(tip->CurrentState(), CPPToolTip::kDisappearing);
    EXPECT_TRUE(tip->HasPendingTool());
    EXPECT_FALSE(timers->IsRunning(CPPToolTip::kTimerInitial));
    for (int i = 0; i < 5; ++i)
        timers->Trigger(CPPToolTip::kTimerFadeOut);
    EXPECT_FALSE(tip->isVisible());
    EXPECT_EQ(timers->Period(CPPToolTip::kTimerInitial), 400);
    timers->Trigger(CPPToolTip::kTimerInitial);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->NextTool().text, QStringLiteral("second"));
}

TEST_F(Window, TheToolKeyIsReportedOncePerPressAndOtherKeysHide)
{
    TooltipTool t = Tool(QStringLiteral("press F1"), 0x10);
    t.virtualKey = 112;
    t.keyWParam = 5;
    t.id = 9;
    tip->SetTool(left, t);
    MoveTo(left, QPoint(20, 20));
    timers->Trigger(CPPToolTip::kTimerInitial);
    ASSERT_EQ(tip->CurrentState(), CPPToolTip::kShown);
    EXPECT_FALSE(timers->IsRunning(CPPToolTip::kTimerShow)); // no show-time limit

    QTest::keyPress(&owner, Qt::Key_F1);
    QTest::keyRelease(&owner, Qt::Key_F1);
    QTest::keyPress(&owner, Qt::Key_F1);
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.keys, (std::vector<std::pair<int, int>>{{5, 9}, {5, 9}}));
    EXPECT_TRUE(tip->isVisible());

    QTest::keyPress(&owner, Qt::Key_A);
    EXPECT_FALSE(tip->isVisible());
    EXPECT_EQ(tip->CurrentState(), CPPToolTip::kHidden);
}

TEST_F(Window, ClicksHideAndActivateLinks)
{
    std::vector<QUrl> opened;
    tip->Drawer().SetUrlOpener([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    tip->SetTool(left, Tool(QStringLiteral("<a href=\"https://example.org/\">LINKLINK</a>"), CPPToolTip::kStayOverTooltip));
    MoveTo(left, QPoint(20, 20));
    timers->Trigger(CPPToolTip::kTimerInitial);
    ASSERT_TRUE(tip->isVisible());
    tip->RenderFrame(0); // lays out the hot areas as a paint does
    const QPoint onLink = tip->TextRect().topLeft() + QPoint(3, 3);
    QTest::mouseMove(tip.get(), onLink);
    EXPECT_EQ(tip->Drawer().HotLink(), 0);
    EXPECT_EQ(tip->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(tip.get(), Qt::LeftButton, Qt::NoModifier, onLink);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_FALSE(tip->isVisible());

    // A click into the owner while shown hides the tooltip and still reaches the owner.
    MoveTo(right, QPoint(60, 60));
    MoveTo(left, QPoint(60, 60));
    EXPECT_TRUE(timers->IsRunning(CPPToolTip::kTimerInitial));
    timers->Trigger(CPPToolTip::kTimerInitial);
    ASSERT_TRUE(tip->isVisible());
    QTest::mouseClick(left, Qt::LeftButton, Qt::NoModifier, QPoint(61, 61));
    EXPECT_FALSE(tip->isVisible());
}

TEST_F(Window, ReplacingAllToolsAgainAndAgainKeepsOneWatchPerWidget)
{
    // Owners remove all tools and add them again whenever their content changes.
    struct Watched : QWidget {
        using QWidget::QWidget;
        int DestroyedReceivers() const { return receivers(SIGNAL(destroyed(QObject*))); }
    };
    auto* w = new Watched(&owner);
    tip->SetTool(w, Tool(QStringLiteral("first")));
    const int once = w->DestroyedReceivers();
    for (int i = 0; i < 50; ++i) {
        tip->RemoveAllTools();
        tip->SetTool(w, Tool(QStringLiteral("again")));
    }
    EXPECT_EQ(w->DestroyedReceivers(), once);
    delete w;
}

TEST_F(Window, MovingInsideAShownToolWithBehaviourFourForgetsAllTools)
{
    tip->SetTool(left, Tool(QStringLiteral("once"), CPPToolTip::kHideOnMoveInside));
    MoveTo(left, QPoint(20, 20));
    timers->Trigger(CPPToolTip::kTimerInitial);
    ASSERT_TRUE(tip->isVisible());
    MoveTo(left, QPoint(25, 25));
    EXPECT_FALSE(tip->isVisible());
    MoveTo(left, QPoint(30, 30));
    EXPECT_FALSE(timers->IsRunning(CPPToolTip::kTimerInitial));
}

TEST_F(Window, LeavingTheOwnerHidesTheTooltip)
{
    // The tooltip holds no mouse capture: a move that leaves the owner straight for another
    // window reaches it only as the owner's leave.
    QWidget elsewhere;
    elsewhere.setGeometry(500, 100, 100, 100);
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
    const quint32 superBehaviour = CPPToolTip::kShowAgain | CPPToolTip::kHideOnMoveInside | CPPToolTip::kStayOverTooltip;
    tip->SetTool(left, Tool(QStringLiteral("tip"), superBehaviour));
    MoveTo(left, QPoint(20, 20));
    timers->Trigger(CPPToolTip::kTimerInitial);
    ASSERT_TRUE(tip->isVisible());

    // Onto the tooltip itself: it stays.
    cursor = tip->geometry().center();
    QTest::mouseMove(tip.get(), tip->mapFromGlobal(cursor));
    EXPECT_TRUE(tip->isVisible());

    MoveTo(left, QPoint(20, 20));
    timers->Trigger(CPPToolTip::kTimerInitial);
    ASSERT_TRUE(tip->isVisible());
    MoveTo(&elsewhere, QPoint(50, 50));
    EXPECT_FALSE(tip->isVisible());
    EXPECT_FALSE(timers->IsRunning(CPPToolTip::kTimerShow));
}

TEST_F(Window, StaysOnTheScreenUnderThePoint)
{
    const QString wide = QStringLiteral("a fairly wide tooltip text that needs room");
    tip->SetTool(right, Tool(wide));
    screen = QRect(0, 0, 420, 600);
    MoveTo(right, QPoint(140, 20));
    timers->Trigger(CPPToolTip::kTimerInitial);
    ASSERT_TRUE(tip->isVisible());
    const QRect body = tip->BodyRect();
    // Shifted left by the overlap: the body ends at the screen's right edge.
    EXPECT_EQ(tip->x() + body.width(), 420);
    tip->HideNow();

    // A screen narrower than the tooltip: never beyond the left edge.
    screen = QRect(0, 0, 100, 600);
    MoveTo(right, QPoint(141, 21));
    timers->Trigger(CPPToolTip::kTimerInitial);
    ASSERT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->x(), 0);
}

TEST_F(Window, FrameShowsBodyBorderAndShadow)
{
    CXSuperTooltip super(std::make_unique<FakeTimers>());
    ASSERT_TRUE(super.Create(&owner));
    UseTestFont(super.Drawer());
    super.SetFadeSetting([] { return false; });
    super.SetDefaultStyle();
    super.SetCursorSource([this] { return cursor; });
    super.SetScreenSource([this](const QPoint&) { return screen; });
    SuperTooltipInfo info;
    info.window = left;
    info.header = QStringLiteral("Header");
    info.body = QStringLiteral(" ");
    info.colourBegin = 0xFFFFFF;
    info.colourMiddle = 0xFBF6F2;
    info.colourEnd = 0xEFDACA;
    info.textColour = 0x4C4C4C;
    ASSERT_FALSE(super.AddTool(info).isEmpty());
    MoveTo(left, QPoint(20, 20));
    super.OnTimer(CPPToolTip::kTimerInitial);
    ASSERT_TRUE(super.isVisible());

    const QImage frame = super.RenderFrame(0);
    const QRect body = super.BodyRect();
    ASSERT_EQ(frame.size(), body.size() + QSize(5, 5));
    // Thin grey border, opaque body, shadow below-right, nothing beyond it.
    EXPECT_EQ(frame.pixel(body.width() / 2, 0), qRgb(0x76, 0x76, 0x76));
    EXPECT_EQ(qAlpha(frame.pixel(body.width() / 2, body.height() / 2)), 255);
    const QRgb shadow = frame.pixel(body.width() + 2, body.height() / 2);
    EXPECT_GT(qAlpha(shadow), 0);
    EXPECT_LT(qAlpha(shadow), 128);
    EXPECT_EQ(qAlpha(frame.pixel(body.width() + 2, 1)), 0);
    // The header's text colour appears inside the text rectangle.
    bool text = false;
    for (int y = super.TextRect().top(); y < super.TextRect().bottom(); ++y)
        for (int x = super.TextRect().left(); x < super.TextRect().right(); ++x)
            text |= qRed(frame.pixel(x, y)) < 0x60;
    EXPECT_TRUE(text);
    // Fully transparent at t = 100.
    EXPECT_EQ(qAlpha(super.RenderFrame(100).pixel(body.width() / 2, body.height() / 2)), 0);
}
