// The dictionary page's window finder and binding, and the foreign windows of the screen source,
// against windows of a second X client on a virtual display (these cases skip elsewhere).
#include "QuvTest.h"
#include "XClient.h"
#include "core/AppGlobals.h"
#include "core/FolderHelper.h"
#include "core/Settings.h"
#include "imagetools/CatchScreenDlg.h"
#include "imagetools/DictEditDlg.h"
#include "imagetools/ImageAssistantDlg.h"
#include "imagetools/SetRectDlg.h"
#include "imagetools/FlashFrame.h"
#include "imagetools/ScreenSource.h"
#include "platform/PrivateFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

qreal Ratio()
{
    return QGuiApplication::primaryScreen()->devicePixelRatio();
}

// A widget's centre in screen device pixels, where xdotool points.
QPoint CentreInPixels(QWidget* w)
{
    return (QPointF(w->mapToGlobal(w->rect().center())) * Ratio()).toPoint();
}

struct XwininfoLine {
    QString title, instance, className;
    QRect geometry;
};

// What xwininfo lists for a child of the root window.
std::optional<XwininfoLine> Xwininfo(uint32_t id)
{
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!p.waitForFinished(kWorkLimitMs))
        return std::nullopt;
    static const QRegularExpression line(
        QStringLiteral(R"re(^\s*0x([0-9a-f]+) (?:"(.*)"|\(has no name\))(?:: \("(.*)" "(.*)"\))?\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))re"));
    for (const QString& text : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch() && m.captured(1).toUInt(nullptr, 16) == id)
            return XwininfoLine{m.captured(2), m.captured(3), m.captured(4),
                                QRect(m.captured(7).toInt(), m.captured(8).toInt(), m.captured(5).toInt(), m.captured(6).toInt())};
    }
    return std::nullopt;
}

struct WindowFinderX11 : ::testing::Test {
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display";
        QUV_SKIP_WITHOUT_TOOL("xdotool");
        ASSERT_TRUE(x.Ok());
        InitAppDir();
        ASSERT_TRUE(InitSettingsFile());
        MessageBoxRecorder::Instance().Clear();
    }

    std::unique_ptr<CDictEditDlg> OpenPage(const QPoint& at = QPoint(0, 0))
    {
        auto page = std::make_unique<CDictEditDlg>();
        page->setWindowFlag(Qt::X11BypassWindowManagerHint);
        page->move(at);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return page;
    }
    // A window of the other client with a title and a class, shown at `r` (device pixels).
    uint32_t ForeignWindow(const QRect& r, const QByteArray& title, const QByteArray& instance, const QByteArray& className,
                           QRgb colour = qRgb(0x20, 0xA0, 0x40))
    {
        const uint32_t w = x.Create(r, colour);
        x.SetProperty(w, "WM_NAME", "STRING", title);
        x.SetProperty(w, "WM_CLASS", "STRING", instance + '\0' + className + '\0');
        x.Map(w);
        return w;
    }

    // In a cutter that is up: drags a band with the real pointer from one screen pixel to another
    // and takes it with a double-click inside. Empty when the cutter took the band and closed.
    static QString CutBand(CMyCatchScreenDlg* cutter, const QPoint& from, const QPoint& to)
    {
        if (!QTest::qWaitForWindowExposed(cutter))
            return "the cutter is not shown";
        const QPoint middle = (from + to) / 2;
        const QRect band(std::min(from.x(), to.x()), std::min(from.y(), to.y()), std::abs(to.x() - from.x()), std::abs(to.y() - from.y()));
        const auto bandDrawn = [&] { return cutter->SelectedRect() == band; };
        if (!XClient::MoveTo(from) || !XClient::Xdotool({"mousedown", "1"}) || !XClient::MoveTo(middle) || !XClient::MoveTo(to)
            || !XClient::Xdotool({"mouseup", "1"}) || !WaitUntil(bandDrawn, kEventLimitMs))
            return "no band";
        // Two presses make a double-click when the display's clock, which stamps them, moves less
        // than the double-click interval between them; on a loaded machine the display or xdotool
        // may wait longer than that between the two clicks. For this double-click the interval is
        // far above any such wait, and set back once the cutter has taken it.
        QStyleHints* hints = QGuiApplication::styleHints();
        const int interval = hints->mouseDoubleClickInterval();
        hints->setMouseDoubleClickInterval(kEventLimitMs);
        const auto restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });
        if (!XClient::MoveTo(middle) || !XClient::Xdotool({"click", "--repeat", "2", "--delay", "80", "1"})
            || !WaitUntil([&] { return !cutter->isVisible(); }, kEventLimitMs))
            return "the cutter did not close";
        return {};
    }
    // Clicks `button` of the page and cuts a band in the cutter it opens; empty when the page was
    // off the screen while the cutter was up and is back.
    static QString CutWith(CDictEditDlg& page, int button, const QPoint& from, const QPoint& to)
    {
        QString problem = "no cutter";
        bool done = false;
        const auto answer = OnNextModal([&](QDialog* d) {
            auto* cutter = qobject_cast<CMyCatchScreenDlg*>(d);
            if (!cutter)
                problem = "another dialog";
            else if (page.isVisible())
                problem = "the page stayed on screen";
            else
                problem = CutBand(cutter, from, to);
            done = true;
        });
        QTest::mouseClick(page.Control(button), Qt::LeftButton);
        if (!WaitUntil([&] { return done && page.isVisible(); }, kEventLimitMs))
            return problem + " (timed out)";
        return problem;
    }

    XClient x;
};

// The pointer put on a point of the display, and the window the source finds there.
std::optional<ForeignWindow> FindAt(const QPoint& p)
{
    if (!XClient::MoveTo(p))
        return std::nullopt;
    WaitUntil([&] { return CurrentScreenSource().CursorPos() == p; }, kEventLimitMs);
    return CurrentScreenSource().WindowUnderCursor();
}

} // namespace

TEST_F(WindowFinderX11, DraggingTheFinderShowsTheWindowAsXwininfoDoesAndFlashesAFrameOnIt)
{
    auto page = OpenPage();
    const QRect pageRect = QRectF(QPointF(page->frameGeometry().topLeft()) * Ratio(), QSizeF(page->frameGeometry().size()) * Ratio()).toAlignedRect();
    const QRect target(pageRect.right() + 40, 60, 220, 140);
    ASSERT_LE(target.right(), QGuiApplication::primaryScreen()->geometry().width() * Ratio()) << "the display is too small";
    const uint32_t id = ForeignWindow(target, "Finder target", "quvtest", "QuvFinderTest");

    auto* icon = page->Control<QLabel>(1191);
    const qint64 restIcon = icon->pixmap().cacheKey();
    ASSERT_TRUE(XClient::MoveTo(CentreInPixels(icon)));
    ASSERT_TRUE(XClient::Xdotool({"mousedown", "1"}));
    ASSERT_TRUE(WaitUntil([&] { return QApplication::overrideCursor() != nullptr; }, kEventLimitMs)) << "the finder cursor";
    EXPECT_NE(icon->pixmap().cacheKey(), restIcon) << "the empty frame while held";
    ASSERT_TRUE(XClient::MoveTo(target.center()));
    ASSERT_TRUE(WaitUntil([&] { return page->Control<QLineEdit>(1021)->text() == "Finder target"; }, kEventLimitMs));

    const auto listed = Xwininfo(id);
    ASSERT_TRUE(listed);
    EXPECT_EQ(page->Control<QLineEdit>(1021)->text(), listed->title);
    EXPECT_EQ(page->Control<QLineEdit>(1020)->text(), listed->className);
    EXPECT_EQ(page->Control<QLineEdit>(1019)->text(), QString::number(id));
    EXPECT_EQ(listed->geometry, target);
    EXPECT_EQ(page->BoundHandle(), qint32(id));
    EXPECT_FALSE(page->IsBound());

    // The frame lies over the window's client area, 3 pixels wide, and the window stays as it is
    // under it: the frame takes no input, so the finder keeps finding the window through it.
    ScreenSource& screen = CurrentScreenSource();
    EXPECT_TRUE(WaitUntil([&] { return screen.Grab().pixel(target.left() + 1, target.center().y()) == CFlashFrame::kColour; }, kEventLimitMs));
    EXPECT_EQ(screen.Grab().pixel(target.left() + 4, target.center().y()), qRgb(0x20, 0xA0, 0x40));
    ASSERT_TRUE(XClient::MoveTo(target.topLeft() + QPoint(1, 1)));
    EXPECT_TRUE(WaitUntil([&] { return screen.CursorPos() == target.topLeft() + QPoint(1, 1); }, kEventLimitMs));
    EXPECT_EQ(screen.WindowUnderCursor()->id, id);

    ASSERT_TRUE(XClient::Xdotool({"mouseup", "1"}));
    ASSERT_TRUE(WaitUntil([&] { return QApplication::overrideCursor() == nullptr; }, kEventLimitMs));
    EXPECT_EQ(icon->pixmap().cacheKey(), restIcon);
    // The frame goes after its moment; the window's own pixels are back.
    EXPECT_TRUE(WaitUntil([&] { return screen.Grab().pixel(target.left() + 1, target.center().y()) == qRgb(0x20, 0xA0, 0x40); }, kEventLimitMs));
    auto* timer = page->findChild<QTimer*>("timer1");
    ASSERT_TRUE(timer);
    EXPECT_FALSE(timer->isActive());

    // 16进制 shows the same id as xwininfo does.
    QTest::mouseClick(page->Control<QCheckBox>(1192), Qt::LeftButton, {}, QPoint(6, page->Control(1192)->height() / 2));
    EXPECT_EQ(page->Control<QLineEdit>(1019)->text(), QString::number(id, 16).toUpper());
}

TEST_F(WindowFinderX11, TitleClassAndClientComeFromTheirProperties)
{
    struct Case {
        const char* what;
        QByteArray netName, name, nameType, wmClass;
        QString title, className;
    };
    const QByteArray longName(2000, 'n');
    const Case cases[] = {
        {"WM_NAME in Latin-1", {}, QByteArray("Fen\xEAtre"), "STRING", QByteArray("inst\0Klass\0", 11), QStringLiteral("Fenêtre"), "Klass"},
        {"_NET_WM_NAME first", QStringLiteral("窗口标题").toUtf8(), "other", "STRING", {}, QStringLiteral("窗口标题"), ""},
        {"WM_NAME in UTF-8", {}, QStringLiteral("字库").toUtf8(), "UTF8_STRING", QByteArray("only-instance\0", 14), QStringLiteral("字库"), ""},
        {"no names", {}, {}, {}, {}, "", ""},
        {"a long name is cut", {}, longName, "STRING", {}, QString(1024, u'n'), ""},
    };
    int x0 = 20;
    for (const Case& c : cases) {
        const QRect r(x0, 300, 60, 40);
        x0 += 80;
        const uint32_t w = x.Create(r, qRgb(0x80, 0x80, 0x80));
        if (!c.netName.isEmpty())
            x.SetProperty(w, "_NET_WM_NAME", "UTF8_STRING", c.netName);
        if (!c.name.isEmpty())
            x.SetProperty(w, "WM_NAME", c.nameType.constData(), c.name);
        if (!c.wmClass.isEmpty())
            x.SetProperty(w, "WM_CLASS", "STRING", c.wmClass);
        x.Map(w);
        const auto found = FindAt(r.center());
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(found->id, w) << c.what;
        EXPECT_EQ(found->title, c.title) << c.what;
        EXPECT_EQ(found->className, c.className) << c.what;
        EXPECT_EQ(found->client, r) << c.what;
    }

    // Under a window manager the top-level window is its frame; the client inside it carries
    // WM_STATE, and its origin is where its own pixels start.
    const uint32_t frame = x.Create(QRect(500, 400, 200, 150), qRgb(0x10, 0x10, 0x10));
    const uint32_t decoration = x.Create(QRect(0, 0, 200, 20), qRgb(0x30, 0x30, 0x90), frame);
    const uint32_t client = x.Create(QRect(5, 25, 190, 120), qRgb(0xE0, 0xE0, 0xE0), frame);
    x.SetProperty(client, "WM_NAME", "STRING", "client");
    x.SetProperty(client, "WM_STATE", "WM_STATE", QByteArray(8, '\0'));
    x.Map(decoration);
    x.Map(client);
    x.Map(frame);
    const auto framed = FindAt(QPoint(600, 405)); // on the decoration
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->id, client);
    EXPECT_EQ(framed->title, "client");
    EXPECT_EQ(framed->client, QRect(505, 425, 190, 120));

    // The root window where no window is.
    const auto bare = FindAt(QPoint(5, 5));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->id, x.Root());

    // Ids that name no window.
    const uint32_t gone = x.Create(QRect(0, 0, 10, 10), 0);
    x.Destroy(gone);
    ScreenSource& screen = CurrentScreenSource();
    EXPECT_FALSE(screen.DescribeWindow(gone));
    EXPECT_FALSE(screen.DescribeWindow(0));
    EXPECT_FALSE(screen.DescribeWindow(x.Pixmap()));
    EXPECT_FALSE(screen.DescribeWindow(0xFFFFFFFFu));
}

TEST_F(WindowFinderX11, BindingReadsTheHandleInTheChosenBase)
{
    auto page = OpenPage();
    auto* bind = page->Control<QPushButton>(1183);
    auto* handle = page->Control<QLineEdit>(1019);
    auto* hex = page->Control<QCheckBox>(1192);
    const auto setHex = [&](bool on) {
        if (hex->isChecked() != on)
            QTest::mouseClick(hex, Qt::LeftButton, {}, QPoint(6, hex->height() / 2));
        ASSERT_EQ(hex->isChecked(), on);
    };
    struct Case {
        bool hex;
        const char* text;
        qint32 handle;
        const char* decimal; // 句柄 once 16进制 is unticked
    };
    const Case cases[] = {
        {true, "1A2B", 0x1A2B, "6699"},
        {true, "0x1a2bz", 0x1A2B, "6699"},
        {false, "6699", 6699, "6699"},
        {false, "  +42abc", 42, "42"},
        {false, "-7", -7, "-7"},
        {false, "99999999999", INT_MAX, "2147483647"},
        {false, "abc", 0, ""},
        {true, "FFFFFFFF", INT_MAX, "2147483647"},
    };
    for (const Case& c : cases) {
        setHex(c.hex);
        handle->setText(QString::fromLatin1(c.text));
        QTest::mouseClick(bind, Qt::LeftButton);
        EXPECT_TRUE(page->IsBound()) << c.text;
        EXPECT_EQ(page->BoundHandle(), c.handle) << c.text;
        EXPECT_EQ(bind->text(), QStringLiteral("解除绑定")) << c.text;
        EXPECT_FALSE(handle->isEnabled()) << c.text;
        setHex(true);
        setHex(false);
        EXPECT_EQ(handle->text(), QString::fromLatin1(c.decimal)) << c.text;
        // The finder does not react while bound.
        QTest::mousePress(page->Control(1191), Qt::LeftButton);
        EXPECT_FALSE(page->findChild<QTimer*>("timer1")->isActive()) << c.text;
        QTest::mouseRelease(page->Control(1191), Qt::LeftButton);
        QTest::mouseClick(bind, Qt::LeftButton);
        EXPECT_FALSE(page->IsBound()) << c.text;
        EXPECT_EQ(page->BoundHandle(), 0) << c.text;
        EXPECT_EQ(bind->text(), QStringLiteral("绑定")) << c.text;
        EXPECT_TRUE(handle->isEnabled()) << c.text;
    }

    // An empty 句柄 binds nothing, and the finder still works.
    handle->clear();
    QTest::mouseClick(bind, Qt::LeftButton);
    EXPECT_FALSE(page->IsBound());
    EXPECT_EQ(bind->text(), QStringLiteral("绑定"));
    QTest::mousePress(page->Control(1191), Qt::LeftButton);
    EXPECT_TRUE(page->findChild<QTimer*>("timer1")->isActive());
    QTest::mouseRelease(page->Control(1191), Qt::LeftButton);
    EXPECT_FALSE(page->findChild<QTimer*>("timer1")->isActive());
}

namespace {

// A capture through 截图 with the real pointer: the range it shows, or what went wrong.
QString CaptureBand(CDictEditDlg& page, const QPoint& from, const QPoint& to)
{
    const QString problem = WindowFinderX11::CutWith(page, 1180, from, to);
    return problem.isEmpty() ? page.Control<QLineEdit>(1182)->text() : problem;
}

} // namespace

TEST_F(WindowFinderX11, ABoundCaptureIsInTheWindowsClientCoordinates)
{
    const QRgb colour = qRgb(0xC0, 0x30, 0x60);
    const uint32_t id = ForeignWindow(QRect(100, 50, 200, 120), "bound", "quvtest", "QuvBound", colour);
    auto page = OpenPage(QPoint(700, 500));
    page->Control<QLineEdit>(1019)->setText(QString::number(id));
    QTest::mouseClick(page->Control(1183), Qt::LeftButton);
    ASSERT_TRUE(page->IsBound());

    EXPECT_EQ(CaptureBand(*page, {110, 60}, {130, 80}), QStringLiteral("10,10,30,30 宽高[20,20]"));
    // The band less its dotted frame became the source picture.
    const QImage& source = page->SourceImage();
    ASSERT_FALSE(source.isNull());
    const int frame = qRound(Ratio());
    EXPECT_EQ(source.size(), QSize(20 - 2 * frame, 20 - 2 * frame));
    EXPECT_EQ(source.pixel(source.width() / 2, source.height() / 2), colour);
    EXPECT_TRUE(page->IsBound());

    // Dragged the other way, the same range.
    page->Control<QLineEdit>(1182)->clear();
    EXPECT_EQ(CaptureBand(*page, {130, 80}, {110, 60}), QStringLiteral("10,10,30,30 宽高[20,20]"));
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty());
}

TEST_F(WindowFinderX11, ABoundWindowThatIsGoneLeavesScreenCoordinatesAndUnbinds)
{
    struct Case {
        bool destroyed; // else a handle that never named a window
        const char* handle;
    };
    for (const Case& c : {Case{true, ""}, Case{false, "abc"}}) {
        MessageBoxRecorder::Instance().Clear();
        auto page = OpenPage(QPoint(700, 500));
        QString text = QString::fromLatin1(c.handle);
        if (c.destroyed) {
            const uint32_t id = ForeignWindow(QRect(100, 50, 200, 120), "short-lived", "quvtest", "QuvGone");
            text = QString::number(id);
        }
        page->Control<QLineEdit>(1019)->setText(text);
        QTest::mouseClick(page->Control(1183), Qt::LeftButton);
        ASSERT_TRUE(page->IsBound());
        if (c.destroyed)
            x.Destroy(text.toUInt());
        EXPECT_EQ(CaptureBand(*page, {110, 60}, {130, 80}), QStringLiteral("110,60,130,80 宽高[20,20]")) << c.handle;
        EXPECT_FALSE(page->IsBound()) << c.handle;
        EXPECT_EQ(page->Control<QPushButton>(1183)->text(), QStringLiteral("绑定")) << c.handle;
        EXPECT_TRUE(page->Control(1019)->isEnabled()) << c.handle;
        const QStringList said = MessageBoxRecorder::Instance().Texts();
        ASSERT_EQ(said.size(), 1) << c.handle;
        EXPECT_TRUE(said.front().contains(c.destroyed ? text : "句柄 0")) << said.front().toStdString();
        EXPECT_FALSE(page->SourceImage().isNull()) << c.handle;
    }
}

TEST_F(WindowFinderX11, SetRangeCutsTheRegionFromTheScreenInPcModeOnly)
{
    auto page = OpenPage(QPoint(700, 500));
    page->Control<QRadioButton>(1189)->setChecked(true);
    // Android: the region dialog, and the page stays on screen.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CMySetRectDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        EXPECT_TRUE(page->isVisible());
        EXPECT_TRUE(CurrentScreenSource().IsOnDisplay(page.get()));
        dlg->reject();
    });
    QTest::mouseClick(page->Control(1181), Qt::LeftButton);
    EXPECT_EQ(page->RegionText(), "0,0,2000,2000");

    // PC: the region is cut from the screen, in screen coordinates even when bound.
    QTest::mouseClick(page->Control<QRadioButton>(1190), Qt::LeftButton, {}, QPoint(6, page->Control(1190)->height() / 2));
    ASSERT_TRUE(page->Control(1181)->isEnabled());
    page->Control<QLineEdit>(1019)->setText(QString::number(ForeignWindow(QRect(100, 50, 200, 120), "w", "i", "c")));
    QTest::mouseClick(page->Control(1183), Qt::LeftButton);
    ASSERT_EQ(CutWith(*page, 1181, {300, 200}, {200, 150}), "");
    EXPECT_EQ(page->RegionText(), "200,150,300,200");
    EXPECT_EQ(page->Control<QLineEdit>(1026)->text(), QStringLiteral("200,150,300,200 宽高[100,50]"));
    EXPECT_TRUE(QFile::exists(HandOffFolder() + "/catchRange.bmp"));
}

TEST_F(WindowFinderX11, F6CapturesOnlyWhileTheDictionaryPageIsShown)
{
    CMyImageAssistantDlg assistant(ImageAssistantHooks{});
    assistant.setWindowFlag(Qt::X11BypassWindowManagerHint);
    assistant.move(0, 0);
    assistant.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&assistant));
    CDictEditDlg* page = assistant.DictPage();
    auto* poll = page->findChild<QTimer*>("timer2");
    ASSERT_TRUE(poll);
    ScreenSource& screen = CurrentScreenSource();

    // The snapshot tabs are shown: F6 held for two looks does nothing.
    ASSERT_TRUE(XClient::Xdotool({"keydown", "F6"}));
    ASSERT_TRUE(WaitUntil([&] { return screen.IsKeyDown(Qt::Key_F6); }, kEventLimitMs));
    QSignalSpy looks(poll, &QTimer::timeout);
    ASSERT_TRUE(looks.wait(kEventLimitMs));
    ASSERT_TRUE(looks.wait(kEventLimitMs));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(assistant.isVisible());
    ASSERT_TRUE(XClient::Xdotool({"keyup", "F6"}));

    // On the dictionary page F6 hides the assistant and opens the cutter; held on, it opens no
    // second one. A right click cancels: the assistant comes back and nothing changed.
    assistant.ShowDictionaryPage();
    page->Control<QLineEdit>(1182)->setText("before");
    bool cancelled = false;
    const auto answer = OnNextModal([&](QDialog* d) {
        auto* cutter = qobject_cast<CMyCatchScreenDlg*>(d);
        ASSERT_TRUE(cutter);
        EXPECT_FALSE(assistant.isVisible());
        EXPECT_FALSE(screen.IsOnDisplay(&assistant));
        QSignalSpy more(poll, &QTimer::timeout);
        ASSERT_TRUE(more.wait(kEventLimitMs));
        ASSERT_TRUE(more.wait(kEventLimitMs));
        EXPECT_EQ(QApplication::activeModalWidget(), cutter);
        EXPECT_EQ(assistant.findChildren<CMyCatchScreenDlg*>().size(), 1);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(cutter));
        ASSERT_TRUE(XClient::Xdotool({"keyup", "F6"}));
        ASSERT_TRUE(XClient::MoveTo({400, 300}));
        ASSERT_TRUE(XClient::Xdotool({"click", "3"}));
        cancelled = WaitUntil([&] { return !cutter->isVisible(); }, kEventLimitMs);
    });
    ASSERT_TRUE(XClient::Xdotool({"keydown", "F6"}));
    ASSERT_TRUE(WaitUntil([&] { return cancelled && assistant.isVisible(); }, kEventLimitMs));
    EXPECT_EQ(page->Control<QLineEdit>(1182)->text(), "before");
    EXPECT_TRUE(page->SourceImage().isNull());
}
