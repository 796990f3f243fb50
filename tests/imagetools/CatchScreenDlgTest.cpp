// The screen cutter driven by real mouse and key events over a picture standing in for the screen.
#include "QuvTest.h"
#include "imagetools/CatchScreenDlg.h"
#include "imagetools/ScreenSource.h"
#include "platform/AtomicFile.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cerrno>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

// Every pixel tells where it is: red x, green y, blue x + y.
QImage Screen()
{
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    QImage s(size, QImage::Format_RGB32);
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            s.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x + y) & 0xFF));
    return s;
}

struct Cutter {
    Cutter()
    {
        InstallScreenSource(std::make_unique<PictureScreen>(Screen()));
        dlg = std::make_unique<CMyCatchScreenDlg>(nullptr);
        static int made = 0;
        path = TestTempDir() + QStringLiteral("/cut-%1.bmp").arg(++made);
        dlg->SetSavePath(path);
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }
    ~Cutter() { InstallScreenSource(nullptr); }
    void Drag(QPoint from, QPoint to)
    {
        QTest::mousePress(dlg.get(), Qt::LeftButton, {}, from);
        QTest::mouseMove(dlg.get(), (from + to) / 2);
        QTest::mouseMove(dlg.get(), to);
        QTest::mouseRelease(dlg.get(), Qt::LeftButton, {}, to);
    }
    std::unique_ptr<CMyCatchScreenDlg> dlg;
    QString path;
};

void Put32(std::string& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b += char((v >> (8 * i)) & 0xFF);
}

} // namespace

TEST(CatchScreenDlgTest, EnterWritesTheBandInsideItsFrameAsABottomUpBmp)
{
    struct Case {
        int width;        // of the written picture
        uint32_t stride;  // bytes per row with padding
    };
    const Case cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}};
    for (const Case& c : cases) {
        Cutter cut;
        // The band (10,20)-(12+width,24): its one-pixel frame is left out, so the picture is
        // (11,21) .. (10+width,22), two rows.
        cut.Drag({10, 20}, {12 + c.width, 24});
        QTest::keyClick(cut.dlg.get(), Qt::Key_Return);
        EXPECT_EQ(cut.dlg->result(), QDialog::Accepted);
        EXPECT_TRUE(cut.dlg->Saved());
        std::string want = "BM";
        const uint32_t image = c.stride * 2;
        Put32(want, 54 + image);
        Put32(want, 0);
        Put32(want, 54);
        Put32(want, 40);
        Put32(want, uint32_t(c.width));
        Put32(want, 2);
        want += std::string("\x01\x00\x18\x00", 4);
        Put32(want, 0);
        Put32(want, image);
        want += std::string(16, '\0');
        for (int y : {22, 21}) { // bottom row first
            std::string row;
            for (int x = 11; x < 11 + c.width; ++x)
                row += {char((x + y) & 0xFF), char(y), char(x)};
            row.resize(c.stride, '\0');
            want += row;
        }
        EXPECT_EQ(ReadFileBytes(cut.path), want) << "width " << c.width;
    }
}

TEST(CatchScreenDlgTest, ABandDrawnUpAndLeftIsNormalisedAndReportedInScreenPixels)
{
    Cutter cut;
    cut.Drag({60, 50}, {20, 30});
    EXPECT_EQ(cut.dlg->TrackerRect(), (EdgeRect{20, 30, 60, 50}));
    QTest::keyClick(cut.dlg.get(), Qt::Key_Return);
    EXPECT_EQ(cut.dlg->SelectedRect(), QRect(20, 30, 40, 20));
    const QImage saved(cut.path);
    ASSERT_EQ(saved.size(), QSize(38, 18));
    EXPECT_EQ(saved.pixel(0, 0), qRgb(21, 31, 52));
}

TEST(CatchScreenDlgTest, HandlesResizeTheInsideMovesAndArrowsNudge)
{
    Cutter cut;
    cut.Drag({100, 100}, {200, 150});
    const int s = CMyCatchScreenDlg::kHandleSize;
    struct Case {
        QPoint at;  // press point
        int hit;
    };
    const Case hits[] = {
        {{100 - s, 100 - s}, 0}, {{150 - s / 2, 100 - 1}, 1}, {{200, 100 - s}, 2}, {{200 + s - 1, 125}, 3},
        {{200, 150}, 4},         {{150, 150 + s - 1}, 5},     {{100 - 1, 150}, 6}, {{100 - s, 125}, 7},
        {{150, 125}, 8},         {{100, 100}, 8},             {{99, 99 + s}, -1},  {{300, 300}, -1},
    };
    for (const Case& c : hits)
        EXPECT_EQ(cut.dlg->HitTest(c.at), c.hit) << c.at.x() << "," << c.at.y();

    cut.Drag({202, 152}, {232, 162}); // bottom-right handle
    EXPECT_EQ(cut.dlg->TrackerRect(), (EdgeRect{100, 100, 230, 160}));
    cut.Drag({150, 120}, {140, 130}); // inside: the whole band
    EXPECT_EQ(cut.dlg->TrackerRect(), (EdgeRect{90, 110, 220, 170}));
    cut.Drag({90 - 3, 140}, {260, 140}); // the left handle past the right edge: normalised on release
    EXPECT_EQ(cut.dlg->TrackerRect(), (EdgeRect{220, 110, 263, 170}));
    QTest::keyClick(cut.dlg.get(), Qt::Key_Left);
    QTest::keyClick(cut.dlg.get(), Qt::Key_Down);
    EXPECT_EQ(cut.dlg->TrackerRect(), (EdgeRect{219, 111, 262, 171}));
    EXPECT_TRUE(cut.dlg->isVisible()); // the arrows are the band's, not the dialog's
}

TEST(CatchScreenDlgTest, EnterDoubleClickRightReleaseAndEscEndTheCutter)
{
    enum class Act { Enter, DoubleClickInside, DoubleClickOutside, RightRelease, Esc, EnterWithoutBand };
    struct Case {
        Act act;
        QDialog::DialogCode result;
        bool written;
    };
    const Case cases[] = {
        {Act::Enter, QDialog::Accepted, true},
        {Act::DoubleClickInside, QDialog::Accepted, true},
        {Act::DoubleClickOutside, QDialog::Accepted, false}, // the first click starts an empty band
        {Act::RightRelease, QDialog::Rejected, false},
        {Act::Esc, QDialog::Rejected, false},
        {Act::EnterWithoutBand, QDialog::Accepted, false},
    };
    for (const Case& c : cases) {
        Cutter cut;
        if (c.act != Act::EnterWithoutBand)
            cut.Drag({40, 40}, {80, 70});
        switch (c.act) {
        case Act::Enter:
        case Act::EnterWithoutBand: QTest::keyClick(cut.dlg.get(), Qt::Key_Return); break;
        // Through the window, as the system delivers it: press, release, then the double-click.
        case Act::DoubleClickInside: QTest::mouseDClick(cut.dlg->windowHandle(), Qt::LeftButton, {}, {60, 60}); break;
        case Act::DoubleClickOutside: QTest::mouseDClick(cut.dlg->windowHandle(), Qt::LeftButton, {}, {300, 300}); break;
        case Act::RightRelease: QTest::mouseClick(cut.dlg.get(), Qt::RightButton, {}, {60, 60}); break;
        case Act::Esc: QTest::keyClick(cut.dlg.get(), Qt::Key_Escape); break;
        }
        EXPECT_FALSE(cut.dlg->isVisible()) << int(c.act);
        EXPECT_EQ(cut.dlg->result(), c.result) << int(c.act);
        EXPECT_EQ(QFile::exists(cut.path), c.written) << int(c.act);
        EXPECT_EQ(cut.dlg->Saved(), c.written) << int(c.act);
    }
}

TEST(CatchScreenDlgTest, WithoutAPathOrWithAnUnwritableOneTheRectangleStillComesBack)
{
    MessageBoxRecorder::Instance().Clear();
    const QString missing = TestTempDir() + QStringLiteral("/missing/cut.bmp");
    for (const QString& path : {QString(), missing}) {
        Cutter cut;
        cut.dlg->SetSavePath(path);
        cut.Drag({10, 10}, {50, 30});
        QTest::keyClick(cut.dlg.get(), Qt::Key_Return);
        EXPECT_EQ(cut.dlg->result(), QDialog::Accepted);
        EXPECT_FALSE(cut.dlg->Saved());
        EXPECT_EQ(cut.dlg->SelectedRect(), QRect(10, 10, 40, 20));
    }
    // Only the failed write is reported, naming the file and why it failed.
    const QStringList said = MessageBoxRecorder::Instance().Texts();
    ASSERT_EQ(said.size(), 1) << said.join('|').toStdString();
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("保存失败")) && said[0].contains(missing) && said[0].contains(SystemErrorText(ENOENT)))
        << said[0].toStdString();
}
