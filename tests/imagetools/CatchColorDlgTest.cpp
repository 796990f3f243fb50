#include "QuvTest.h"
#include "imagetools/CatchColorDlg.h"
#include "imagetools/ScreenSource.h"

#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QImage Screen()
{
    QImage s(400, 300, QImage::Format_RGB32);
    s.fill(Qt::darkGray);
    s.setPixel(200, 150, qRgb(0, 0, 255));
    return s;
}

} // namespace

TEST(CatchColorDlgTest, TheMagnifierKeepsBesideTheCursorOnTheScreen)
{
    struct Case {
        QPoint cursor;
        QPoint panel;
    };
    const Case cases[] = {
        {{10, 10}, {15, 20}},
        {{203, 79}, {208, 89}},   // 203 + 197 = 400: still fits; 79 + 220 < 300
        {{204, 79}, {7, 89}},     // right edge: to the left of the cursor
        {{10, 81}, {15, -129}},   // 81 + 220 > 300: above the cursor
        {{10, 290}, {15, 80}},    // bottom: above the cursor
        {{390, 290}, {193, 80}},
    };
    for (const Case& c : cases) {
        auto source = std::make_unique<PictureScreen>(Screen());
        source->SetCursorPos(c.cursor);
        InstallScreenSource(std::move(source));
        CCatchColorDlg catcher;
        catcher.show();
        EXPECT_EQ(catcher.MagnifierRect(), QRect(c.panel, QSize(192, 210))) << c.cursor.x() << "," << c.cursor.y();
    }
    InstallScreenSource(nullptr);
}

TEST(CatchColorDlgTest, ClicksCatchOrCancelAndTheColourLineReadsBothOrders)
{
    EXPECT_EQ(CCatchColorDlg::ColourLine(qRgb(0, 0, 255)), QStringLiteral("BGR: FF0000     RGB: 0000FF"));
    auto source = std::make_unique<PictureScreen>(Screen());
    PictureScreen* screen = source.get();
    InstallScreenSource(std::move(source));
    g_clrCaught = 0x123456;
    {
        CCatchColorDlg catcher;
        EXPECT_EQ(screen->grabs, 1); // frozen at construction
        catcher.show();
        QTest::mouseClick(&catcher, Qt::RightButton, {}, QPoint(200, 150));
        EXPECT_EQ(catcher.result(), QDialog::Rejected);
        EXPECT_EQ(g_clrCaught, 0x123456u);
    }
    {
        CCatchColorDlg catcher;
        catcher.show();
        QTest::mouseClick(&catcher, Qt::LeftButton, {}, QPoint(200, 150));
        EXPECT_EQ(catcher.result(), QDialog::Accepted);
        EXPECT_EQ(g_clrCaught, 0xFF0000u); // blue in the low-red order
    }
    InstallScreenSource(nullptr);
}
