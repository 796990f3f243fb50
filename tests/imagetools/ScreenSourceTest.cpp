#include "QuvTest.h"
#include "XClient.h"
#include "imagetools/ScreenSource.h"

#include <QGuiApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

TEST(ScreenSourceTest, WithoutX11TheScreenIsTheProgramsOwnWindows)
{
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0x80, 0x00));
    window.setPalette(pal);
    window.setGeometry(30, 40, 20, 10);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ScreenSource& screen = CurrentScreenSource();
    const QImage image = screen.Grab();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixel(35, 45), qRgb(0xFF, 0x80, 0x00));
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 0));

    screen.SetCursorPos(QPoint(12, 34));
    EXPECT_EQ(screen.CursorPos(), QPoint(12, 34));

    QTest::keyPress(&window, Qt::Key_F6);
    EXPECT_TRUE(screen.IsKeyDown(Qt::Key_F6));
    QTest::keyRelease(&window, Qt::Key_F6);
    EXPECT_FALSE(screen.IsKeyDown(Qt::Key_F6));

    // Keys held when the program loses the keyboard are let go elsewhere: none stays down.
    QTest::keyPress(&window, Qt::Key_1, Qt::ControlModifier);
    EXPECT_TRUE(screen.IsKeyDown(Qt::Key_Control) && screen.IsKeyDown(Qt::Key_1));
    QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
    QCoreApplication::sendEvent(qApp, &inactive);
    EXPECT_FALSE(screen.IsKeyDown(Qt::Key_Control));
    EXPECT_FALSE(screen.IsKeyDown(Qt::Key_1));
}

// The program's windows are drawn as a window system stacks them: a stays-on-top window over the
// others, and among those the one last shown or activated in front, whatever order the toolkit
// lists them in.
TEST(ScreenSourceTest, WithoutX11TheWindowsAreDrawnInTheirStackingOrder)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        GTEST_SKIP() << "the X display stacks the windows itself";
    ScreenSource& screen = CurrentScreenSource();
    const auto window = [](QRgb colour, QPoint at, Qt::WindowFlags extra = {}) {
        auto w = std::make_unique<QWidget>();
        w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | extra);
        w->setAutoFillBackground(true);
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, QColor(colour));
        w->setPalette(pal);
        w->setGeometry(QRect(at, QSize(40, 40)));
        return w;
    };
    const QRgb orange = qRgb(0xFF, 0x80, 0x00), blue = qRgb(0x00, 0x40, 0xFF), green = qRgb(0x00, 0xC0, 0x30);
    const QPoint overlap(45, 45);
    // Made in an order the stacking must not follow; the pointers decide the toolkit's listing.
    auto onTop = window(green, QPoint(40, 40), Qt::WindowStaysOnTopHint);
    auto first = window(orange, QPoint(20, 20));
    auto second = window(blue, QPoint(30, 30));
    onTop->show();
    first->show();
    second->show();
    for (QWidget* w : {onTop.get(), first.get(), second.get()})
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(screen.Grab().pixel(35, 35), blue);  // shown last
    EXPECT_EQ(screen.Grab().pixel(25, 25), orange);
    EXPECT_EQ(screen.Grab().pixel(overlap), green); // above both
    first->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first.get()));
    EXPECT_EQ(screen.Grab().pixel(35, 35), orange);
    EXPECT_EQ(screen.Grab().pixel(overlap), green);
    second->hide();
    second->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second.get()));
    EXPECT_EQ(screen.Grab().pixel(35, 35), blue);
}

// Under an X display (the virtual-display run below) the source is the real screen and cursor.
TEST(ScreenSourceTest, OnX11TheScreenAndCursorAreTheDisplays)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display";
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(0x12, 0xAB, 0x34));
    window.setPalette(pal);
    window.setGeometry(100, 80, 60, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ScreenSource& screen = CurrentScreenSource();
    EXPECT_TRUE(quvtest::WaitUntil([&] { return screen.Grab().pixel(130, 100) == qRgb(0x12, 0xAB, 0x34); }, quvtest::kEventLimitMs));
    screen.SetCursorPos(QPoint(321, 123));
    EXPECT_TRUE(quvtest::WaitUntil([&] { return screen.CursorPos() == QPoint(321, 123); }, quvtest::kEventLimitMs));
    EXPECT_FALSE(screen.IsKeyDown(Qt::Key_F6));
    EXPECT_FALSE(screen.IsKeyDown(Qt::Key_Control));
    EXPECT_FALSE(screen.IsKeyDown(Qt::Key_1));
    // Keys held on the display's keyboard, whichever window has it.
    if (quvtest::HasTool("xdotool")) {
        ASSERT_TRUE(XClient::Xdotool({"keydown", "ctrl+1"}));
        EXPECT_TRUE(quvtest::WaitUntil([&] { return screen.IsKeyDown(Qt::Key_Control) && screen.IsKeyDown(Qt::Key_1); }, quvtest::kEventLimitMs));
        EXPECT_FALSE(screen.IsKeyDown(Qt::Key_2));
        ASSERT_TRUE(XClient::Xdotool({"keyup", "ctrl+1"}));
        EXPECT_TRUE(quvtest::WaitUntil([&] { return !screen.IsKeyDown(Qt::Key_Control) && !screen.IsKeyDown(Qt::Key_1); }, quvtest::kEventLimitMs));
        // The bitmap editor's Alt+letter tools.
        EXPECT_FALSE(screen.IsKeyDown(Qt::Key_Alt));
        ASSERT_TRUE(XClient::Xdotool({"keydown", "alt+w"}));
        EXPECT_TRUE(quvtest::WaitUntil([&] { return screen.IsKeyDown(Qt::Key_Alt) && screen.IsKeyDown(Qt::Key_W); }, quvtest::kEventLimitMs));
        EXPECT_FALSE(screen.IsKeyDown(Qt::Key_Q));
        ASSERT_TRUE(XClient::Xdotool({"keyup", "alt+w"}));
        EXPECT_TRUE(quvtest::WaitUntil([&] { return !screen.IsKeyDown(Qt::Key_Alt) && !screen.IsKeyDown(Qt::Key_W); }, quvtest::kEventLimitMs));
    }
}
