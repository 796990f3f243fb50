#include "QuvTest.h"
#include "imagetools/PngImage2.h"

#include <QPainter>
#include <gtest/gtest.h>

TEST(PngImage2Test, LoadsOnceAndStretchesAPartWithItsAlpha)
{
    CPngImage2 mask;
    EXPECT_FALSE(mask.Draw(*std::make_unique<QPainter>(), 0, 0)); // nothing loaded: nothing drawn
    EXPECT_FALSE(mask.LoadFromResource(12345));
    ASSERT_TRUE(mask.LoadFromResource(371));
    EXPECT_FALSE(mask.LoadFromResource(369)); // the first picture stays

    QImage target(300, 200, QImage::Format_RGB32);
    target.fill(qRgb(200, 100, 50));
    {
        QPainter p(&target);
        EXPECT_TRUE(mask.DrawPart(p, 0, 0, 300, 200, 0, 0, 8, 8));
    }
    // Black at alpha 128 over every pixel: each channel about halved.
    for (QPoint at : {QPoint(0, 0), QPoint(299, 199), QPoint(150, 100)}) {
        const QRgb c = target.pixel(at);
        EXPECT_NEAR(qRed(c), 100, 1);
        EXPECT_NEAR(qGreen(c), 50, 1);
        EXPECT_NEAR(qBlue(c), 25, 1);
    }
    mask.Free();
    EXPECT_FALSE(mask.IsLoaded());
    EXPECT_TRUE(mask.LoadFromResource(369));
}

TEST(PngImage2Test, TheToolbarStripHoldsItsFourButtonsAndTheHandleIsASolidSquare)
{
    CPngImage2 handle, toolbar;
    ASSERT_TRUE(handle.LoadFromResource(369));
    ASSERT_TRUE(toolbar.LoadFromResource(370));
    QImage target(120, 60, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        QPainter p(&target);
        EXPECT_TRUE(handle.Draw(p, 110, 54));
        EXPECT_TRUE(toolbar.Draw(p, 0, 0));
    }
    for (int y = 54; y < 59; ++y)
        for (int x = 110; x < 115; ++x)
            EXPECT_EQ(target.pixel(x, y), qRgb(0, 0, 0));
    EXPECT_EQ(target.pixel(115, 54), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(110, 59), qRgb(255, 255, 255));
    // The normal and the hovered row differ; the strip ends at 104 x 52.
    EXPECT_NE(target.pixel(2, 2), target.pixel(2, 28));
    EXPECT_NE(target.pixel(60, 2), target.pixel(60, 28));
    EXPECT_EQ(target.pixel(104, 10), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(10, 52), qRgb(255, 255, 255));
}
