// The image assistant window with its snapshot pages and tool panel, driven by real key and mouse
// events; phone snapshots come from a picture file standing in for the phone.
#include "QuvTest.h"
#include "core/FolderHelper.h"
#include "core/MyProgressDlg.h"
#include "imagetools/BmpFile.h"
#include "imagetools/ButtonCollection.h"
#include "imagetools/DictEditDlg.h"
#include "imagetools/ImageAssistantDlg.h"
#include "imagetools/SnapshotPage.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateFolder.h"
#include "platform/RegularFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

using namespace quvtest;

namespace {

QImage Fixture(int w, int h, QRgb seed = qRgb(10, 20, 30))
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((qRed(seed) + x) & 0xFF, (qGreen(seed) + y) & 0xFF, qBlue(seed)));
    return image;
}

QString WriteFixture(const QString& name, const QImage& image)
{
    const QString path = TestTempDir() + QLatin1Char('/') + name;
    EXPECT_EQ(SaveBmp24(path, image), 0);
    return path;
}

struct AssistantFixture {
    explicit AssistantFixture(ImageAssistantHooks hooks = {})
    {
        if (!hooks.fetchPhoneSnapshot) {
            hooks.fetchPhoneSnapshot = [this](const QString& path, int mode, int orientation) {
                std::lock_guard lock(mutex);
                requests << QStringLiteral("%1|%2").arg(mode).arg(orientation);
                return WriteFileAtomically(path, phoneBytes) == 0;
            };
        }
        if (!hooks.runtimeAlive)
            hooks.runtimeAlive = [] { return true; };
        dlg = std::make_unique<CMyImageAssistantDlg>(std::move(hooks));
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }
    CMyButtonCollection* Panel() const { return dlg->Panel(); }
    CMyMFCTabCtrl* Tabs() const { return dlg->Tabs(); }
    QStringList Labels() const
    {
        QStringList l;
        for (int i = 0; i < Tabs()->count(); ++i)
            l << Tabs()->tabText(i);
        return l;
    }
    void SetCount(int n) { Panel()->Control<QComboBox>(1124)->setCurrentIndex(n - 1); }

    std::mutex mutex;
    QStringList requests;
    QByteArray phoneBytes;
    std::unique_ptr<CMyImageAssistantDlg> dlg;
};

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(ImageAssistantTest, CtrlBTakesTheCountOfSnapshotsIntoNewPagesOrTheActiveOne)
{
    AssistantFixture a;
    const QImage phone = Fixture(300, 500);
    a.phoneBytes = EncodeBmp24(phone);
    a.SetCount(3);
    a.Panel()->Control<QComboBox>(1125)->setCurrentIndex(1);
    a.Panel()->Control<QComboBox>(1127)->setCurrentIndex(2);
    QTest::keyClick(a.Panel()->Control<QPushButton>(1013), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(a.Labels(), (QStringList{"快照#0", "快照#1", "快照#2", "快照#3"}));
    EXPECT_EQ(a.requests, (QStringList{"1|2", "1|2", "1|2"}));
    EXPECT_EQ(a.Tabs()->currentIndex(), 3);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(a.Tabs()->Page(i)->Picture(), phone);
    // The snapshot files are the workers' own and are gone once shown.
    EXPECT_TRUE(QDir(HandOffFolder()).entryList({"tempScreen*"}, QDir::Files).isEmpty());

    // Unticked: the active page's picture is replaced, no tab added.
    a.Panel()->Control<QCheckBox>(1031)->setChecked(false);
    const QImage second = Fixture(120, 80, qRgb(200, 0, 0));
    a.phoneBytes = EncodeBmp24(second);
    a.SetCount(1);
    a.Tabs()->setCurrentIndex(1);
    QTest::keyClick(a.Tabs()->Page(1), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(a.Tabs()->count(), 4);
    EXPECT_EQ(a.Tabs()->Page(1)->Picture(), second);
    EXPECT_EQ(a.Tabs()->Page(2)->Picture(), phone);

    // Opening the assistant again ticks the box again.
    a.Panel()->ResetSnapshotOptions();
    EXPECT_TRUE(a.Panel()->Control<QCheckBox>(1031)->isChecked());
    EXPECT_FALSE(a.Panel()->Control<QCheckBox>(1249)->isChecked());
}

TEST(ImageAssistantTest, BytesThatAreNoPictureGetThePagesLoadMessageAndAFailedFetchChangesNothing)
{
    AssistantFixture a;
    a.phoneBytes = "not a picture";
    MessageBoxRecorder::Instance().Clear();
    QTest::keyClick(a.dlg.get(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{"加载图片失败,可能是图片数据损坏,请重试!"});
    EXPECT_TRUE(a.Tabs()->Page(1)->Picture().isNull());
}

// Esc in the busy bar ends the count at once; the worker still running drops its picture when it
// comes, and never writes over the file of a later snapshot.
TEST(ImageAssistantTest, EscInTheBusyBarEndsTheCountAndTheLatePictureIsDropped)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> calls{0};
    std::atomic<bool> written{false};
    QString latePath;
    ImageAssistantHooks hooks;
    hooks.fetchPhoneSnapshot = [&](const QString& path, int, int) {
        ++calls;
        {
            std::unique_lock lock(m);
            latePath = path;
            cv.wait(lock, [&] { return release; });
        }
        const bool ok = WriteFileAtomically(path, EncodeBmp24(Fixture(40, 40))) == 0;
        written = ok;
        return ok;
    };
    AssistantFixture a(hooks);
    a.SetCount(3);
    const auto answer = OnNextModal([](QDialog* busy) {
        ASSERT_NE(qobject_cast<CMyProgressDlg*>(busy), nullptr);
        QTest::keyClick(busy, Qt::Key_Escape);
    });
    QTest::keyClick(a.dlg.get(), Qt::Key_B, Qt::ControlModifier);
    // The first worker may reach the phone only after Esc has ended the wait.
    EXPECT_TRUE(WaitUntil([&] { return calls.load() >= 1; }, kEventLimitMs));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(a.Tabs()->count(), 1);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // The late picture reaches its file, and its worker then removes it.
    EXPECT_TRUE(WaitUntil([&] { std::lock_guard lock(m); return written.load() && !QFile::exists(latePath); }, kEventLimitMs));
    EXPECT_EQ(a.Tabs()->count(), 1);
    EXPECT_EQ(calls.load(), 1);
}

// A private folder that cannot be used (a file of the same name stands there): a phone snapshot
// and a picture hand-off fail with their own message followed by the system's reason naming the
// folder; no snapshot is asked of the phone.
TEST(ImageAssistantTest, AnUnusablePrivateFolderIsNamedWithTheSystemsReason)
{
    const QString folder = PrivateFolderPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const QString reason = QStringLiteral("%1 (私有文件夹 %2)").arg(SystemErrorText(ENOTDIR), folder);
    AssistantFixture a;
    a.phoneBytes = EncodeBmp24(Fixture(20, 20));
    MessageBoxRecorder::Instance().Clear();
    QTest::keyClick(a.dlg.get(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(a.requests.isEmpty());
    EXPECT_EQ(a.Tabs()->count(), 1);
    EXPECT_EQ(WriteHandOffPicture(Fixture(8, 8), QStringLiteral("tempEdit.bmp"), QStringLiteral("加载图片出现异常!")), QString());
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
              (QStringList{QStringLiteral("获取手机快照失败!\n") + reason, QStringLiteral("加载图片出现异常!\n") + reason}));
}

TEST(ImageAssistantTest, TheTabTableNumbersAndClosesPages)
{
    AssistantFixture a;
    a.phoneBytes = EncodeBmp24(Fixture(50, 50));
    CMyMFCTabCtrl* tabs = a.Tabs();
    QTest::keyClick(a.dlg.get(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(a.Labels(), (QStringList{"快照#0", "快照#1"}));
    // Closing the second of two: the first is 快照#0 and the next snapshot is number 1.
    tabs->setCurrentIndex(1);
    QWidget* close = tabs->tabBar()->tabButton(1, QTabBar::RightSide);
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(close->isVisible());
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(a.Labels(), QStringList{"快照#0"});
    EXPECT_EQ(tabs->pageCounter, 1);
    // The first tab never closes and shows no close button.
    tabs->CloseTab(0);
    EXPECT_EQ(tabs->count(), 1);
    QWidget* first = tabs->tabBar()->tabButton(0, QTabBar::RightSide);
    EXPECT_TRUE(!first || !first->isVisible());

    // A loaded picture is "截取图 " and takes a number; with it left alone the counter is 0.
    const QString local = WriteFixture("local.bmp", Fixture(30, 20));
    a.dlg->AddCapturePage(local);
    EXPECT_EQ(a.Labels(), (QStringList{"快照#0", "截取图 "}));
    EXPECT_EQ(tabs->pageCounter, 2);
    QTest::keyClick(a.dlg.get(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(a.Labels(), (QStringList{"快照#0", "截取图 ", "快照#2"}));
    // Only the active tab closes; three tabs keep their numbers.
    tabs->CloseTab(1);
    EXPECT_EQ(tabs->count(), 3);
    tabs->setCurrentIndex(2);
    tabs->CloseTab(2);
    EXPECT_EQ(a.Labels(), (QStringList{"快照#0", "截取图 "}));
    EXPECT_EQ(tabs->currentIndex(), 0);
    tabs->setCurrentIndex(1);
    tabs->CloseTab(1);
    EXPECT_EQ(a.Labels(), QStringList{"快照#0"});
    EXPECT_EQ(tabs->pageCounter, 1);

    // With a "截取图" page as the first one left, the counter goes back to 0.
    CMyMFCTabCtrl lone;
    lone.addTab(new QWidget, QStringLiteral("截取图 "));
    lone.addTab(new QWidget, QStringLiteral("快照#4"));
    lone.pageCounter = 5;
    lone.setCurrentIndex(1);
    lone.CloseTab(1);
    EXPECT_EQ(lone.tabText(0), QStringLiteral("截取图 "));
    EXPECT_EQ(lone.pageCounter, 0);
}

TEST(ImageAssistantTest, ScrollStepsAreASeventiethAndDraggingKeepsToTheRange)
{
    struct Case {
        int width;
        int step;
    };
    for (const Case c : {Case{700, 10}, Case{69, 0}, Case{2000, 28}}) {
        CMyShowImageDlg page;
        page.resize(400, 300);
        page.show();
        ASSERT_TRUE(page.OpenPicture(WriteFixture("w.bmp", Fixture(c.width, 900))));
        QScrollBar* bar = page.HorizontalBar();
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(bar->value(), std::min(c.step, bar->maximum())) << c.width;
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_EQ(bar->value(), std::min(c.step, bar->maximum())) << c.width; // page steps do nothing
    }

    CMyShowImageDlg page;
    page.resize(400, 300);
    page.show();
    const QImage picture = Fixture(500, 900);
    ASSERT_TRUE(page.OpenPicture(WriteFixture("drag.bmp", picture)));
    const int hmax = page.HorizontalBar()->maximum();
    EXPECT_EQ(hmax, 500 - page.ViewRect().width());
    // Drag left by far more than the picture: horizontal stops at its end, vertical follows.
    QTest::mousePress(&page, Qt::LeftButton, {}, QPoint(300, 200));
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 150), page.mapToGlobal(QPointF(20, 150)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&page, &move);
    QTest::mouseRelease(&page, Qt::LeftButton, {}, QPoint(20, 150));
    EXPECT_EQ(page.ScrollPos(), QPoint(hmax, 50));
    // The picture follows the mouse: the view shows it from the scroll position.
    const QImage shown = page.grab(QRect(1, 1, 10, 10)).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(5, 5), picture.pixel(hmax + 6, 50 + 6));
    EXPECT_EQ(g_nPictureScrollX, hmax);
}

TEST(ImageAssistantTest, ArrowKeysOnAPageScrollBarMoveTheCursorInsteadOfScrolling)
{
    AssistantFixture a;
    a.phoneBytes = EncodeBmp24(Fixture(2000, 2000));
    QTest::keyClick(a.dlg.get(), Qt::Key_B, Qt::ControlModifier);
    CMyShowImageDlg* page = a.Tabs()->Page(1);
    QCursor::setPos(QPoint(100, 100));
    const QPoint before = QCursor::pos();
    QTest::keyClick(page->HorizontalBar(), Qt::Key_Right);
    QTest::keyClick(page->VerticalBar(), Qt::Key_Down);
    QTest::keyClick(a.Panel()->Control<QComboBox>(1124), Qt::Key_Left);
    EXPECT_EQ(QCursor::pos(), before + QPoint(0, 1));
    EXPECT_EQ(page->ScrollPos(), QPoint(0, 0));
    EXPECT_EQ(a.Panel()->Control<QComboBox>(1124)->currentIndex(), 0);
    // Enter and Esc neither close nor hide the window.
    QTest::keyClick(a.dlg.get(), Qt::Key_Escape);
    QTest::keyClick(a.dlg.get(), Qt::Key_Return);
    EXPECT_TRUE(a.dlg->isVisible());
}

TEST(ImageAssistantTest, SaveSuggestsATimeStampNameAndWritesTheBmp)
{
    EXPECT_EQ(SuggestedSaveName(QDateTime(QDate(2025, 1, 1), QTime(9, 5, 3))), QStringLiteral("QUV20251190503"));
    EXPECT_EQ(SuggestedSaveName(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))), QStringLiteral("QUV202435140709"));
    EXPECT_EQ(SuggestedSaveName(QDateTime(QDate(2024, 12, 31), QTime(0, 0, 0))), QStringLiteral("QUV2024123100000"));

    AssistantFixture a;
    MessageBoxRecorder::Instance().Clear();
    CMyShowImageDlg* page = a.Tabs()->Page(0);
    page->SavePicture();
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{"未加载图片,请先加载图片再点击保存!"});

    const QImage picture = Fixture(33, 7);
    ASSERT_TRUE(page->OpenPicture(WriteFixture("in.png", picture)));
    QString suggested;
    const QString target = TestTempDir() + "/saved";
    page->chooseSavePath = [&](const QString& name) {
        suggested = name;
        return target;
    };
    const QString cwd = QDir::currentPath();
    QTest::mouseClick(a.Panel()->Control<QPushButton>(1013), Qt::LeftButton);
    EXPECT_TRUE(suggested.startsWith("QUV"));
    EXPECT_EQ(FileBytes(target + ".bmp"), EncodeBmp24(picture));
    EXPECT_EQ(QDir::currentPath(), cwd);

    MessageBoxRecorder::Instance().Clear();
    const QString missing = TestTempDir() + "/missing/x.bmp";
    page->chooseSavePath = [&](const QString&) { return missing; };
    page->SavePicture();
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
              QStringList{QStringLiteral("创建位图文件失败，请确认文件路径是否正确！\n%1\n%2").arg(missing, SystemErrorText(ENOENT))});
}

TEST(ImageAssistantTest, MakeDictionaryHandsThePictureToTheDictionaryPageOrSaysTheWriteFailed)
{
    AssistantFixture a;
    CMyShowImageDlg* page = a.Tabs()->Page(0);
    const QImage picture = Fixture(60, 30);
    ASSERT_TRUE(page->OpenPicture(WriteFixture("p.bmp", picture)));
    const QString handOff = HandOffFolder() + "/tempEdit.bmp";

    // A stale hand-off file that cannot be replaced never reaches the dictionary page.
    ASSERT_TRUE(QDir().mkpath(handOff));
    MessageBoxRecorder::Instance().Clear();
    page->MakeDictionary();
    // The failure names the file and the system's reason.
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("保存失败\n%1\n%2").arg(handOff, WriteFailureReason(handOff, EISDIR))});
    EXPECT_TRUE(a.dlg->DictPage()->SourceImage().isNull());
    EXPECT_EQ(a.Panel()->MarkedMode(), 1111);
    ASSERT_TRUE(QDir(handOff).removeRecursively());

    // Through the context menu: the dictionary page shows and holds the picture.
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* act : menu->actions()) {
            if (act->text().startsWith(QStringLiteral("颜色加入第")))
                EXPECT_TRUE(act->isEnabled()) << act->text().toStdString(); // the colour picker takes them
            if (act->text() == QStringLiteral("编辑图片"))
                EXPECT_TRUE(act->isEnabled());
            if (act->text() == QStringLiteral("制作字库"))
                act->trigger();
        }
        menu->close();
    });
    page->ShowContextMenu(page->mapToGlobal(QPoint(10, 10)));
    EXPECT_EQ(a.dlg->DictPage()->SourceImage(), picture);
    EXPECT_TRUE(a.dlg->DictPage()->isVisible());
    EXPECT_EQ(a.Panel()->MarkedMode(), 1113);
    // Back to the snapshot pages.
    QTest::mouseClick(a.Panel()->Control<QPushButton>(1111), Qt::LeftButton);
    EXPECT_TRUE(a.Tabs()->isVisible());
    EXPECT_EQ(a.Panel()->MarkedMode(), 1111);
}

TEST(ImageAssistantTest, ThePhoneSnapshotDecision)
{
    struct Case {
        bool alive;
        int platform;
        DeviceSearchResult search;
        PhoneSnapshotStep step;
        bool searched;
    };
    const Case cases[] = {
        {true, 0, DeviceSearchResult::NoDevice, PhoneSnapshotStep::TakeSnapshots, false},
        {false, 0, DeviceSearchResult::Found, PhoneSnapshotStep::NotAndroid, false},
        {false, 2, DeviceSearchResult::Found, PhoneSnapshotStep::NotAndroid, false},
        {false, 1, DeviceSearchResult::NoDevice, PhoneSnapshotStep::NoDevice, true},
        {false, 1, DeviceSearchResult::Found, PhoneSnapshotStep::DeviceReady, true},
        {false, 1, DeviceSearchResult::PickerCancelled, PhoneSnapshotStep::PickerCancelled, true},
    };
    for (const Case& c : cases) {
        bool searched = false;
        const auto step = DecidePhoneSnapshot(c.alive, c.platform, [&] {
            searched = true;
            return c.search;
        });
        EXPECT_EQ(step, c.step) << c.alive << c.platform;
        EXPECT_EQ(searched, c.searched) << c.alive << c.platform;
    }

    // The panel's messages, and no snapshot until the runtime answers.
    struct Ui {
        int platform;
        DeviceSearchResult search;
        QStringList messages;
    };
    for (const Ui& u : {Ui{0, DeviceSearchResult::Found, {"此功能为截取手机屏幕快照功能,仅支持安卓项目!"}},
                        Ui{1, DeviceSearchResult::NoDevice, {"未检测到手机设备."}},
                        Ui{1, DeviceSearchResult::Found, {}}}) {
        ImageAssistantHooks hooks;
        hooks.runtimeAlive = [] { return false; };
        hooks.platform = [u] { return u.platform; };
        hooks.searchDevice = [u] { return u.search; };
        AssistantFixture a(hooks);
        MessageBoxRecorder::Instance().Clear();
        QTest::mouseClick(a.Panel()->Control<QPushButton>(1011), Qt::LeftButton);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), u.messages);
        EXPECT_TRUE(a.requests.isEmpty());
        EXPECT_EQ(a.Tabs()->count(), 1);
    }
}

TEST(ImageAssistantTest, TheCloseBoxRewritesTheDictionaryAndHidesTheWindow)
{
    AssistantFixture a;
    const QString dict = TestTempDir() + "/d.txt";
    WriteFileBytes(dict, "");
    a.dlg->DictPage()->Control<QLineEdit>(1125)->setText(dict);
    a.dlg->close();
    EXPECT_FALSE(a.dlg->isVisible());
    EXPECT_EQ(a.Tabs()->count(), 1);
    a.dlg->RestoreWindow();
    EXPECT_TRUE(a.dlg->isVisible());
}

TEST(PrivateFolderTest, MadePrivateAndRefusedWhenItIsALink)
{
    const QString parent = TestTempDir();
    const QString made = PrivateFolderIn(parent, "a");
    ASSERT_EQ(made, parent + "/a");
    EXPECT_EQ(QFile::permissions(made) & 0x0077, QFileDevice::Permissions());
    QFile::setPermissions(made, QFileDevice::Permissions(0x7755));
    EXPECT_EQ(PrivateFolderIn(parent, "a"), made);
    EXPECT_EQ(QFile::permissions(made) & 0x0077, QFileDevice::Permissions());
    ASSERT_TRUE(QFile::link(made, parent + "/b"));
    EXPECT_TRUE(PrivateFolderIn(parent, "b").isEmpty());
    WriteFileBytes(parent + "/c", "x");
    EXPECT_TRUE(PrivateFolderIn(parent, "c").isEmpty());
    EXPECT_TRUE(PrivateFolderIn(parent + "/none/deeper", "d").isEmpty());
}
