// The range selector over a snapshot page of the real image assistant, opened by Ctrl+A and by
// "选取范围" and driven by real mouse and key events; a picture stands in for the screen.
#include "QuvTest.h"
#include "core/FolderHelper.h"
#include "imagetools/BmpFile.h"
#include "imagetools/ButtonCollection.h"
#include "imagetools/DictEditDlg.h"
#include "imagetools/EditImageDlg.h"
#include "imagetools/ImageAssistantDlg.h"
#include "imagetools/PickColorDlg.h"
#include "imagetools/ScreenSource.h"
#include "imagetools/ScreenSpyDlg.h"
#include "imagetools/SnapshotPage.h"
#include "platform/PrivateFolder.h"
#include "platform/RegularFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <cerrno>

using namespace quvtest;

namespace {

// Red x, green y, blue 77: every pixel tells where it is.
QImage Pattern(QSize size)
{
    QImage s(size, QImage::Format_RGB32);
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            s.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, 77));
    return s;
}

struct Selector {
    Selector()
    {
        screen = Pattern(QGuiApplication::primaryScreen()->geometry().size());
        auto source = std::make_unique<PictureScreen>(screen);
        cursor = source.get();
        InstallScreenSource(std::move(source));
        ImageAssistantHooks hooks;
        hooks.runtimeAlive = [] { return false; };
        dlg = std::make_unique<CMyImageAssistantDlg>(std::move(hooks));
        // The assistant fits itself to the screen, and the test screen is small: the selections
        // below need the picture view it has on a large screen.
        dlg->resize(1200, 800);
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        page = dlg->Tabs()->ActivePage();
        const QString path = TestTempDir() + QStringLiteral("/picture.bmp");
        EXPECT_EQ(SaveBmp24(path, Pattern({1500, 900})), 0);
        EXPECT_TRUE(page->OpenPicture(path));
        origin = page->mapToGlobal(QPoint(0, 0));
    }
    ~Selector()
    {
        dlg.reset();
        InstallScreenSource(nullptr);
    }
    // Opens the selector with Ctrl+A and runs `act` on it while it is up.
    void Run(const std::function<void(CScreenSpyDlg*)>& act)
    {
        bool ran = false;
        const auto answer = OnNextModal([&](QDialog* d) {
            auto* spy = qobject_cast<CScreenSpyDlg*>(d);
            ASSERT_NE(spy, nullptr);
            ran = true;
            act(spy);
            if (spy->isVisible())
                QTest::keyClick(spy, Qt::Key_Escape);
            if (spy->isVisible()) // Esc without a selection only asks once
                QTest::keyClick(spy, Qt::Key_Escape);
        });
        QTest::keyClick(dlg.get(), Qt::Key_A, Qt::ControlModifier);
        EXPECT_TRUE(ran);
    }
    // A move of the mouse without a button (QTest's own only moves the cursor without one).
    static void Hover(CScreenSpyDlg* spy, QPoint at)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(spy->mapToGlobal(at)), Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(spy, &move);
    }
    // A drag in screen points relative to the page's top-left.
    static void Drag(CScreenSpyDlg* spy, QPoint from, QPoint to)
    {
        QTest::mousePress(spy, Qt::LeftButton, {}, from);
        QTest::mouseMove(spy, to);
        QTest::mouseRelease(spy, Qt::LeftButton, {}, to);
    }
    QPoint At(int x, int y) const { return origin + QPoint(x, y); }
    QStringList Labels() const
    {
        QStringList l;
        for (int i = 0; i < dlg->Tabs()->count(); ++i)
            l << dlg->Tabs()->tabText(i);
        return l;
    }
    // Acts on the next popup menu: triggers the item with this text.
    static void ChooseFromMenu(const QString& item, const std::function<void(QMenu*)>& check = {})
    {
        QTimer::singleShot(0, [item, check] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            if (check)
                check(menu);
            for (QAction* a : menu->actions())
                if (a->text() == item)
                    a->trigger();
            menu->close();
        });
    }

    QImage screen;
    PictureScreen* cursor = nullptr;
    std::unique_ptr<CMyImageAssistantDlg> dlg;
    CMyShowImageDlg* page = nullptr;
    QPoint origin;
};

} // namespace

TEST(ScreenSpyDlgTest, TheRangeIsInPicturePixelsAndAReverseDragIsNormalisedOnRelease)
{
    Selector s;
    s.page->HorizontalBar()->setValue(30);
    s.Run([&](CScreenSpyDlg* spy) {
        EXPECT_EQ(spy->PictureArea(), EdgeRect::FromQRect(QRect(s.origin, g_rcPictureView.size())));
        Selector::Drag(spy, s.At(10, 10), s.At(40, 40));
        EXPECT_EQ(spy->RangeText(), QStringLiteral("40,10,70,40 宽高[30,30]"));
    });
    // The colour picker's range field keeps the last range, also after a cancel.
    EXPECT_EQ(s.dlg->Picker()->Control<QLineEdit>(1026)->text(), QStringLiteral("40,10,70,40 宽高[30,30]"));
    // Dragged from the bottom-right corner up and left: the same range while dragging, and the
    // selection is normalised by the release.
    s.Run([&](CScreenSpyDlg* spy) {
        QTest::mousePress(spy, Qt::LeftButton, {}, s.At(40, 40));
        QTest::mouseMove(spy, s.At(10, 10));
        EXPECT_EQ(spy->Selection(), (EdgeRect{s.At(40, 40).x(), s.At(40, 40).y(), s.At(10, 10).x(), s.At(10, 10).y()}));
        EXPECT_EQ(spy->RangeText(), QStringLiteral("40,10,70,40 宽高[30,30]"));
        QTest::mouseRelease(spy, Qt::LeftButton, {}, s.At(10, 10));
        EXPECT_EQ(spy->Selection(), EdgeRect::FromQRect(QRect(s.At(10, 10), QSize(30, 30))));
        EXPECT_TRUE(spy->HasSelection());
    });
    // Closing the selector brings the assistant back; the selector is gone.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(s.dlg->isVisible());
}

TEST(ScreenSpyDlgTest, TheCursorStaysOnThePictureUntilTheFirstReleaseAndTheSelectionAlways)
{
    Selector s;
    const EdgeRect area = EdgeRect::FromQRect(QRect(s.origin, g_rcPictureView.size()));
    s.Run([&](CScreenSpyDlg* spy) {
        EXPECT_TRUE(spy->CursorConfined());
        QTest::mousePress(spy, Qt::LeftButton, {}, s.At(20, 20));
        // Up and left of the picture: the point is clamped and the cursor put back.
        QTest::mouseMove(spy, s.origin - QPoint(15, 8));
        EXPECT_EQ(spy->Selection(), (EdgeRect{area.left + 20, area.top + 20, area.left, area.top}));
        EXPECT_EQ(s.cursor->CursorPos(), QPoint(area.left, area.top) * PrimaryScreenRatio());
        QTest::mouseRelease(spy, Qt::LeftButton, {}, s.origin - QPoint(15, 8));
        EXPECT_FALSE(spy->CursorConfined());
        const EdgeRect sel = spy->Selection();
        EXPECT_EQ(sel, (EdgeRect{area.left, area.top, area.left + 20, area.top + 20}));
        EXPECT_EQ(spy->RangeText(), QStringLiteral("0,0,20,20 宽高[20,20]"));

        // Moved by its inside past the picture's top-left: it stops there with its size kept, and
        // the next step moves it from there.
        QTest::mousePress(spy, Qt::LeftButton, {}, s.At(10, 10));
        EXPECT_EQ(spy->DragMode(), 9);
        QTest::mouseMove(spy, s.At(-40, -30));
        EXPECT_EQ(spy->Selection(), sel);
        QTest::mouseMove(spy, s.At(-30, -25));
        QTest::mouseRelease(spy, Qt::LeftButton, {}, s.At(-30, -25));
        EXPECT_EQ(spy->Selection(), (EdgeRect{area.left + 10, area.top + 5, area.left + 30, area.top + 25}));
        EXPECT_EQ(spy->RangeText(), QStringLiteral("10,5,30,25 宽高[20,20]"));
    });
}

TEST(ScreenSpyDlgTest, ArrowsMoveTheSelectionAndTheCursorAndShiftShrinksFromTheTrailingEdge)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        EdgeRect change;  // added to left, top, right, bottom
        QPoint cursor;
    };
    const Case cases[] = {
        {Qt::Key_Left, {}, {-1, 0, -1, 0}, {-1, 0}},
        {Qt::Key_Right, {}, {1, 0, 1, 0}, {1, 0}},
        {Qt::Key_Up, {}, {0, -1, 0, -1}, {0, -1}},
        {Qt::Key_Down, {}, {0, 1, 0, 1}, {0, 1}},
        {Qt::Key_Left, Qt::ShiftModifier, {0, 0, -1, 0}, {-1, 0}},
        {Qt::Key_Right, Qt::ShiftModifier, {1, 0, 0, 0}, {1, 0}},
        {Qt::Key_Up, Qt::ShiftModifier, {0, 0, 0, -1}, {0, -1}},
        {Qt::Key_Down, Qt::ShiftModifier, {0, 1, 0, 0}, {0, 1}},
    };
    Selector s;
    s.Run([&](CScreenSpyDlg* spy) {
        Selector::Drag(spy, s.At(50, 60), s.At(90, 80));
        for (const Case& c : cases) {
            const EdgeRect before = spy->Selection();
            const QPoint cursor = s.cursor->CursorPos();
            QTest::keyClick(spy, c.key, c.mods);
            const EdgeRect want{before.left + c.change.left, before.top + c.change.top, before.right + c.change.right,
                                before.bottom + c.change.bottom};
            EXPECT_EQ(spy->Selection(), want) << c.key << " " << int(c.mods);
            EXPECT_EQ(s.cursor->CursorPos(), cursor + c.cursor);
        }
        // Left, Right, Up, Down cancel out; the four Shift keys shrank it by two in each axis.
        EXPECT_EQ(spy->RangeText(), QStringLiteral("51,61,89,79 宽高[38,18]"));
    });
}

TEST(ScreenSpyDlgTest, TheHandleTableResizesMovesAndShowsItsCursors)
{
    Selector s;
    s.Run([&](CScreenSpyDlg* spy) {
        Selector::Drag(spy, s.At(100, 100), s.At(161, 141)); // 61 x 41: odd halves truncate
        const int l = s.At(100, 100).x(), t = s.At(100, 100).y(), r = l + 61, b = t + 41;
        struct Case {
            int k;
            QPoint handle;       // top-left of the 5 x 5 handle
            Qt::CursorShape shape;
            EdgeRect change;     // after a drag by (+3, +2): added to left, top, right, bottom
        };
        const Case cases[] = {
            {1, {l - 2, t - 2}, Qt::SizeFDiagCursor, {3, 2, 0, 0}},
            {2, {l + 28, t - 2}, Qt::SizeVerCursor, {0, 2, 0, 0}},
            {3, {r - 3, t - 2}, Qt::SizeBDiagCursor, {0, 2, 3, 0}},
            {4, {l - 2, t + 18}, Qt::SizeHorCursor, {3, 0, 0, 0}},
            {5, {r - 3, t + 18}, Qt::SizeHorCursor, {0, 0, 3, 0}},
            {6, {l - 2, b - 3}, Qt::SizeBDiagCursor, {3, 0, 0, 2}},
            {7, {l + 28, b - 3}, Qt::SizeVerCursor, {0, 0, 0, 2}},
            {8, {r - 3, b - 3}, Qt::SizeFDiagCursor, {0, 0, 3, 2}},
        };
        for (const Case& c : cases)
            EXPECT_EQ(spy->HandleRect(c.k), (EdgeRect{c.handle.x(), c.handle.y(), c.handle.x() + 5, c.handle.y() + 5}))
                << c.k;
        for (const Case& c : cases) {
            const EdgeRect before = spy->Selection();
            const EdgeRect h = spy->HandleRect(c.k);
            // Hovering shows the handle's cursor; a press and a drag move only its edges.
            const QPoint inHandle(h.left + 2, h.top + 2);
            Selector::Hover(spy, inHandle);
            EXPECT_EQ(spy->cursor().shape(), c.shape) << c.k;
            QTest::mousePress(spy, Qt::LeftButton, {}, inHandle);
            EXPECT_EQ(spy->DragMode(), c.k);
            QTest::mouseMove(spy, inHandle + QPoint(3, 2));
            QTest::mouseRelease(spy, Qt::LeftButton, {}, inHandle + QPoint(3, 2));
            const EdgeRect want{before.left + c.change.left, before.top + c.change.top, before.right + c.change.right,
                                before.bottom + c.change.bottom};
            EXPECT_EQ(spy->Selection(), want) << c.k;
        }
        // Inside: the whole selection, with the size-all cursor.
        const EdgeRect before = spy->Selection();
        Selector::Hover(spy, s.At(130, 120));
        EXPECT_EQ(spy->cursor().shape(), Qt::SizeAllCursor);
        Selector::Drag(spy, s.At(130, 120), s.At(120, 125));
        EXPECT_EQ(spy->Selection(), (EdgeRect{before.left - 10, before.top + 5, before.right - 10, before.bottom + 5}));
    });
}

TEST(ScreenSpyDlgTest, TheToolbarHoversAndItsButtonsSaveOrCancel)
{
    Selector s;
    MessageBoxRecorder::Instance().Clear();
    const QString saved = TestTempDir() + QStringLiteral("/cut.bmp");
    const QImage part = s.screen.copy(QRect(s.At(20, 30), QSize(40, 25)));
    // The buttons stand right-aligned under the selection and light up under the cursor.
    s.Run([&](CScreenSpyDlg* spy) {
        Selector::Drag(spy, s.At(20, 30), s.At(60, 55));
        const int right = s.At(60, 0).x(), below = s.At(0, 57).y();
        EXPECT_EQ(spy->SaveButtonRect(), (EdgeRect{right - 104, below, right - 51, below + 26}));
        EXPECT_EQ(spy->CancelButtonRect(), (EdgeRect{right - 51, below, right, below + 26}));
        Selector::Hover(spy, QPoint(right - 80, below + 10));
        EXPECT_EQ(spy->Hover(), 1);
        Selector::Hover(spy, QPoint(right - 20, below + 10));
        EXPECT_EQ(spy->Hover(), 0x10);
        Selector::Hover(spy, QPoint(right - 20, below + 40));
        EXPECT_EQ(spy->Hover(), 0);
        QTest::mouseClick(spy, Qt::LeftButton, {}, QPoint(right - 20, below + 10));
        EXPECT_FALSE(spy->isVisible());
        EXPECT_EQ(spy->result(), QDialog::Rejected);
    });
    // 保存: the chosen file holds the selection; a path naming another format is refused.
    for (const QString& path : {saved, TestTempDir() + QStringLiteral("/cut.png")}) {
        s.Run([&](CScreenSpyDlg* spy) {
            spy->chooseSavePath = [path] { return path; };
            Selector::Drag(spy, s.At(20, 30), s.At(60, 55));
            const EdgeRect b = spy->SaveButtonRect();
            QTest::mouseClick(spy, Qt::LeftButton, {}, QPoint(b.left + 5, b.top + 5));
            EXPECT_FALSE(spy->isVisible());
        });
    }
    EXPECT_EQ(QByteArray::fromStdString(ReadFileBytes(saved)), EncodeBmp24(part));
    EXPECT_FALSE(QFile::exists(TestTempDir() + QStringLiteral("/cut.png")));
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("保存失败")});

    // Near the screen's bottom-right corner the toolbar stays on the screen.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    s.dlg->resize(screen * 2 + QSize(600, 300)); // the page reaches past the screen
    QApplication::processEvents();
    s.Run([&](CScreenSpyDlg* spy) {
        ASSERT_GE(spy->PictureArea().right, screen.width()); // the page reaches the corner
        ASSERT_GE(spy->PictureArea().bottom, screen.height());
        Selector::Drag(spy, QPoint(screen.width() - 30, screen.height() - 20), QPoint(screen.width(), screen.height()));
        EXPECT_EQ(spy->CancelButtonRect().right, screen.width());
        EXPECT_EQ(spy->CancelButtonRect().bottom, screen.height());
    });
}

TEST(ScreenSpyDlgTest, TheMenuFinishesIntoAPageMakesADictionaryOrEditsAndStaleFilesNeverShow)
{
    Selector s;
    const QRect cut(s.At(20, 30), QSize(40, 25));
    const QImage part = s.screen.copy(cut);
    const auto selectAndChoose = [&](const QString& item, const std::function<void(QMenu*)>& check = {}) {
        s.Run([&](CScreenSpyDlg* spy) {
            Selector::Drag(spy, cut.topLeft(), cut.topLeft() + QPoint(40, 25));
            Selector::ChooseFromMenu(item, check);
            QTest::mousePress(spy, Qt::RightButton, {}, cut.center());
            EXPECT_FALSE(spy->isVisible()) << item.toStdString();
        });
    };
    // 完成: a new "截取图 " page holding the selection, and the next snapshot number skips one.
    selectAndChoose(QStringLiteral("完成"), [](QMenu* menu) {
        EXPECT_EQ(menu->title(), QStringLiteral("截图状态下右键操作菜单"));
        QStringList items, tips;
        for (QAction* a : menu->actions()) {
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
            tips << a->statusTip();
        }
        EXPECT_EQ(items, (QStringList{"保存", "取消", "-", "制作字库", "编辑图片", "-", "完成"}));
        EXPECT_EQ(tips, (QStringList{"保存截图", "取消截图", "", "将此图制作为字库", "", "", "完成截图,并在新窗口打开"}));
    });
    EXPECT_EQ(s.Labels(), (QStringList{"快照#0", "截取图 "}));
    EXPECT_EQ(s.dlg->Tabs()->ActivePage()->Picture(), part);
    EXPECT_EQ(s.dlg->Tabs()->pageCounter, 2);

    // A hand-off file that cannot be replaced is reported and no stale picture is opened.
    MessageBoxRecorder::Instance().Clear();
    const QString tempFile = HandOffFolder() + QStringLiteral("/tempFile.bmp");
    ASSERT_TRUE(QFile::remove(tempFile));
    ASSERT_TRUE(QDir().mkpath(tempFile + QStringLiteral("/locked")));
    selectAndChoose(QStringLiteral("完成"));
    // The failure names the file and the system's reason.
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("保存失败\n%1\n%2").arg(tempFile, WriteFailureReason(tempFile, EISDIR))});
    EXPECT_EQ(s.dlg->Tabs()->count(), 2);
    ASSERT_TRUE(QDir(tempFile).removeRecursively());

    // 制作字库: the dictionary page shows with the selection as its picture.
    selectAndChoose(QStringLiteral("制作字库"));
    EXPECT_TRUE(s.dlg->DictPage()->isVisible());
    EXPECT_EQ(s.dlg->DictPage()->SourceImage(), part);
    EXPECT_EQ(s.dlg->Panel()->MarkedMode(), 1113);

    // 编辑图片: the bitmap editor shows with the selection as its picture and the panel's edit tools.
    QTest::mouseClick(s.dlg->Panel()->Control<QPushButton>(1111), Qt::LeftButton);
    selectAndChoose(QStringLiteral("编辑图片"), [](QMenu* menu) {
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("编辑图片"))
                EXPECT_TRUE(a->isEnabled());
    });
    EXPECT_TRUE(s.dlg->Editor()->isVisible());
    EXPECT_EQ(s.dlg->Editor()->Picture(), part);
    EXPECT_EQ(s.dlg->Panel()->MarkedMode(), 1112);
    EXPECT_TRUE(s.dlg->Panel()->Control(1116)->isEnabled());
}

TEST(ScreenSpyDlgTest, DoubleClickInsideOpensTheCutOutAndOutsideDoesNothing)
{
    Selector s;
    const QRect cut(s.At(10, 10), QSize(30, 20));
    s.Run([&](CScreenSpyDlg* spy) {
        Selector::Drag(spy, cut.topLeft(), cut.topLeft() + QPoint(30, 20));
        QTest::mouseDClick(spy->windowHandle(), Qt::LeftButton, {}, s.At(200, 150));
        EXPECT_TRUE(spy->isVisible());
        EXPECT_EQ(s.dlg->Tabs()->count(), 1);
        QTest::mouseDClick(spy->windowHandle(), Qt::LeftButton, {}, cut.center());
        EXPECT_FALSE(spy->isVisible());
    });
    EXPECT_EQ(s.Labels(), (QStringList{"快照#0", "截取图 "}));
    EXPECT_EQ(s.dlg->Tabs()->ActivePage()->Picture(), s.screen.copy(cut));
}

TEST(ScreenSpyDlgTest, TheRangeButtonOpensTheSelectorAndARightPressOutsideCancels)
{
    Selector s;
    bool ran = false;
    const auto answer = OnNextModal([&](QDialog* d) {
        auto* spy = qobject_cast<CScreenSpyDlg*>(d);
        ASSERT_NE(spy, nullptr);
        ran = true;
        Selector::Drag(spy, s.At(10, 10), s.At(30, 30));
        QTest::mousePress(spy, Qt::RightButton, {}, s.At(100, 100));
        EXPECT_FALSE(spy->isVisible());
    });
    QTest::mouseClick(s.dlg->Panel()->Control<QPushButton>(1012), Qt::LeftButton);
    EXPECT_TRUE(ran);
}

TEST(ScreenSpyDlgTest, OutsideTheSelectionIsDimmedAndTheMagnifierShowsThePixelUnderTheCursor)
{
    Selector s;
    s.Run([&](CScreenSpyDlg* spy) {
        Selector::Drag(spy, s.At(300, 200), s.At(360, 260));
        const QPoint cursor = s.At(330, 230);
        Selector::Hover(spy, cursor);
        const QImage shown = spy->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto halved = [](QRgb c) { return qRgb(qRed(c) / 2, qGreen(c) / 2, qBlue(c) / 2); };
        const QPoint outside = s.At(200, 280), inside = s.At(340, 250); // left of the toolbar
        EXPECT_NEAR(qRed(shown.pixel(outside)), qRed(halved(s.screen.pixel(outside))), 1);
        EXPECT_NEAR(qGreen(shown.pixel(outside)), qGreen(halved(s.screen.pixel(outside))), 1);
        EXPECT_EQ(shown.pixel(inside), s.screen.pixel(inside));
        // The magnifier: the pixel under the cursor in the centre cell, red beside it, blue above
        // and below, a grey grid and a black frame.
        EXPECT_EQ(shown.pixel(93, 93), s.screen.pixel(cursor));
        EXPECT_EQ(shown.pixel(87, 93), qRgb(255, 0, 0));
        EXPECT_EQ(shown.pixel(99, 93), qRgb(255, 0, 0));
        EXPECT_EQ(shown.pixel(93, 87), qRgb(0, 0, 255));
        EXPECT_EQ(shown.pixel(93, 99), qRgb(0, 0, 255));
        EXPECT_EQ(shown.pixel(60, 33), qRgb(80, 80, 80));
        EXPECT_EQ(shown.pixel(0, 100), qRgb(0, 0, 0));
        EXPECT_EQ(shown.pixel(99, 105), s.screen.pixel(cursor + QPoint(1, 2)));
    });
}
