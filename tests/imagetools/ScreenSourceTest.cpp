#include "QuvTest.h"
#include "imagetools/ScreenSource.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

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
}
