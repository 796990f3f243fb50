// The bitmap editor page inside the image assistant, driven by real mouse and key events on its
// view and on the tool panel; pictures are small fixtures whose every pixel is checked.
#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "core/FolderHelper.h"
#include "core/Settings.h"
#include "imagetools/BmpFile.h"
#include "imagetools/ButtonCollection.h"
#include "imagetools/DictEditDlg.h"
#include "imagetools/EditImageDlg.h"
#include "imagetools/ImageAssistantDlg.h"
#include "imagetools/ScreenSource.h"
#include "imagetools/SnapshotPage.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateFolder.h"
#include "platform/RegularFile.h"

#include <QApplication>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

// Every pixel its own colour.
QImage Gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 11) & 0xFF, (x + y) & 0xFF));
    return image;
}

// A picture from rows of letters: each letter one colour.
QImage Art(const QStringList& rows)
{
    static const QHash<QChar, QRgb> colours = {{'.', qRgb(255, 255, 255)}, {'a', qRgb(200, 10, 10)},
                                               {'b', qRgb(10, 200, 10)},   {'c', qRgb(205, 15, 5)},
                                               {'d', qRgb(10, 10, 200)},   {'k', qRgb(0, 0, 0)},
                                               {'g', qRgb(100, 100, 100)}, {'h', qRgb(101, 0, 0)}};
    QImage image(rows.first().size(), rows.size(), QImage::Format_RGB32);
    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < rows[y].size(); ++x)
            image.setPixel(x, y, colours.value(rows[y][x]));
    return image;
}

// Rows of letters over an area: '#' where `marked`, '.' elsewhere.
QStringList MarkedRows(QSize size, const std::function<bool(int x, int y)>& marked)
{
    QStringList rows;
    for (int y = 0; y < size.height(); ++y) {
        QString row;
        for (int x = 0; x < size.width(); ++x)
            row += marked(x, y) ? QLatin1Char('#') : QLatin1Char('.');
        rows << row;
    }
    return rows;
}

// The picture as letters: '#' where it holds the fill colour.
QStringList Filled(const QImage& image, QRgb fill)
{
    return MarkedRows(image.size(), [&](int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) == (fill & 0xFFFFFF); });
}

QStringList MaskRows(const SelectionMask& mask, QSize size)
{
    return MarkedRows(size, [&](int x, int y) { return mask.Contains(x, y); });
}

struct EditImageTest : ::testing::Test {
    void SetUp() override
    {
        InitAppDir();
        ASSERT_TRUE(InitSettingsFile());
        MessageBoxRecorder::Instance().Clear();
        ImageAssistantHooks hooks;
        hooks.runtimeAlive = [] { return true; };
        dlg = std::make_unique<CMyImageAssistantDlg>(std::move(hooks));
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        QTest::mouseClick(Panel()->Control<QPushButton>(1112), Qt::LeftButton);
    }
    void TearDown() override { InstallScreenSource(nullptr); }

    CEditImageDlg* Editor() const { return dlg->Editor(); }
    CMyButtonCollection* Panel() const { return dlg->Panel(); }
    QWidget* View() const { return Editor()->View(); }
    void Load(const QImage& image)
    {
        const QString path = TestTempDir() + "/edit.bmp";
        ASSERT_EQ(SaveBmp24(path, image), 0);
        Editor()->LoadPicture(path);
        ASSERT_EQ(Editor()->Picture(), image);
    }
    void PanelClick(int id) { QTest::mouseClick(Panel()->Control<QPushButton>(id), Qt::LeftButton); }
    void ZoomToStep(int step)
    {
        PanelClick(1123);
        for (int s = 1; s < step; ++s)
            PanelClick(1122);
        ASSERT_EQ(Editor()->ZoomStep(), step);
    }
    // The view point over picture pixel (x, y) at the current zoom and scroll, a little inside it.
    QPoint Over(int x, int y) const
    {
        const int f = Editor()->ZoomFactor();
        return QPoint(x * f + f / 2 - Editor()->HorizontalBar()->value(), y * f + f / 2 - Editor()->VerticalBar()->value());
    }
    // (QTest takes the point (0, 0) for the widget's centre, so the events are made here.)
    void Send(QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {})
    {
        QMouseEvent e(type, QPointF(at), View()->mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, mods);
        QApplication::sendEvent(View(), &e);
    }
    void Click(const QPoint& at, Qt::KeyboardModifiers mods = {})
    {
        Send(QEvent::MouseButtonPress, at, Qt::LeftButton, mods);
        Send(QEvent::MouseButtonRelease, at, Qt::NoButton, mods);
    }
    void Drag(const QPoint& from, const QPoint& to)
    {
        Send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        Send(QEvent::MouseMove, to, Qt::LeftButton);
        Send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    // Two rounds of the page's key poll.
    void WaitForKeyPolls()
    {
        QSignalSpy polls(Editor()->findChild<QTimer*>("1002"), &QTimer::timeout);
        ASSERT_TRUE(polls.wait(kEventLimitMs));
        ASSERT_TRUE(polls.wait(kEventLimitMs));
    }
    void SetFill(const QString& text)
    {
        auto* edit = Editor()->Control<QLineEdit>(1182);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    void SetTolerance(const QString& text)
    {
        auto* edit = Editor()->Control<QLineEdit>(1190);
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    std::unique_ptr<CMyImageAssistantDlg> dlg;
};

} // namespace

TEST_F(EditImageTest, EveryZoomStepShowsEachPictureePixelAsAFactorSquareAndTheLabelTellsTheFactor)
{
    const QImage picture = Gradient(90, 60);
    Load(picture);
    const int factors[] = {1, 2, 4, 6, 8, 10, 12, 14};
    PanelClick(1123);
    for (int step = 1; step <= 8; ++step) {
        if (step > 1)
            PanelClick(1122);
        const int f = Editor()->ZoomFactor();
        ASSERT_EQ(f, factors[step - 1]);
        ASSERT_EQ(EditZoomFactor(step), f);
        if (step > 1)
            EXPECT_EQ(Editor()->Control<QLabel>(1184)->text(), QStringLiteral("当前放大倍数: %1 %").arg(f * 100));
        // Scrolled to a point that is no multiple of the factor where the picture is larger than the view.
        Editor()->HorizontalBar()->setValue(Editor()->HorizontalBar()->maximum() / 2 + 1);
        Editor()->VerticalBar()->setValue(Editor()->VerticalBar()->maximum() / 3 + 1);
        const QPoint scroll(Editor()->HorizontalBar()->value(), Editor()->VerticalBar()->value());
        const QImage shown = View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect visible = Editor()->VisibleRect();
        ASSERT_EQ(visible, QRect(0, 0, std::min(f * 90, View()->width()), std::min(f * 60, View()->height())));
        int wrong = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb want = visible.contains(x, y) ? picture.pixel((x + scroll.x()) / f, (y + scroll.y()) / f) : qRgb(128, 128, 128);
                wrong += shown.pixel(x, y) != want;
            }
        }
        EXPECT_EQ(wrong, 0) << "factor " << f << " scroll " << scroll.x() << "," << scroll.y();
        // 放大 stops at the last step, 缩小 at the first.
        EXPECT_EQ(Panel()->Control(1122)->isEnabled(), step < 8);
        EXPECT_EQ(Panel()->Control(1115)->isEnabled(), step > 1);
    }
    PanelClick(1115);
    EXPECT_EQ(Editor()->ZoomFactor(), 12);
    EXPECT_TRUE(Panel()->Control(1122)->isEnabled());
    PanelClick(1123);
    EXPECT_EQ(Editor()->ZoomFactor(), 1);
    EXPECT_FALSE(Panel()->Control(1115)->isEnabled());
    // Below the first step nothing changes.
    Editor()->ZoomOut();
    EXPECT_EQ(Editor()->ZoomStep(), 1);
    EXPECT_EQ(Editor()->ZoomFactor(), 1);
}

TEST_F(EditImageTest, TheBucketFillsTheRectangleOrTheWandSelectionPlainOrInverted)
{
    const QImage picture = Art({"........", ".aa..b..", ".aa..b..", "........", "..b.....", "........"});
    struct Case {
        const char* name;
        bool wand;
        bool invert;
        QStringList filled;
    };
    const Case cases[] = {
        {"rectangle", false, false, {"........", ".###....", ".###....", "........", "........", "........"}},
        {"inverted rectangle", false, true, {"########", "#...####", "#...####", "########", "########", "########"}},
        {"wand", true, false, {"........", ".....#..", ".....#..", "........", "..#.....", "........"}},
        {"inverted wand", true, true, {"########", "#####.##", "#####.##", "########", "##.#####", "########"}},
    };
    for (const Case& c : cases) {
        Load(picture);
        ZoomToStep(3); // factor 4
        SetFill("ff00ff");
        if (c.wand) {
            PanelClick(1118);
            Click(Over(5, 1));
        } else {
            PanelClick(1117);
            Drag(Over(1, 1), Over(4, 3)); // corner pixel (4, 3) is where the rectangle ends
            EXPECT_EQ(Editor()->SelectionRect(), QRect(4, 4, 12, 8)) << c.name;
        }
        if (c.invert)
            QTest::mouseClick(Editor()->Control<QPushButton>(1114), Qt::LeftButton);
        PanelClick(1120);
        Click(Over(0, 0));
        EXPECT_EQ(Filled(Editor()->Picture(), qRgb(255, 0, 255)), c.filled) << c.name;
    }
}

TEST_F(EditImageTest, ARectangleKeepsItsPixelsAcrossZoomsAndInEitherDragDirection)
{
    const QImage picture = Gradient(12, 8);
    const QStringList want = {"............", "............", "..#####.....", "..#####.....", "..#####.....",
                              "............", "............", "............"};
    for (bool backwards : {false, true}) {
        Load(picture);
        ZoomToStep(2); // factor 2
        SetFill("123456");
        PanelClick(1117);
        if (backwards)
            Drag(Over(7, 5), Over(2, 2));
        else
            Drag(Over(2, 2), Over(7, 5));
        EXPECT_EQ(Editor()->SelectionRect(), QRect(4, 4, 10, 6));
        PanelClick(1122); // factor 4: the rectangle is rescaled
        EXPECT_EQ(Editor()->SelectionRect(), QRect(8, 8, 20, 12));
        PanelClick(1120);
        Click(Over(0, 0));
        EXPECT_EQ(Filled(Editor()->Picture(), qRgb(0x12, 0x34, 0x56)), want) << backwards;
    }

    // Dragged past the picture's far corner: the fill reaches the border.
    Load(picture);
    PanelClick(1117);
    Drag(Over(9, 5), Over(40, 40));
    PanelClick(1120);
    Click(Over(0, 0));
    const QStringList corner = {"............", "............", "............", "............", "............",
                                ".........###", ".........###", ".........###"};
    EXPECT_EQ(Filled(Editor()->Picture(), qRgb(0x12, 0x34, 0x56)), corner);
}

TEST_F(EditImageTest, TheWandMatchesWithinTheToleranceAndShiftAddsTheNextColour)
{
    const QImage picture = Art({"aabbg", "cakbh", "aacc."});
    struct Case {
        QString tolerance;
        QPoint first;
        QPoint shifted; // (-1, -1): none
        QStringList selected;
    };
    const Case cases[] = {
        {"0", {0, 0}, {-1, -1}, {"##...", ".#...", "##..."}},
        // a and c differ by 5 in each channel
        {"5", {0, 0}, {-1, -1}, {"##...", "##...", "####."}},
        {"4", {0, 0}, {-1, -1}, {"##...", ".#...", "##..."}},
        {"0", {0, 0}, {2, 0}, {"####.", ".#.#.", "##..."}},
        // within 100 of grey: black, a, b and h (each exactly 100 off in some channel), not c (105)
        {"100", {4, 0}, {-1, -1}, {"#####", ".####", "##..."}},
        {"100", {2, 1}, {-1, -1}, {"....#", "..#..", "....."}},
    };
    for (const Case& c : cases) {
        Load(picture);
        ZoomToStep(4);
        SetTolerance(c.tolerance);
        PanelClick(1118);
        Click(Over(c.first.x(), c.first.y()));
        if (c.shifted.x() >= 0)
            Click(Over(c.shifted.x(), c.shifted.y()), Qt::ShiftModifier);
        EXPECT_EQ(MaskRows(Editor()->WandSelection(), picture.size()), c.selected) << c.tolerance.toStdString();
        // A zoom keeps the selection whole.
        PanelClick(1122);
        EXPECT_EQ(MaskRows(Editor()->WandSelection(), picture.size()), c.selected);
    }
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty());
    EXPECT_EQ(ReadSetting("EDITIMAGE", "magic"), "100");
}

TEST_F(EditImageTest, BadToleranceAndFillColourTextsSayOrAreIgnoredAndKeepTheStoredValues)
{
    Load(Art({"ab", "ba"}));
    SetTolerance("30");
    SetFill("00ff00");
    ASSERT_EQ(ReadSetting("EDITIMAGE", "magic"), "30");
    ASSERT_EQ(ReadSetting("EDITIMAGE", "color"), "00ff00");
    for (const char* bad : {"101", "-1", "x"}) {
        MessageBoxRecorder::Instance().Clear();
        Editor()->Control<QLineEdit>(1190)->setText(bad);
        EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().contains("魔法棒的容差值只能在0~100之间")) << bad;
        EXPECT_EQ(ReadSetting("EDITIMAGE", "magic"), "30") << bad;
    }
    // A wand click with a bad tolerance says so and selects nothing.
    MessageBoxRecorder::Instance().Clear();
    PanelClick(1118);
    Click(Over(0, 0));
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{"魔法棒的容差值只能在0~100之间"});
    EXPECT_TRUE(Editor()->WandSelection().IsNull());

    // The colour: padded with zeros on the left, the last six digits taken; no colour leaves it.
    struct Case {
        const char* text;
        QRgb fill;
        const char* stored;
    };
    const Case cases[] = {{"12", qRgb(0, 0, 0x12), "000012"},
                          {" AbCdEf ", qRgb(0xAB, 0xCD, 0xEF), "AbCdEf"},
                          {"1234567", qRgb(0x23, 0x45, 0x67), "234567"},
                          {"zz", qRgb(0x23, 0x45, 0x67), "234567"}};
    for (const Case& c : cases) {
        auto* edit = Editor()->Control<QLineEdit>(1182);
        edit->setText(c.text);
        EXPECT_EQ(Editor()->FillColour() & 0xFFFFFF, c.fill & 0xFFFFFF) << c.text;
        EXPECT_EQ(ReadSetting("EDITIMAGE", "color"), c.stored) << c.text;
    }
    // A new page reads both back.
    CEditImageDlg again;
    EXPECT_EQ(again.Control<QLineEdit>(1190)->text(), "30");
    EXPECT_EQ(again.FillColour() & 0xFFFFFF, 0x234567u);
}

TEST_F(EditImageTest, TheBrushPaintsItsSquareButNotPastTheBorderAndThePickerTakesAColour)
{
    const QImage picture = Gradient(6, 5);
    Load(picture);
    Editor()->Control<QComboBox>(1124)->setCurrentIndex(2); // size 3
    PanelClick(1121);
    Click(Over(2, 3));
    EXPECT_EQ(Editor()->Control<QLineEdit>(1182)->text(), QStringLiteral("%1").arg(picture.pixel(2, 3) & 0xFFFFFF, 6, 16, QLatin1Char('0')));
    SetFill("0000ff");
    PanelClick(1119);
    Click(Over(5, 1));
    EXPECT_EQ(Filled(Editor()->Picture(), qRgb(0, 0, 255)), (QStringList{"......", ".....#", ".....#", ".....#", "......"}));
    // Dragging paints along; at factor 6 the square is drawn over the picture where the cursor is.
    ZoomToStep(4);
    PanelClick(1119);
    Drag(Over(0, 4), Over(1, 4));
    EXPECT_EQ(Filled(Editor()->Picture(), qRgb(0, 0, 255)), (QStringList{"......", ".....#", ".....#", ".....#", "####.."}));

    // Hovering shows the square (blue frame, white inside) where the next stroke paints, without a cursor.
    Send(QEvent::MouseMove, Over(2, 1), Qt::NoButton);
    EXPECT_EQ(View()->cursor().shape(), Qt::BlankCursor);
    const QImage shown = View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect square(12, 6, 18, 18);
    for (const QPoint& p : {square.topLeft(), square.bottomRight(), QPoint(square.left(), 15)})
        EXPECT_EQ(shown.pixel(p), qRgb(0, 0, 255)) << p.x() << "," << p.y();
    EXPECT_EQ(shown.pixel(square.center()), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(square.topLeft() - QPoint(1, 1)), Editor()->Picture().pixel(1, 0));
}

TEST_F(EditImageTest, TheMoveToolDragsThePictureWithinTheScrollRange)
{
    Load(Gradient(200, 150));
    ZoomToStep(8); // factor 14: far larger than the view
    PanelClick(1116);
    QScrollBar* h = Editor()->HorizontalBar();
    QScrollBar* v = Editor()->VerticalBar();
    h->setValue(100);
    v->setValue(100);
    EXPECT_EQ(View()->cursor().shape(), Qt::ArrowCursor);
    Send(QEvent::MouseMove, QPoint(50, 50), Qt::NoButton);
    EXPECT_EQ(View()->cursor().shape(), Qt::SizeAllCursor);
    Drag(QPoint(50, 50), QPoint(20, 60)); // the picture follows the mouse
    EXPECT_EQ(QPoint(h->value(), v->value()), QPoint(130, 90));
    // Past the start on one side: that bar stops at 0, the other follows.
    Drag(QPoint(20, 20), QPoint(400, 10));
    EXPECT_EQ(QPoint(h->value(), v->value()), QPoint(0, 100));
}

TEST_F(EditImageTest, AutoCropRemovesAUniformBorderOrSaysWhyNot)
{
    QImage framed(16, 12, QImage::Format_RGB32);
    framed.fill(qRgb(40, 50, 60));
    const QImage inner = Gradient(10, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            framed.setPixel(3 + x, 3 + y, inner.pixel(x, y) == qRgb(40, 50, 60) ? qRgb(1, 1, 1) : inner.pixel(x, y));
    Load(framed);
    PanelClick(1118);
    PanelClick(1126);
    EXPECT_EQ(Editor()->Picture(), framed.copy(3, 3, 10, 6));
    EXPECT_EQ(Editor()->CurrentTool(), CEditImageDlg::kMove);
    EXPECT_FALSE(Panel()->Control<QPushButton>(1116)->icon().isNull());
    EXPECT_TRUE(Panel()->Control<QPushButton>(1118)->icon().isNull());
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty());

    struct Case {
        QImage picture;
        const char* message;
    };
    QImage solid(5, 4, QImage::Format_RGB32);
    solid.fill(qRgb(9, 9, 9));
    QImage corner = solid;
    corner.setPixel(4, 3, qRgb(9, 9, 10));
    // A border of one column only is cut as well.
    QImage oneColumn = solid;
    for (int y = 0; y < 4; ++y)
        for (int x = 1; x < 5; ++x)
            oneColumn.setPixel(x, y, qRgb(x, y, 200));
    oneColumn.setPixel(4, 0, qRgb(9, 9, 9));
    oneColumn.setPixel(4, 3, qRgb(9, 9, 9));
    Load(oneColumn);
    PanelClick(1126);
    EXPECT_EQ(Editor()->Picture(), oneColumn.copy(1, 0, 4, 4));
    for (const Case& c : {Case{solid, "此图为纯色图,不建议裁剪!"}, Case{corner, "四个顶点的颜色不一致!"}}) {
        MessageBoxRecorder::Instance().Clear();
        Load(c.picture);
        PanelClick(1126);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(Editor()->Picture(), c.picture);
    }
}

TEST_F(EditImageTest, ThePanelEnablesTheToolsWithAPictureAndMarksTheChosenOne)
{
    const int tools[] = {1116, 1117, 1118, 1119, 1120, 1121, 1122, 1115, 1123, 1126};
    for (int id : tools) {
        EXPECT_TRUE(Panel()->Control(id)->isVisible()) << id;
        EXPECT_FALSE(Panel()->Control(id)->isEnabled()) << id;
    }
    EXPECT_FALSE(Editor()->Control(1112)->isEnabled());
    EXPECT_FALSE(Editor()->Control(1113)->isEnabled());
    EXPECT_EQ(Panel()->MarkedMode(), 1112);
    Load(Gradient(30, 20));
    for (int id : tools)
        EXPECT_EQ(Panel()->Control(id)->isEnabled(), id != 1115) << id;
    EXPECT_TRUE(Editor()->Control(1112)->isEnabled());
    EXPECT_TRUE(Editor()->Control(1113)->isEnabled());

    // 反向选择 follows the selection tools; the bucket and the picker keep a tint.
    struct Step {
        int button;
        int tool;
        bool invertEnabled;
    };
    const QColor face = Panel()->Control(1116)->palette().color(QPalette::Button);
    for (const Step& s : {Step{1117, 1, true}, Step{1120, 4, false}, Step{1118, 2, true}, Step{1121, 5, false},
                          Step{1119, 3, false}, Step{1116, 0, false}}) {
        PanelClick(s.button);
        EXPECT_EQ(Editor()->CurrentTool(), s.tool);
        EXPECT_EQ(Editor()->Control(1114)->isEnabled(), s.invertEnabled) << s.button;
        for (int id = 1116; id <= 1121; ++id)
            EXPECT_EQ(Panel()->Control<QPushButton>(id)->icon().isNull(), id != s.button) << id;
    }
    EXPECT_EQ(Panel()->Control(1120)->palette().color(QPalette::Button), QColor(188, 199, 216));
    EXPECT_EQ(Panel()->Control(1121)->palette().color(QPalette::Button), QColor(188, 199, 216));
    EXPECT_EQ(Panel()->Control(1119)->palette().color(QPalette::Button), face);

    // Back to the snapshot pages: the tools go, the snapshot controls come back.
    PanelClick(1111);
    EXPECT_FALSE(Panel()->Control(1116)->isVisible());
    EXPECT_TRUE(Panel()->Control(1011)->isVisible());
    EXPECT_FALSE(Editor()->isVisible());
}

TEST_F(EditImageTest, AltWithALetterChoosesTheToolByTheKeyState)
{
    auto screen = std::make_unique<PictureScreen>(QImage(10, 10, QImage::Format_RGB32));
    PictureScreen* keys = screen.get();
    InstallScreenSource(std::move(screen));
    // Without a picture the keys do nothing.
    keys->SetKeyDown(Qt::Key_Alt, true);
    keys->SetKeyDown(Qt::Key_W, true);
    WaitForKeyPolls();
    EXPECT_EQ(Editor()->CurrentTool(), CEditImageDlg::kMove);
    keys->SetKeyDown(Qt::Key_W, false);
    Load(Gradient(20, 20));
    struct Case {
        Qt::Key key;
        int tool;
        int button;
    };
    for (const Case& c : {Case{Qt::Key_W, 1, 1117}, Case{Qt::Key_E, 2, 1118}, Case{Qt::Key_R, 3, 1119},
                          Case{Qt::Key_A, 4, 1120}, Case{Qt::Key_S, 5, 1121}, Case{Qt::Key_Q, 0, 1116}}) {
        keys->SetKeyDown(c.key, true);
        EXPECT_TRUE(WaitUntil([&] { return Editor()->CurrentTool() == c.tool; }, kEventLimitMs)) << c.tool;
        EXPECT_FALSE(Panel()->Control<QPushButton>(c.button)->icon().isNull());
        keys->SetKeyDown(c.key, false);
    }
    // The letter alone is no shortcut.
    keys->SetKeyDown(Qt::Key_Alt, false);
    keys->SetKeyDown(Qt::Key_R, true);
    WaitForKeyPolls();
    EXPECT_EQ(Editor()->CurrentTool(), CEditImageDlg::kMove);
}

TEST_F(EditImageTest, AFailedLoadKeepsTheEditedPictureAndTheBucketNeedsASelection)
{
    Load(Gradient(8, 8));
    SetFill("ff0000");
    PanelClick(1120);
    Click(Over(1, 1));
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{"请先选择区域,之后再操作油漆桶填充!"});
    PanelClick(1119);
    Click(Over(1, 1));
    const QImage edited = Editor()->Picture();
    ASSERT_NE(edited, Gradient(8, 8));
    // A broken file and a missing one are ignored; the edits stay.
    const QString broken = TestTempDir() + "/broken.bmp";
    WriteFileBytes(broken, std::string("BM\x10\x00\x00\x00garbage", 13));
    MessageBoxRecorder::Instance().Clear();
    Editor()->LoadPicture(broken);
    Editor()->LoadPicture(TestTempDir() + "/missing.bmp");
    EXPECT_EQ(Editor()->Picture(), edited);
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty());
    // 加载本地图 asks for the file; cancelling changes nothing.
    Editor()->chooseOpenPath = [] { return QString(); };
    QTest::mouseClick(Editor()->Control<QPushButton>(1111), Qt::LeftButton);
    EXPECT_EQ(Editor()->Picture(), edited);
}

TEST_F(EditImageTest, SavingWritesTheFormatTheNameSaysAndTheDictionaryGetsThePicture)
{
    const QImage picture = Gradient(7, 3);
    Load(picture);
    const QString folder = TestTempDir();
    struct Case {
        QString chosen;
        QString written;
        QString message;
    };
    const Case cases[] = {
        {folder + "/a.bmp", folder + "/a.bmp", "保存成功"},
        {folder + "/b", folder + "/b.bmp", "保存成功"},
        {folder + "/c.png", folder + "/c.png", "保存成功"},
        {folder + "/d.xyz", QString(), "保存失败"},
        {folder + "/missing/e.bmp", QString(), "保存失败\n" + folder + "/missing/e.bmp\n" + SystemErrorText(ENOENT)},
    };
    for (const Case& c : cases) {
        MessageBoxRecorder::Instance().Clear();
        Editor()->chooseSavePath = [&] { return c.chosen; };
        QTest::mouseClick(Editor()->Control<QPushButton>(1112), Qt::LeftButton);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{c.message}) << c.chosen.toStdString();
        if (!c.written.isEmpty())
            EXPECT_EQ(QImage(c.written).convertToFormat(QImage::Format_RGB32), picture) << c.chosen.toStdString();
    }
    EXPECT_EQ(QByteArray::fromStdString(ReadFileBytes(folder + "/a.bmp")), EncodeBmp24(picture));
    EXPECT_FALSE(QFile::exists(folder + "/d.xyz"));

    // 制作成字库: the dictionary page shows the edited picture; a hand-off that cannot be written says so.
    const QString handOff = HandOffFolder() + "/tempEdit.bmp";
    ASSERT_TRUE(QDir().mkpath(handOff));
    MessageBoxRecorder::Instance().Clear();
    QTest::mouseClick(Editor()->Control<QPushButton>(1113), Qt::LeftButton);
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("保存失败\n%1\n%2").arg(handOff, WriteFailureReason(handOff, EISDIR))});
    EXPECT_TRUE(Editor()->isVisible());
    ASSERT_TRUE(QDir(handOff).removeRecursively());
    QTest::mouseClick(Editor()->Control<QPushButton>(1113), Qt::LeftButton);
    EXPECT_TRUE(dlg->DictPage()->isVisible());
    EXPECT_EQ(dlg->DictPage()->SourceImage(), picture);
    EXPECT_EQ(Panel()->MarkedMode(), 1113);
}

// 保存 over a picture with a second name (which goes into the file itself, so that both names show
// it) cut short once the file began to change, as BMP and as PNG: the message names the copy that
// holds the picture whole.
TEST_F(EditImageTest, ASaveCutShortInTheFileNamesTheCopyOfThePicture)
{
    const QImage picture = Gradient(7, 3);
    Load(picture);
    for (const char* name : {"a.bmp", "a.png"}) {
        SCOPED_TRACE(name);
        const QString folder = TestTempDir() + "/kept-" + name;
        const QString path = folder + "/" + name;
        WriteFileBytes(path, "old");
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(folder + "/second").constData()), 0);
        MessageBoxRecorder::Instance().Clear();
        Editor()->chooseSavePath = [&] { return path; };
        {
            const CutShortWritesIntoFiles cut;
            QTest::mouseClick(Editor()->Control<QPushButton>(1112), Qt::LeftButton);
        }
        const QStringList copies = WriterFilesIn(folder);
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                  QStringList{QStringLiteral("保存失败\n%1\n%2\n新的内容完整地保存在 %3").arg(path, SystemErrorText(EFBIG), copies[0])});
        EXPECT_EQ(QImage(copies[0]).convertToFormat(QImage::Format_RGB32), picture);
    }
}

// 保存 where a named pipe, a folder or a link to a folder has the picture's name fails, saying what
// stands there, and leaves it as it was.
TEST_F(EditImageTest, SavingOverWhatIsNoRegularFileFailsAndLeavesIt)
{
    Load(Gradient(7, 3));
    const QString folder = TestTempDir() + "/odd";
    ASSERT_TRUE(QDir().mkpath(folder + "/real"));
    WriteFileBytes(folder + "/real/inside.txt", "inside");
    const struct {
        const char* name;
        const char* kind;
        std::function<bool(const QString&)> make;
    } cases[] = {
        {"pipe.bmp", "命名管道", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0644) == 0; }},
        {"folder.png", "文件夹", [](const QString& p) { return QDir().mkpath(p); }},
        {"link.bmp", "文件夹", [&](const QString& p) { return QFile::link(folder + "/real", p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        ASSERT_TRUE(c.make(path));
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
        MessageBoxRecorder::Instance().Clear();
        Editor()->chooseSavePath = [&] { return path; };
        QTest::mouseClick(Editor()->Control<QPushButton>(1112), Qt::LeftButton);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                  QStringList{QStringLiteral("保存失败\n%1\n不是普通文件,而是%2").arg(path, QString::fromUtf8(c.kind))});
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(ReadFileBytes(folder + "/real/inside.txt"), "inside");
    EXPECT_EQ(QDir(folder + "/real").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"inside.txt"});
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{"folder.png", "link.bmp", "pipe.bmp", "real"}));
}

TEST_F(EditImageTest, ASnapshotPageHandsItsPictureToTheEditorThroughItsMenu)
{
    PanelClick(1111);
    CMyShowImageDlg* page = dlg->Tabs()->Page(0);
    const QImage picture = Gradient(40, 30);
    const QString path = TestTempDir() + "/shot.bmp";
    ASSERT_EQ(SaveBmp24(path, picture), 0);
    ASSERT_TRUE(page->OpenPicture(path));
    // A hand-off file that cannot be replaced: nothing reaches the editor.
    const QString handOff = HandOffFolder() + "/tempEdit.bmp";
    ASSERT_TRUE(QDir().mkpath(handOff));
    page->EditPicture();
    // The failure names the file and the system's reason.
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("保存失败\n%1\n%2").arg(handOff, WriteFailureReason(handOff, EISDIR))});
    EXPECT_FALSE(Editor()->HasPicture());
    EXPECT_TRUE(dlg->Tabs()->isVisible());
    ASSERT_TRUE(QDir(handOff).removeRecursively());

    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* act : menu->actions())
            if (act->text() == QStringLiteral("编辑图片"))
                act->trigger();
        menu->close();
    });
    page->ShowContextMenu(page->mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(Editor()->isVisible());
    EXPECT_FALSE(dlg->Tabs()->isVisible());
    EXPECT_EQ(Editor()->Picture(), picture);
    EXPECT_EQ(Panel()->MarkedMode(), 1112);
    EXPECT_TRUE(Panel()->Control(1116)->isVisible());
    EXPECT_TRUE(Panel()->Control(1116)->isEnabled());
}

TEST_F(EditImageTest, TheDictionaryPagesEditButtonOpensItsSourcePictureInTheEditor)
{
    PanelClick(1113);
    CDictEditDlg* dict = dlg->DictPage();
    auto* edit = dict->Control<QPushButton>(1158);
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{"还未加载图片,请先加载图片再操作!"});
    EXPECT_TRUE(dict->isVisible());

    const QImage picture = Gradient(33, 21);
    const QString path = TestTempDir() + "/source.bmp";
    ASSERT_EQ(SaveBmp24(path, picture), 0);
    dict->LoadImageFile(path);
    const QString handOff = HandOffFolder() + "/tempEdit.bmp";
    ASSERT_TRUE(QDir().mkpath(handOff));
    MessageBoxRecorder::Instance().Clear();
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("加载图片出现异常!\n%1\n%2").arg(handOff, WriteFailureReason(handOff, EISDIR))});
    EXPECT_FALSE(Editor()->HasPicture());
    ASSERT_TRUE(QDir(handOff).removeRecursively());

    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_TRUE(Editor()->isVisible());
    EXPECT_EQ(Editor()->Picture(), picture);
    EXPECT_EQ(Panel()->MarkedMode(), 1112);
}

TEST_F(EditImageTest, TheSelectionsOutlineIsTheStripedFrameOfItsPixels)
{
    // One flat colour with a block of another; the outline is drawn in black and white stripes.
    QStringList rows(12, QString(20, QLatin1Char('d')));
    for (int y = 3; y < 7; ++y)
        rows[y].replace(5, 6, QStringLiteral("bbbbbb"));
    const QImage picture = Art(rows);
    const auto onFrame = [](const QRect& r, int x, int y) {
        return r.contains(x, y) && (x == r.left() || x == r.right() || y == r.top() || y == r.bottom());
    };
    // The outside of the block (zoomed): its pixels whose neighbour at (-1, -1) or (1, 1) is not.
    const auto aroundTheBlock = [](int x, int y) {
        const auto in = [](int x, int y) { return x >= 0 && y >= 0 && x < 80 && y < 48 && !QRect(20, 12, 24, 16).contains(x, y); };
        return in(x, y) && (!in(x - 1, y - 1) || !in(x + 1, y + 1));
    };
    struct Case {
        const char* name;
        bool wand;
        bool invert;
        std::function<bool(int, int)> outline; // in zoomed view pixels
    };
    const Case cases[] = {
        {"rectangle", false, false, [&](int x, int y) { return onFrame(QRect(8, 8, 16, 12), x, y); }},
        // the rectangle's frame with the picture's, where they cross neither
        {"inverted rectangle", false, true,
         [&](int x, int y) { return onFrame(QRect(8, 8, 16, 12), x, y) != onFrame(QRect(0, 0, 80, 48), x, y); }},
        {"wand", true, false, [&](int x, int y) { return onFrame(QRect(20, 12, 24, 16), x, y); }},
        {"inverted wand", true, true, aroundTheBlock},
    };
    for (const Case& c : cases) {
        Load(picture);
        ZoomToStep(3); // factor 4
        if (c.wand) {
            PanelClick(1118);
            Click(Over(6, 4));
        } else {
            PanelClick(1117);
            Drag(Over(2, 2), Over(6, 5));
        }
        if (c.invert)
            QTest::mouseClick(Editor()->Control<QPushButton>(1114), Qt::LeftButton);
        const QImage shown = View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int wrong = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 80; ++x) {
                // The rectangle's stripes start at its own corner (a multiple of 8 here), the
                // others at the picture's.
                const bool outline = c.outline(x, y);
                const QRgb stripe = (x % 8 + y % 8) % 8 < 4 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
                const QRgb want = outline ? stripe : picture.pixel(x / 4, y / 4);
                wrong += shown.pixel(x, y) != want;
            }
        }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}
