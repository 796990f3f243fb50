// The image assistant's colour picker, driven by real mouse moves, key presses, clicks and context
// menus over snapshot pages that hold small pictures.
#include "QuvTest.h"
#include "core/ColorStatic.h"
#include "imagetools/BmpFile.h"
#include "imagetools/ImageAssistantDlg.h"
#include "imagetools/PickColorDlg.h"
#include "imagetools/SnapshotPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

// Every pixel tells where it is: red = x, green = y.
QImage Coordinates(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, 0x5A));
    return image;
}

QString Hex(QRgb c)
{
    return QStringLiteral("%1").arg(c & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

struct PickerFixture {
    explicit PickerFixture(const QImage& picture = Coordinates(300, 260)) : picture(picture)
    {
        dlg = std::make_unique<CMyImageAssistantDlg>(ImageAssistantHooks{});
        dlg->show();
        dlg->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        const QString path = TestTempDir() + "/picture.bmp";
        EXPECT_EQ(SaveBmp24(path, picture), 0);
        dlg->AddCapturePage(path);
        page = dlg->Tabs()->ActivePage();
    }
    CMyPickColorDlg* Picker() const { return dlg->Picker(); }
    QLineEdit* Edit(int id) const { return Picker()->Control<QLineEdit>(id); }
    QString Text(int id) const
    {
        if (auto* e = Picker()->Control<QLineEdit>(id))
            return e->text();
        return Picker()->Control<QLabel>(id)->text();
    }
    QString MultiPoint() const { return Text(1027); }
    // Moves the mouse over the page and waits for the picker's sample there.
    bool HoverAndWait(const QPoint& client)
    {
        QTest::mouseMove(page, client);
        const QPoint expected = client + page->ScrollPos();
        return WaitUntil([&] { return Picker()->CurrentPoint() == expected && Text(1022) == QString::number(expected.y()); }, kEventLimitMs);
    }
    void Type(int id, const QString& text)
    {
        QLineEdit* e = Edit(id);
        e->clear();
        QTest::keyClicks(e, text);
    }
    void Click(int id) { QTest::mouseClick(Picker()->Control(id), Qt::LeftButton); }

    QImage picture;
    std::unique_ptr<CMyImageAssistantDlg> dlg;
    CMyShowImageDlg* page = nullptr;
};

// Right-clicks the page (through its window, as the mouse does) and picks the menu item.
void PickFromContextMenu(CMyShowImageDlg* page, const QPoint& client, const QString& item)
{
    bool found = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* act : menu->actions()) {
            if (act->text() == item) {
                EXPECT_TRUE(act->isEnabled());
                found = true;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(act).center());
                return;
            }
        }
        menu->close();
    });
    QWindow* window = page->window()->windowHandle();
    const QPoint at = window->mapFromGlobal(page->mapToGlobal(client));
    QTest::mouseClick(window, Qt::RightButton, {}, at);
    EXPECT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }, kEventLimitMs));
    EXPECT_TRUE(found) << item.toStdString();
}

} // namespace

TEST(PickColorTest, TheMultiPointTextOfTheRows)
{
    using Rows = std::array<PickRow, 10>;
    const auto rows = [](std::initializer_list<std::pair<int, PickRow>> set) {
        Rows r;
        for (const auto& [index, row] : set)
            r[size_t(index)] = row;
        return r;
    };
    struct Case {
        const char* what;
        Rows rows;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {"three points, tolerances trimmed or defaulted",
         rows({{0, {true, "100,200", "FF0000", ""}},
               {1, {true, "110,205", "00FF00", " 101010 "}},
               {2, {true, "90,200", "0000FF", "000000"}}}),
         QStringLiteral("\"FF0000-000000\",\"10|5|00FF00-101010,-10|0|0000FF-000000\"")},
        {"row 1 alone", rows({{0, {true, "1,2", "ABCDEF", "010101"}}}), QStringLiteral("\"ABCDEF-010101\"")},
        {"row 1 unticked", rows({{0, {false, "1,2", "ABCDEF", ""}}, {1, {true, "3,4", "000000", ""}}}), QString()},
        {"row 1 without a coordinate keeps the text", rows({{0, {true, "", "ABCDEF", ""}}}), std::nullopt},
        {"unticked and coordinate-less rows are left out, row 10 counts",
         rows({{0, {true, "10,10", "111111", ""}},
               {1, {false, "20,20", "222222", ""}},
               {2, {true, "", "333333", ""}},
               {9, {true, "15", "AAAAAA", "0F0F0F"}}}),
         QStringLiteral("\"111111-000000\",\"-10|5|AAAAAA-0F0F0F\"")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MultiPointText(c.rows), c.text) << c.what;

    struct Point {
        const char* text;
        QPoint point;
    };
    for (const Point& p : {Point{"100,200", {100, 200}}, Point{"15", {0, 15}}, Point{" -5, +7", {-5, 7}},
                           Point{"12a,3b", {12, 3}}, Point{"x,y", {0, 0}}, Point{"", {0, 0}},
                           Point{"99999999999,1", {INT_MAX, 1}}})
        EXPECT_EQ(ParsePoint(QString::fromUtf8(p.text)), p.point) << p.text;

    EXPECT_EQ(RangeWithoutSize(QStringLiteral("12,34,112,84 宽高[100,50]")), QStringLiteral("12,34,112,84"));
    EXPECT_EQ(RangeWithoutSize(QStringLiteral("12,34,112,84")), QStringLiteral("12,34,112,84"));
}

// Hovering samples the page under the cursor: coordinates with the scroll offsets, colour texts,
// swatch and magnifier; over a scroll bar, the tab strip or the page's margin
// the last sample stays.
TEST(PickColorTest, HoveringOverThePictureSamplesAndElsewhereKeepsTheSample)
{
    {
        // Over the grey beside a small picture the sample is the grey the page shows.
        PickerFixture small(Coordinates(20, 20));
        ASSERT_TRUE(small.HoverAndWait(QPoint(60, 60)));
        EXPECT_EQ(small.Text(1019), "RGB:808080");
        EXPECT_EQ(small.Text(1024), "坐标越界");
    }
    PickerFixture f(Coordinates(900, 1400));
    CMyPickColorDlg* picker = f.Picker();
    ASSERT_TRUE(f.HoverAndWait(QPoint(40, 30)));
    EXPECT_EQ(f.Text(1021), "40");
    const QRgb c = f.picture.pixel(40, 30);
    EXPECT_EQ(f.Text(1013), "R: 28");
    EXPECT_EQ(f.Text(1014), "G: 1E");
    EXPECT_EQ(f.Text(1015), "B: 5A");
    EXPECT_EQ(f.Text(1019), "RGB:" + Hex(c));
    EXPECT_EQ(f.Text(1020), "BGR:5A1E28");
    EXPECT_EQ(picker->Control<CColorPictureCtrl>(1023)->Color(), QColor(c));
    // The typed-coordinate lookup follows the sample.
    EXPECT_EQ(f.Text(1024), "RGB: " + Hex(c));
    // The magnifier: nine pixels per sampled pixel, the cursor's in the centre cell.
    const QImage m = picker->Magnifier();
    ASSERT_EQ(m.size(), QSize(180, 180));
    EXPECT_EQ(m.pixel(94, 94), c);
    EXPECT_EQ(m.pixel(4, 94), f.picture.pixel(30, 30));
    EXPECT_EQ(m.pixel(94, 175), f.picture.pixel(40, 39));
    EXPECT_EQ(m.pixel(85, 94), qRgb(255, 0, 0));
    EXPECT_EQ(m.pixel(94, 85), qRgb(0, 0, 255));
    EXPECT_EQ(m.pixel(9, 50), qRgb(80, 80, 80));

    // Scrolled: the picture point is the client point plus the scroll offsets.
    f.page->HorizontalBar()->setValue(100);
    f.page->VerticalBar()->setValue(7);
    ASSERT_TRUE(f.HoverAndWait(QPoint(40, 30)));
    EXPECT_EQ(picker->CurrentPoint(), QPoint(140, 37));
    EXPECT_EQ(f.Text(1019), "RGB:" + Hex(f.picture.pixel(140, 37)));

    const QString x = f.Text(1021), rgb = f.Text(1019);
    const QImage magnifier = picker->Magnifier();
    QWidget* hbar = f.page->HorizontalBar();
    QTabBar* strip = f.dlg->Tabs()->tabBar();
    const QPoint margin(10, f.page->height() - 3); // below the bar, outside the picture view
    const std::pair<QWidget*, QPoint> elsewhere[] = {
        {hbar, hbar->rect().center()},
        {f.page->VerticalBar(), QPoint(5, 5)},
        {strip, strip->tabRect(0).center()},
        {f.page, margin},
    };
    for (const auto& [widget, at] : elsewhere) {
        QTest::mouseMove(widget, at);
        ASSERT_EQ(QApplication::widgetAt(widget->mapToGlobal(at)), widget) << widget->metaObject()->className();
        picker->SampleUnderCursor();
        EXPECT_EQ(picker->CurrentPoint(), QPoint(140, 37)) << widget->metaObject()->className();
        EXPECT_EQ(f.Text(1021), x);
        EXPECT_EQ(f.Text(1019), rgb);
        EXPECT_EQ(picker->Magnifier(), magnifier);
    }

}

// Ctrl+1 .. Ctrl+3 store the sample and tick the row, at once on a tap and again every tick while
// held; the ticked rows make the multi-point text.
TEST(PickColorTest, CtrlDigitsStoreTheSampleInTheirRows)
{
    PickerFixture f;
    CMyPickColorDlg* picker = f.Picker();
    // Nothing sampled yet: 0,0 and black.
    QTest::keyClick(f.page, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(f.Text(1028), "0,0");
    EXPECT_EQ(f.Text(1029), "000000");
    EXPECT_TRUE(picker->Control<QCheckBox>(1030)->isChecked());
    EXPECT_EQ(f.MultiPoint(), "\"000000-000000\"");

    ASSERT_TRUE(f.HoverAndWait(QPoint(100, 200)));
    QTest::keyClick(f.page, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(f.Text(1028), "100,200");
    EXPECT_EQ(f.Text(1029), Hex(f.picture.pixel(100, 200)));
    EXPECT_EQ(picker->Control<CColorPictureCtrl>(1060)->Color(), QColor(f.picture.pixel(100, 200)));

    // Held: the row follows the cursor until the keys are let go.
    ASSERT_TRUE(f.HoverAndWait(QPoint(110, 205)));
    QTest::keyPress(f.page, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(f.Text(1031), "110,205");
    QTest::mouseMove(f.page, QPoint(111, 207));
    EXPECT_TRUE(WaitUntil([&] { return f.Text(1031) == "111,207"; }, kEventLimitMs));
    QTest::keyRelease(f.page, Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(f.HoverAndWait(QPoint(120, 210)));
    picker->PollHotKeys();
    EXPECT_EQ(f.Text(1031), "111,207");

    ASSERT_TRUE(f.HoverAndWait(QPoint(90, 200)));
    QTest::keyClick(f.dlg->Panel(), Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(f.Text(1034), "90,200");
    for (int tick : {1030, 1033, 1036})
        EXPECT_TRUE(picker->Control<QCheckBox>(tick)->isChecked()) << tick;
    const QString c1 = Hex(f.picture.pixel(100, 200)), c2 = Hex(f.picture.pixel(111, 207)), c3 = Hex(f.picture.pixel(90, 200));
    EXPECT_EQ(f.MultiPoint(), QStringLiteral("\"%1-000000\",\"11|7|%2-000000,-10|0|%3-000000\"").arg(c1, c2, c3));

    // Ctrl+0 is row 10; the picker hidden behind the dictionary page takes no keys.
    QTest::keyClick(f.page, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(f.Text(1055), "90,200");
    f.dlg->ShowDictionaryPage();
    QTest::keyClick(f.dlg.get(), Qt::Key_4, Qt::ControlModifier);
    EXPECT_TRUE(f.Text(1037).isEmpty());
}

// The rows typed by hand make the multi-point text as the author types; a tick box decides what
// counts, and 清除 empties everything but the swatches.
TEST(PickColorTest, TypedRowsMakeTheMultiPointTextAndClearEmptiesThem)
{
    PickerFixture f;
    CMyPickColorDlg* picker = f.Picker();
    f.Type(1028, "100,200");
    f.Type(1029, "FF0000");
    f.Type(1058, "");
    f.Type(1031, "110,205");
    f.Type(1032, "00FF00");
    f.Type(1059, "101010");
    f.Type(1034, "90,200");
    f.Type(1035, "0000FF");
    EXPECT_TRUE(f.MultiPoint().isEmpty()); // nothing ticked
    for (int tick : {1033, 1036, 1030})
        f.Click(tick);
    EXPECT_EQ(f.MultiPoint(), "\"FF0000-000000\",\"10|5|00FF00-101010,-10|0|0000FF-000000\"");

    // Row 2 without a comma: x 0, y 15.
    f.Type(1031, "15");
    EXPECT_EQ(f.MultiPoint(), "\"FF0000-000000\",\"-100|-185|00FF00-101010,-10|0|0000FF-000000\"");
    // A tick box without a coordinate changes nothing.
    f.Click(1039);
    EXPECT_EQ(f.MultiPoint(), "\"FF0000-000000\",\"-100|-185|00FF00-101010,-10|0|0000FF-000000\"");
    // Unticking row 1 empties the text while the others stay ticked.
    f.Click(1030);
    EXPECT_TRUE(f.MultiPoint().isEmpty());
    f.Click(1030);

    picker->Control<CColorPictureCtrl>(1061)->SetColor(Qt::green);
    f.Click(1223);
    EXPECT_TRUE(f.MultiPoint().isEmpty());
    for (int row = 0; row < CMyPickColorDlg::kRows; ++row) {
        const PickRow r = picker->Row(row);
        EXPECT_FALSE(r.ticked) << row;
        EXPECT_TRUE(r.coordinate.isEmpty() && r.colour.isEmpty()) << row;
        EXPECT_EQ(r.tolerance, "000000") << row;
    }
    EXPECT_EQ(picker->Control<CColorPictureCtrl>(1061)->Color(), QColor(Qt::green));
}

// The typed coordinate keeps its digits only and shows the active page's pixel there.
TEST(PickColorTest, TheTypedCoordinateShowsThePixelOrSaysItIsOutside)
{
    PickerFixture f;
    QLineEdit* x = f.Edit(1021);
    f.Type(1022, "7");
    QTest::mouseClick(x, Qt::LeftButton);
    QTest::qWait(0);
    QTest::keyClicks(x, "12a");
    EXPECT_EQ(x->text(), "12");
    EXPECT_EQ(x->cursorPosition(), 2);
    EXPECT_EQ(f.Text(1024), "RGB: " + Hex(f.picture.pixel(12, 7)));
    EXPECT_EQ(f.Picker()->Control<CColorPictureCtrl>(1025)->Color(), QColor(f.picture.pixel(12, 7)));
    // The focus selects the whole text: typing replaces it.
    f.Edit(1022)->setFocus();
    x->setFocus();
    QTest::qWait(0);
    EXPECT_EQ(x->selectedText(), "12");
    QTest::keyClicks(x, "300");
    EXPECT_EQ(x->text(), "300");
    EXPECT_EQ(f.Text(1024), "坐标越界");
    f.Type(1021, "99999999999999999999");
    EXPECT_EQ(f.Text(1024), "坐标越界");
    f.Type(1021, "");
    f.Type(1022, "0");
    EXPECT_EQ(f.Text(1024), "RGB: " + Hex(f.picture.pixel(0, 0)));

    // In the picker's edits an arrow key moves the mouse cursor and, as usual, the caret.
    QCursor::setPos(QPoint(50, 50));
    x->setText("300");
    x->setCursorPosition(2);
    QTest::keyClick(x, Qt::Key_Left);
    EXPECT_EQ(QCursor::pos(), QPoint(49, 50));
    EXPECT_EQ(x->cursorPosition(), 1);
    // Where the caret cannot go further the cursor still moves once.
    QTest::keyClick(x, Qt::Key_Home);
    QTest::keyClick(x, Qt::Key_Left);
    QTest::keyClick(f.Picker()->Control(1223), Qt::Key_Down);
    EXPECT_EQ(QCursor::pos(), QPoint(48, 51));
    EXPECT_EQ(x->cursorPosition(), 0);

    // Without a picture in the active page: black.
    f.dlg->Tabs()->setCurrentIndex(0);
    f.Type(1021, "5");
    EXPECT_EQ(f.Text(1024), "RGB: 000000");
}

TEST(PickColorTest, SyncTolerancesWantsSixCharacters)
{
    PickerFixture f;
    MessageBoxRecorder::Instance().Clear();
    f.Type(1246, "12345");
    f.Click(1245);
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{"偏色格式不正确"});
    EXPECT_EQ(f.Picker()->Row(4).tolerance, "000000");
    MessageBoxRecorder::Instance().Clear();
    f.Type(1246, "ABCDEF");
    f.Click(1245);
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty());
    for (int row = 0; row < CMyPickColorDlg::kRows; ++row)
        EXPECT_EQ(f.Picker()->Row(row).tolerance, "ABCDEF") << row;
}

// The copy buttons and double-clicks on the labels put the range (without its size) and the
// multi-point text on the clipboard.
TEST(PickColorTest, CopyPutsTheRangeAndTheMultiPointTextOnTheClipboard)
{
    PickerFixture f;
    QClipboard* clipboard = QGuiApplication::clipboard();
    f.Type(1028, "100,200");
    f.Type(1029, "FF0000");
    f.Click(1030);
    const QString multi = "\"FF0000-000000\"";
    ASSERT_EQ(f.MultiPoint(), multi);

    struct Case {
        QString range;
        bool withRange;
        int control; // button, or label to double-click
        QString copied;
    };
    const QString range = QStringLiteral("12,34,112,84 宽高[100,50]");
    const Case cases[] = {
        {range, false, 1181, "12,34,112,84"},
        {range, false, 1194, "12,34,112,84"},
        {range, false, 1222, multi},
        {range, true, 1222, "12,34,112,84," + multi},
        {QStringLiteral("0,0,100,100 宽高[100,100]"), true, 1195, "0,0,100,100," + multi},
        {"5,6,7,8", true, 1222, "5,6,7,8," + multi},
        // Without a range nothing goes before the comma; an empty range copies nothing.
        {"", true, 1222, multi},
        {"", false, 1181, "untouched"},
    };
    for (const Case& c : cases) {
        clipboard->setText("untouched");
        f.dlg->SetPickerRangeText(c.range);
        EXPECT_EQ(f.Text(1026), c.range);
        f.Picker()->Control<QCheckBox>(1247)->setChecked(c.withRange);
        QWidget* w = f.Picker()->Control(c.control);
        if (qobject_cast<QPushButton*>(w))
            QTest::mouseClick(w, Qt::LeftButton);
        else
            QTest::mouseDClick(w, Qt::LeftButton);
        EXPECT_EQ(clipboard->text(), c.copied) << c.control << " " << c.range.toStdString();
    }
    // No multi-point text: nothing is copied.
    f.Click(1030);
    clipboard->setText("untouched");
    f.Click(1222);
    EXPECT_EQ(clipboard->text(), "untouched");
}

// 颜色加入第N点 sets the row from the pixel under the right-click without ticking it: white
// outside the picture, black on a page without one.
TEST(PickColorTest, ThePageMenuSetsARowFromThePixelUnderTheRightClick)
{
    PickerFixture f(Coordinates(50, 40));
    CMyPickColorDlg* picker = f.Picker();
    PickFromContextMenu(f.page, QPoint(12, 34), QStringLiteral("颜色加入第3点"));
    EXPECT_EQ(f.Text(1034), "12,34");
    EXPECT_EQ(f.Text(1035), Hex(f.picture.pixel(12, 34)));
    EXPECT_EQ(picker->Control<CColorPictureCtrl>(1062)->Color(), QColor(f.picture.pixel(12, 34)));
    EXPECT_FALSE(picker->Control<QCheckBox>(1036)->isChecked());

    PickFromContextMenu(f.page, QPoint(150, 120), QStringLiteral("颜色加入第0点"));
    EXPECT_EQ(f.Text(1055), "150,120");
    EXPECT_EQ(f.Text(1056), "FFFFFF");
    EXPECT_EQ(picker->Control<CColorPictureCtrl>(1069)->Color(), QColor(Qt::white));

    // The row edits rebuild the text: with row 1 ticked the menu's point joins it once ticked.
    PickFromContextMenu(f.page, QPoint(2, 4), QStringLiteral("颜色加入第1点"));
    f.Click(1030);
    f.Click(1036);
    EXPECT_EQ(f.MultiPoint(), QStringLiteral("\"%1-000000\",\"10|30|%2-000000\"")
                                  .arg(Hex(f.picture.pixel(2, 4)), Hex(f.picture.pixel(12, 34))));

    f.dlg->Tabs()->setCurrentIndex(0);
    PickFromContextMenu(f.dlg->Tabs()->ActivePage(), QPoint(20, 20), QStringLiteral("颜色加入第9点"));
    EXPECT_EQ(f.Text(1052), "20,20");
    EXPECT_EQ(f.Text(1053), "000000");
}
