// The image tools in the running main window, wired as the program wires itself, with its device
// poll running: a simulated phone reached through the real debug bridge and the simulated web
// services. The poll finds the phone's runtime, the dictionary page hosted by the image assistant
// recognises on the phone; 图色助手 logs in, picks the phone, Ctrl+B brings its screen into a
// snapshot page, Ctrl+1 picks a colour from it, 制作字库 hands it to the dictionary page; the close
// box hides the window.
#include "../maker/GlyphArt.h"
#include "ModalDriver.h"
#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "SimPhone.h"
#include "WiredFrameFixture.h"
#include "WindowManagerState.h"
#include "core/CommandIds.h"
#include "core/FolderHelper.h"
#include "core/MessageBox.h"
#include "core/RibbonBar.h"
#include "device/AdbRunner.h"
#include "device/DeviceGlobals.h"
#include "device/MyDevicesListDlg.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/FindDialog.h"
#include "editor/ScintillaWnd.h"
#include "imagetools/ButtonCollection.h"
#include "imagetools/BmpFile.h"
#include "imagetools/CatchScreenDlg.h"
#include "imagetools/DictEditDlg.h"
#include "imagetools/EditImageDlg.h"
#include "imagetools/ImageAssistantDlg.h"
#include "imagetools/ImageToolsWiring.h"
#include "imagetools/PickColorDlg.h"
#include "imagetools/ScreenSource.h"
#include "imagetools/ScreenSpyDlg.h"
#include "imagetools/SnapshotPage.h"
#include "online/DlgUserLogin.h"
#include "online/LoginToken.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

using namespace quvtest;
using glyphart::Art;
using glyphart::Stamp;

namespace {

constexpr int kWaitMs = kWorkLimitMs;

QImage Rgb32(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

const QRgb kInk = qRgb(0xFF, 0x80, 0x00);

// The phone's screen: 口 and 十 in the ink at (30, 40) and (40, 40), a mark of another colour.
QImage GlyphScreen()
{
    QImage screen(320, 200, QImage::Format_RGB32);
    screen.fill(qRgb(0x20, 0x20, 0x40));
    Stamp(screen, Art({"#####", "#...#", "#...#", "#...#", "#####"}), 30, 40, kInk);
    Stamp(screen, Art({"..#..", "..#..", "#####", "..#..", "..#.."}), 40, 40, kInk);
    Stamp(screen, Art({"#.#", ".#.", "#.#"}), 200, 41, qRgb(0x00, 0xFF, 0x00));
    return screen;
}

// Types a colour into the dictionary page's first colour row, with no offset.
void SetFirstColourRow(CDictEditDlg* dict, const QString& colour)
{
    QLineEdit* edit = dict->Control<QLineEdit>(1127);
    edit->selectAll();
    QTest::keyClicks(edit, colour);
    QLineEdit* offset = dict->Control<QLineEdit>(1137);
    offset->selectAll();
    QTest::keyClicks(offset, QStringLiteral("000000"));
}

class ImageToolsEndToEnd : public WiredFrameTest {
protected:
    void SetUp() override
    {
        QUV_SKIP_WITHOUT_TOOL("adb");
        runDevicePoll = true;
        WiredFrameTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        web_ = onlinetest::StartSim();
        ASSERT_TRUE(web_);
        web_->AddAccount("author", "pw-1", "tok-0123456789abcdefghijkl");
        // The server's debug runtime is older than the phone's: no update is offered.
        web_->SetVersion("5", {"1.0.0", "", "dQuvApp.apk", ""});
        SetLoginToken(QString());
        bridge_ = devicetest::StartPrivateBridge();
        ASSERT_TRUE(bridge_);
        g_bDeviceAppAlive = false;
        ASSERT_TRUE(frame->Services().openProject(WriteDemoProject("count = 1\r\n")));
        hooks.createToolWindows();
        assistant_ = ImageAssistant();
        ASSERT_NE(assistant_, nullptr);
    }
    void TearDown() override
    {
        StopDevicePoll();
        if (hooks.destroyToolWindows)
            hooks.destroyToolWindows();
        frame.reset();
        phone_.reset();
        bridge_.reset();
        g_bDeviceAppAlive = false;
    }

    // Starts the simulated phone and plugs it in: the bridge sees it.
    void PlugInPhone(const QStringList& options)
    {
        phone_ = std::make_unique<devicetest::SimPhone>(options);
        ASSERT_TRUE(phone_->Ready());
        const QString out = bridge_->Run({QStringLiteral("connect"), phone_->Serial()});
        ASSERT_TRUE(out.contains(QStringLiteral("connected to"))) << out.toStdString();
    }

    // A phone whose runtime runs and whose screen is the picture, picked through 图色助手.
    void OpenAssistantOnPhoneShowing(const QImage& screen)
    {
        const QString screenFile = TestTempDir() + QStringLiteral("/screen.png");
        ASSERT_TRUE(screen.save(screenFile));
        PlugInPhone({QStringLiteral("--runtime-running"), QStringLiteral("--package"), QStringLiteral("com.quv.app=2.1.0"),
                     QStringLiteral("--screen"), screenFile});
        OpenAssistant(true);
    }

    // 图色助手 on a phone showing `screen`, the assistant made the active window, and one snapshot
    // of the screen in a new page; null when that failed.
    CMyShowImageDlg* ActiveSnapshotOf(const QImage& screen)
    {
        OpenAssistantOnPhoneShowing(screen);
        if (HasFatalFailure())
            return nullptr;
        assistant_->activateWindow();
        if (!QTest::qWaitForWindowActive(assistant_)) {
            ADD_FAILURE() << "the assistant did not become the active window";
            return nullptr;
        }
        CMyShowImageDlg* page = TakeSnapshot();
        if (page)
            EXPECT_EQ(Rgb32(page->Picture()), screen);
        return page;
    }

    // Ctrl+A over the page: a drag over `cut` (picture pixels) in the range selector, then the
    // item of its menu.
    void SelectRangeAndChoose(CMyShowImageDlg* page, const QRect& cut, const QString& item)
    {
        // The selector covers the screen: its points are the screen's.
        const QPoint from = page->mapToGlobal(cut.topLeft());
        const QPoint to = page->mapToGlobal(cut.topLeft() + QPoint(cut.width(), cut.height()));
        bool ran = false;
        const auto answer = OnNextModal([&](QDialog* d) {
            auto* spy = qobject_cast<CScreenSpyDlg*>(d);
            ASSERT_NE(spy, nullptr);
            ran = true;
            QTest::mousePress(spy, Qt::LeftButton, {}, from);
            QTest::mouseMove(spy, to);
            QTest::mouseRelease(spy, Qt::LeftButton, {}, to);
            EXPECT_EQ(spy->RangeText(), QStringLiteral("%1,%2,%3,%4 宽高[%5,%6]")
                                            .arg(cut.left()).arg(cut.top()).arg(cut.left() + cut.width())
                                            .arg(cut.top() + cut.height()).arg(cut.width()).arg(cut.height()));
            QTimer::singleShot(0, [item] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr);
                for (QAction* act : menu->actions())
                    if (act->text() == item) {
                        EXPECT_TRUE(act->isEnabled()) << item.toStdString();
                        act->trigger();
                    }
                menu->close();
            });
            QTest::mousePress(spy, Qt::RightButton, {}, (from + to) / 2);
            EXPECT_FALSE(spy->isVisible());
        });
        QTest::keyClick(page, Qt::Key_A, Qt::ControlModifier);
        EXPECT_TRUE(ran);
    }

    // A snapshot of the phone's screen `screen` in a new page, and 编辑图片 from the range
    // selector's menu over `cut` on it: the bitmap editor, shown with the cut-out; null when that failed.
    CEditImageDlg* EditorOnCutOfSnapshot(const QImage& screen, const QRect& cut)
    {
        CMyShowImageDlg* page = ActiveSnapshotOf(screen);
        if (!page) {
            ADD_FAILURE() << "no snapshot";
            return nullptr;
        }
        SelectRangeAndChoose(page, cut, QStringLiteral("编辑图片"));
        CEditImageDlg* editor = assistant_->Editor();
        if (!WaitUntil([&] { return editor->isVisible(); }, kWaitMs) || Rgb32(editor->Picture()) != screen.copy(cut)) {
            ADD_FAILURE() << "the editor does not show the cut-out";
            return nullptr;
        }
        return editor;
    }

    // Ctrl+B in the assistant with mode and orientation as given: the new page.
    CMyShowImageDlg* TakeSnapshot()
    {
        const int before = assistant_->Tabs()->count();
        QTest::keyClick(assistant_, Qt::Key_B, Qt::ControlModifier);
        EXPECT_EQ(assistant_->Tabs()->count(), before + 1);
        return assistant_->Tabs()->count() > before ? assistant_->Tabs()->Page(before) : nullptr;
    }

    // 图色助手 from the ribbon: the login dialog, then (when no runtime answers) the device picker,
    // each answered as the author would.
    void OpenAssistant(bool expectPicker)
    {
        ASSERT_TRUE(frame->IsCommandEnabled(ID_ASSISTANT));
        ModalDriver driver;
        driver.On<CDlgUserLogin>([](CDlgUserLogin* dlg) {
            QTest::keyClicks(dlg->AccountEdit(), QStringLiteral("author"));
            QTest::keyClicks(dlg->PasswordEdit(), QStringLiteral("pw-1"));
            QTest::keyClick(dlg->PasswordEdit(), Qt::Key_Return);
        });
        driver.On<CMyDevicesListDlg>([this](CMyDevicesListDlg* dlg) {
            QTreeWidget* list = dlg->List();
            ASSERT_EQ(list->topLevelItemCount(), 1);
            ASSERT_EQ(list->topLevelItem(0)->text(1), phone_->Serial());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
            QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("1072")), Qt::LeftButton);
        });
        frame->UpdateCommandUi();
        QToolButton* button = frame->Ribbon()->ElementButton(ID_ASSISTANT);
        ASSERT_TRUE(button && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        const QStringList expected = expectPicker ? QStringList{"CDlgUserLogin", "CMyDevicesListDlg"}
                                                  : QStringList{"CDlgUserLogin"};
        EXPECT_EQ(driver.Seen(), expected);
        EXPECT_TRUE(IsLoggedIn());
        ASSERT_TRUE(assistant_->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(assistant_));
    }

    // 图色助手 with no phone plugged in (so no device picker), the assistant the active window.
    void OpenActiveAssistant()
    {
        OpenAssistant(false);
        if (HasFatalFailure())
            return;
        assistant_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(assistant_));
    }

    // 打开 in the main window, clicked through the X server where the assistant leaves it uncovered.
    void ClickOpenThroughServer()
    {
        frame->UpdateCommandUi();
        QToolButton* open = frame->Ribbon()->ElementButton(ID_FILE_OPEN);
        ASSERT_TRUE(open && open->isVisible() && open->isEnabled());
        const QPoint at = open->mapToGlobal(open->rect().center());
        ASSERT_FALSE(assistant_->isVisible() && wmtest::Desktop(assistant_) == wmtest::Desktop(frame.get())
                     && assistant_->frameGeometry().contains(at))
            << "the assistant covers 打开";
        ASSERT_TRUE(wmtest::ClickThroughServer(open, open->rect().center()));
    }

    // 打开 in the main window with the assistant up, as the author clicks it; `act` runs with the
    // file dialog up (defined with the tests that use it).
    void WithTheFileDialogUp(const std::function<void(QFileDialog*)>& act);

    // 制作字库 in the active assistant: the shown dictionary page, null when that failed.
    CDictEditDlg* ShowDictionaryPage()
    {
        OpenActiveAssistant();
        if (HasFatalFailure())
            return nullptr;
        Click(assistant_->Panel()->Control(1113));
        CDictEditDlg* dict = assistant_->DictPage();
        EXPECT_TRUE(dict->isVisible());
        return dict->isVisible() ? dict : nullptr;
    }

    // 制作字库 in the active assistant, its dictionary file holding `bytes`, read by 编辑字库.
    CDictEditDlg* DictionaryPageHolding(const std::string& bytes)
    {
        CDictEditDlg* dict = ShowDictionaryPage();
        if (!dict)
            return nullptr;
        WriteFileBytes(dict->Control<QLineEdit>(1125)->text(), bytes);
        Click(dict->Control(1169));
        return dict;
    }

    // 制作字库 in the active assistant, the page holding the glyph screen's picture (handed over as
    // the snapshot pages and the bitmap editor hand theirs) and reading the ink colour.
    CDictEditDlg* DictionaryPageWithGlyphs()
    {
        CDictEditDlg* dict = ShowDictionaryPage();
        if (!dict)
            return nullptr;
        const QString picture = TestTempDir() + QStringLiteral("/glyphs.bmp");
        EXPECT_EQ(SaveBmp24(picture, GlyphScreen()), 0);
        dict->LoadImageFile(picture);
        SetFirstColourRow(dict, QStringLiteral("FF8000"));
        return dict;
    }

    // A click as the author makes it, through the window as the display delivers it (to the
    // control under the point): buttons and fields in the middle, check boxes and radio buttons on
    // their indicator.
    static void Click(QWidget* w)
    {
        ASSERT_TRUE(w);
        const bool indicator = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
        ClickAt(w, QPoint(indicator ? 6 : w->width() / 2, w->height() / 2));
    }
    static void ClickAt(QWidget* w, const QPoint& pos)
    {
        // Where a page scrolls (the screen is smaller than the page), the point is scrolled into view.
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(p);
            if (area && area->widget() && area->widget()->isAncestorOf(w)) {
                const QPoint at = w->mapTo(area->widget(), pos);
                area->ensureVisible(at.x(), at.y());
            }
        }
        QWidget* window = w->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, w->mapTo(window, pos));
    }
    static void ClickItem(QListWidget* list, int row)
    {
        ClickAt(list->viewport(), list->visualItemRect(list->item(row)).center());
    }
    static QList<int> SelectedRows(QListWidget* list)
    {
        QList<int> rows;
        for (const QModelIndex& i : list->selectionModel()->selectedRows())
            rows << i.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    static QStringList Items(QListWidget* list)
    {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        return items;
    }

    // A key pressed and released in the assistant's window: it reaches whatever has the focus there.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(assistant_->windowHandle(), key, modifiers);
    }
    void Type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(assistant_->windowHandle(), *c);
    }

    std::unique_ptr<websim::WebSim> web_;
    std::unique_ptr<devicetest::PrivateBridgeServer> bridge_;
    std::unique_ptr<devicetest::SimPhone> phone_;
    CMyImageAssistantDlg* assistant_ = nullptr;
};

} // namespace

// The phone was connected before and its ports are forwarded, but its runtime is not running: the
// frame's poll says no device. Once the runtime runs on the phone, the poll alone finds it: the
// runtime counts as alive and the titles name the phone. The dictionary page that the assistant
// hosts then recognises on the phone in Android mode, which receives the dictionary file's bytes.
TEST_F(ImageToolsEndToEnd, ThePollFindsThePhoneAndTheDictionaryPageRecognisesOnIt)
{
    PlugInPhone({QStringLiteral("--package"), QStringLiteral("com.quv.app=2.1.0")});
    SetCurrentDevice(phone_->Serial());
    ASSERT_TRUE(ForwardAppPorts());
    EXPECT_FALSE(g_bDeviceAppAlive);
    EXPECT_TRUE(WaitUntil([&] { return frame->windowTitle().endsWith(QStringLiteral("未连接设备")); }, kWaitMs))
        << frame->windowTitle().toStdString();

    const QString start = bridge_->Run({QStringLiteral("-s"), phone_->Serial(), QStringLiteral("shell"), QStringLiteral("am"),
                                        QStringLiteral("start"), QStringLiteral("-n"),
                                        QStringLiteral("com.quv.app/ui.activity.SplashActivity")});
    ASSERT_TRUE(phone_->WaitForJournal(QStringLiteral("runtime started"))) << start.toStdString();
    EXPECT_TRUE(WaitUntil([&] { return g_bDeviceAppAlive && frame->windowTitle().contains(phone_->Serial()); }, kWaitMs))
        << frame->windowTitle().toStdString();
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("runtime heartbeat heart")));
    EXPECT_EQ(assistant_->windowTitle(), QStringLiteral("图色助手 - 已连接设备"));

    // The runtime answers, so 图色助手 needs no device picker.
    OpenAssistant(false);
    if (HasFatalFailure())
        return;
    QTest::mouseClick(assistant_->Panel()->Control<QPushButton>(1113), Qt::LeftButton);
    CDictEditDlg* page = assistant_->DictPage();
    ASSERT_TRUE(page->isVisible());

    // The default screen's 口 and 十, named, in the page's dictionary file.
    const QString dictPath = page->Control<QLineEdit>(1125)->text();
    ASSERT_EQ(dictPath, g_strAppDir + QStringLiteral("/quvconfig.txt"));
    const std::string dict = "\xEF\xBB\xBF" "FF060C18307F8$\xE5\x8F\xA3$0.0.24$7\r\n" "102047F102040$\xE5\x8D\x81$0.0.13$7\r\n";
    WriteFileBytes(dictPath, dict);
    QTest::mouseClick(page->Control(1169), Qt::LeftButton); // 编辑字库 reads it
    ASSERT_EQ(page->Dictionary().size(), 2u);
    QTest::mouseClick(page->Control(1189), Qt::LeftButton, {}, QPoint(4, page->Control(1189)->height() / 2)); // 安卓
    ASSERT_TRUE(page->Control<QRadioButton>(1189)->isChecked());
    QLineEdit* colour = page->Control<QLineEdit>(1127);
    colour->selectAll();
    QTest::keyClicks(colour, QStringLiteral("FFFFFF"));

    auto* result = page->Control<QPlainTextEdit>(1174);
    QTest::mouseClick(page->Control(1172), Qt::LeftButton);
    EXPECT_EQ(result->toPlainText(), QStringLiteral("(安卓平台下识字结果):\n口十\n十口"));
    QLineEdit* find = page->Control<QLineEdit>(1176);
    find->setFocus();
    // Characters outside ASCII arrive as one input text, as an input method gives them.
    QTest::sendKeyEvent(QTest::Click, find, Qt::Key_unknown, QStringLiteral("十口"), Qt::NoModifier);
    QTest::mouseClick(page->Control(1173), Qt::LeftButton);
    EXPECT_EQ(result->toPlainText(), QStringLiteral("(安卓平台下找字结果):\n40,200"));
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join('|').toStdString();

    const QByteArray bytes = QByteArray::fromStdString(ReadFileBytes(dictPath));
    const QString sent = QStringLiteral("dictionary %1 %2").arg(bytes.size()).arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("runtime command ocr ") + sent));
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("runtime command findstr ") + sent));
}

// 图色助手 with nothing answering yet: log in, pick the phone; Ctrl+B brings the phone's screen into
// a new snapshot page with the chosen mode and orientation; Ctrl+1 picks the ink's colour from the
// page; 制作字库 from the page's menu hands it to the dictionary page, which binarises it with that
// colour; the close box hides the window and writes the dictionary back in its own form.
TEST_F(ImageToolsEndToEnd, SnapshotFromThePhoneToTheDictionaryPage)
{
    const QImage screen = GlyphScreen();
    OpenAssistantOnPhoneShowing(screen);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(GetCurrentDevice(), phone_->Serial());
    // A heartbeat of the poll that was under way while the picker moved the forwards may have
    // failed; the next one finds the runtime.
    EXPECT_TRUE(WaitUntil([] { return g_bDeviceAppAlive.load(); }, kWaitMs));
    EXPECT_TRUE(WaitUntil([&] { return assistant_->windowTitle() == QStringLiteral("图色助手 - 已连接设备"); }, kWaitMs))
        << assistant_->windowTitle().toStdString();

    CMyButtonCollection* panel = assistant_->Panel();
    panel->Control<QComboBox>(1125)->setCurrentIndex(1);
    panel->Control<QComboBox>(1127)->setCurrentIndex(2);
    CMyShowImageDlg* page = TakeSnapshot();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(assistant_->Tabs()->tabText(1), QStringLiteral("快照#1"));
    EXPECT_EQ(Rgb32(page->Picture()), screen);
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("runtime command screen text 1|2")));
    EXPECT_TRUE(QDir(HandOffFolder()).entryList({QStringLiteral("tempScreen*")}, QDir::Files).isEmpty());
    // What the page shows is the picture from its top-left corner.
    const QImage shown = Rgb32(page->grab(QRect(30, 40, 10, 5)).toImage());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(shown.pixel(x, y), screen.pixel(30 + x, 40 + y)) << x << "," << y;

    // The colour picker beside the pages: with the mouse on the ink, Ctrl+1 stores the point and
    // its colour in row 1 and ticks it.
    CMyPickColorDlg* picker = assistant_->Picker();
    ASSERT_NE(picker, nullptr);
    const QPoint onInk(32, 40); // the top edge of 口
    QTest::mouseMove(page, onInk);
    ASSERT_TRUE(WaitUntil([&] { return picker->CurrentPoint() == onInk + page->ScrollPos(); }, kWaitMs));
    QTest::keyClick(page, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(picker->Control<QLineEdit>(1028)->text(), QStringLiteral("32,40"));
    const QString picked = picker->Control<QLineEdit>(1029)->text();
    EXPECT_EQ(picked, QStringLiteral("FF8000"));
    EXPECT_TRUE(picker->Control<QCheckBox>(1030)->isChecked());

    // The dictionary page's first colour row takes the picked ink.
    CDictEditDlg* dict = assistant_->DictPage();
    SetFirstColourRow(dict, picked);

    // 制作字库 from the menu of a right click on the page.
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* act : menu->actions())
            if (act->text() == QStringLiteral("制作字库"))
                act->trigger();
        menu->close();
    });
    // Through the window, as the display delivers it: the window turns the click into the menu.
    QTest::mouseClick(assistant_->windowHandle(), Qt::RightButton, {}, page->mapTo(assistant_, QPoint(60, 60)));
    ASSERT_TRUE(WaitUntil([&] { return dict->isVisible(); }, kWaitMs));
    ASSERT_TRUE(dict->isVisible());
    EXPECT_EQ(Rgb32(dict->SourceImage()), screen);
    const QImage binarised = dict->BinarisedImage();
    ASSERT_FALSE(binarised.isNull());
    int white = 0;
    for (int y = 0; y < binarised.height(); ++y)
        for (int x = 0; x < binarised.width(); ++x)
            if ((binarised.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) {
                ++white;
                EXPECT_EQ(screen.pixel(x, y), kInk) << x << "," << y;
            }
    EXPECT_EQ(white, 16 + 9); // 口 and 十; the green mark is another colour
    QTest::mouseClick(dict->Control(1167), Qt::LeftButton);
    EXPECT_EQ(dict->Extraction().size(), 2u);

    // An Android dictionary with bare line feeds and an empty line; the close box reads it and
    // writes it back in its own form, and only hides the window.
    QTest::mouseClick(dict->Control(1189), Qt::LeftButton, {}, QPoint(4, dict->Control(1189)->height() / 2)); // 安卓
    const QString dictPath = dict->Control<QLineEdit>(1125)->text();
    WriteFileBytes(dictPath, "\xEF\xBB\xBF" "FF060C18307F8$\xE5\x8F\xA3$0.0.24$7\n\n" "102047F102040$\xE5\x8D\x81$0.0.13$7\n");
    assistant_->close();
    EXPECT_FALSE(assistant_->isVisible());
    EXPECT_EQ(ImageAssistant(), assistant_);
    EXPECT_EQ(ReadFileBytes(dictPath),
              "\xEF\xBB\xBF" "FF060C18307F8$\xE5\x8F\xA3$0.0.24$7\r\n" "102047F102040$\xE5\x8D\x81$0.0.13$7\r\n");
    EXPECT_EQ(dict->Dictionary().size(), 2u);
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join('|').toStdString();

    // 图色助手 again shows the same window with its pages.
    frame->OnCommand(ID_ASSISTANT);
    EXPECT_TRUE(assistant_->isVisible());
    EXPECT_EQ(assistant_->Tabs()->count(), 2);
}

// The range selector on a phone snapshot: Ctrl+A freezes the screen over the page, a drag selects
// the glyphs in the picture's pixels, and 制作字库 from its menu hands the cut-out to the
// dictionary page, which extracts the glyphs in it.
TEST_F(ImageToolsEndToEnd, RangeOfAPhoneSnapshotToTheDictionaryPage)
{
    const QImage screen = GlyphScreen();
    CMyShowImageDlg* page = ActiveSnapshotOf(screen);
    ASSERT_NE(page, nullptr);

    const QRect cut(25, 35, 30, 15); // 口 and 十 with a margin, in the picture's pixels
    SelectRangeAndChoose(page, cut, QStringLiteral("制作字库"));
    EXPECT_EQ(assistant_->Picker()->Control<QLineEdit>(1026)->text(), QStringLiteral("25,35,55,50 宽高[30,15]"));

    CDictEditDlg* dict = assistant_->DictPage();
    ASSERT_TRUE(WaitUntil([&] { return dict->isVisible(); }, kWaitMs));
    // The frozen screen shows the assistant above the main window, as the window system does.
    EXPECT_EQ(Rgb32(dict->SourceImage()), screen.copy(cut));
    SetFirstColourRow(dict, QStringLiteral("FF8000"));
    QTest::mouseClick(dict->Control(1167), Qt::LeftButton);
    ASSERT_EQ(dict->Extraction().size(), 2u);
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join('|').toStdString();
}

// The bitmap editor between the range selector and the dictionary page: 编辑图片 from the
// selector's menu opens the cut-out in the editor, the wand takes the ink, the bucket paints it
// white, the picture saves as BMP, and 制作成字库 gives the dictionary page the edited picture,
// whose glyphs it extracts in the new colour and no longer in the old one.
TEST_F(ImageToolsEndToEnd, RangeOfAPhoneSnapshotEditedForTheDictionaryPage)
{
    const QImage screen = GlyphScreen();
    const QRect cut(25, 35, 30, 15);
    CEditImageDlg* editor = EditorOnCutOfSnapshot(screen, cut);
    ASSERT_NE(editor, nullptr);
    CMyButtonCollection* panel = assistant_->Panel();
    EXPECT_EQ(panel->MarkedMode(), 1112);

    // A click on the view over picture pixel (x, y) at the editor's zoom and scroll.
    QWidget* view = editor->View();
    const auto click = [&](int x, int y) {
        const int f = editor->ZoomFactor();
        const QPoint at(x * f + f / 2 - editor->HorizontalBar()->value(), y * f + f / 2 - editor->VerticalBar()->value());
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, QPointF(at), view->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(view, &e);
        }
    };
    const auto typeInto = [&](int id, const QString& text) {
        auto* edit = editor->Control<QLineEdit>(id);
        edit->clear();
        QTest::keyClicks(edit, text);
    };
    QTest::mouseClick(panel->Control<QPushButton>(1122), Qt::LeftButton); // 放大
    ASSERT_EQ(editor->ZoomFactor(), 2);
    typeInto(1190, QStringLiteral("0"));      // the wand's tolerance
    typeInto(1182, QStringLiteral("ffffff")); // the fill colour
    QTest::mouseClick(panel->Control<QPushButton>(1118), Qt::LeftButton); // 魔法棒
    click(5, 5);                                                           // the top-left of 口
    QTest::mouseClick(panel->Control<QPushButton>(1120), Qt::LeftButton); // 油漆桶
    click(0, 0);
    QImage edited = screen.copy(cut);
    for (int y = 0; y < edited.height(); ++y)
        for (int x = 0; x < edited.width(); ++x)
            if (edited.pixel(x, y) == kInk)
                edited.setPixel(x, y, qRgb(0xFF, 0xFF, 0xFF));
    ASSERT_EQ(Rgb32(editor->Picture()), edited);

    const QString saved = TestTempDir() + QStringLiteral("/edited");
    editor->chooseSavePath = [&] { return saved; };
    QTest::mouseClick(editor->Control<QPushButton>(1112), Qt::LeftButton); // 保存
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("保存成功")});
    EXPECT_EQ(QByteArray::fromStdString(ReadFileBytes(saved + QStringLiteral(".bmp"))), EncodeBmp24(edited));

    QTest::mouseClick(editor->Control<QPushButton>(1113), Qt::LeftButton); // 制作成字库
    CDictEditDlg* dict = assistant_->DictPage();
    ASSERT_TRUE(dict->isVisible());
    EXPECT_EQ(panel->MarkedMode(), 1113);
    EXPECT_EQ(Rgb32(dict->SourceImage()), edited);
    struct Case {
        const char* colour;
        size_t glyphs;
    };
    for (const Case c : {Case{"FF8000", 0}, Case{"FFFFFF", 2}}) {
        SetFirstColourRow(dict, QString::fromLatin1(c.colour));
        QTest::mouseClick(dict->Control(1167), Qt::LeftButton); // 提取点阵(多个)
        EXPECT_EQ(dict->Extraction().size(), c.glyphs) << c.colour;
    }
}

// Phone snapshots and the pictures the tools hand one another go through the user's private folder,
// which no other user can make or take: whatever stands in the system's temporary folder under the
// name such a folder might have (another user's folder where the tests run as root, a file
// otherwise), Ctrl+B brings the phone's screen into a page and the range selector hands its cut-out
// to the bitmap editor, and nothing is said.
TEST_F(ImageToolsEndToEnd, SnapshotsAndHandOffsDoNotDependOnTheSystemsTemporaryFolder)
{
    const QString taken = QDir::tempPath() + QStringLiteral("/quv-%1").arg(::getuid());
    if (::geteuid() == 0) {
        ASSERT_TRUE(QDir().mkpath(taken));
        ASSERT_EQ(::chown(QFile::encodeName(taken).constData(), 65534, 65534), 0);
    } else {
        WriteFileBytes(taken, "a file");
    }
    const QImage screen = GlyphScreen();
    EXPECT_NE(EditorOnCutOfSnapshot(screen, QRect(25, 35, 30, 15)), nullptr);
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join('|').toStdString();
    EXPECT_EQ(QDir(taken).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
}

namespace {

// A full disk of its own on the folder while what it gives lives: a file system of two pages mounted
// there in the test's own mount namespace (the folder shows empty meanwhile), filled by a file until
// no byte more fits, so that every write of content into it fails with ENOSPC. Null, with the reason
// in `why`, where it cannot be made.
struct Mounted {
    QByteArray path;
    ~Mounted() { ::umount2(path.constData(), MNT_DETACH); }
};
std::unique_ptr<Mounted> FullDiskOn(const QString& folder, QString* why)
{
    if (!EnterOwnMountNamespace(why))
        return nullptr;
    const QByteArray path = QFile::encodeName(folder);
    if (::mount("full", path.constData(), "tmpfs", 0, "size=8k,mode=0700") != 0) {
        *why = QStringLiteral("no small disk: ") + QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    std::unique_ptr<Mounted> mounted(new Mounted{path});
    const int fd = ::open((path + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::vector<char> page(4096, 'f');
    int error = fd < 0 ? errno : 0;
    while (error == 0) {
        if (::write(fd, page.data(), page.size()) < 0)
            error = errno;
    }
    if (fd >= 0)
        ::close(fd);
    if (error != ENOSPC) {
        *why = QStringLiteral("the small disk did not fill: ") + QString::fromLocal8Bit(std::strerror(error));
        return nullptr;
    }
    return mounted;
}

} // namespace

// Ctrl+B when the disk of the private folder is full: the snapshot fails, saying so with the file it
// could not write and the system's reason; no page is added and nothing is left in the folder. Once
// the disk has room, Ctrl+B brings the screen.
QUV_TEST_MAKES_MOUNTS(ImageToolsEndToEnd, ASnapshotOnAFullDiskSaysWhy);
TEST_F(ImageToolsEndToEnd, ASnapshotOnAFullDiskSaysWhy)
{
    const QImage screen = GlyphScreen();
    OpenAssistantOnPhoneShowing(screen);
    if (HasFatalFailure())
        return;
    const int pages = assistant_->Tabs()->count();
    {
        QString why;
        const auto full = FullDiskOn(qEnvironmentVariable("XDG_CACHE_HOME"), &why);
        if (!full)
            GTEST_SKIP() << why.toStdString();
        MessageBoxRecorder::Instance().Clear();
        QTest::keyClick(assistant_, Qt::Key_B, Qt::ControlModifier);
        const QString folder = PrivateFolderPath();
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                  QStringList{QStringLiteral("获取手机快照失败!\n%1/tempScreen-1.bmp\n%2").arg(folder, SystemErrorText(ENOSPC))});
        EXPECT_EQ(assistant_->Tabs()->count(), pages);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    }
    MessageBoxRecorder::Instance().Clear();
    CMyShowImageDlg* page = TakeSnapshot();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Rgb32(page->Picture()), screen);
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join('|').toStdString();
}

// The dictionary page in the assistant after a click on an item of its list, which leaves the focus
// in 定义文字: Up and Down step the selection and the preview (and, as anywhere in the window, the
// mouse cursor by a pixel); Delete removes the selected entry and rewrites the file while the box
// is empty, and only edits the text while it holds any, also when that Delete empties it.
TEST_F(ImageToolsEndToEnd, KeysOnTheDictionaryPageAfterAClickOnItsList)
{
    CDictEditDlg* dict = DictionaryPageHolding("FC7E$a$0.0.12$5\r\nE$b$0.0.3$3\r\n8$c$0.0.1$1\r\nF$d$0.0.4$4\r\n");
    if (HasFatalFailure())
        return;
    QListWidget* list = dict->ListBox();
    ASSERT_EQ(list->count(), 4);
    auto* text = dict->Control<QLineEdit>(1126);
    ClickItem(list, 2);
    ASSERT_EQ(SelectedRows(list), QList<int>{2});
    ASSERT_EQ(assistant_->focusWidget(), text);

    const QPoint cursor = CurrentScreenSource().CursorPos();
    struct Step {
        Qt::Key key;
        int selected;
        QSize preview; // eight pixels a dot, the entry's own rows
    };
    for (const Step s : {Step{Qt::Key_Up, 1, {8, 24}}, Step{Qt::Key_Up, 0, {24, 40}}, Step{Qt::Key_Up, 0, {24, 40}},
                         Step{Qt::Key_Down, 1, {8, 24}}, Step{Qt::Key_Down, 2, {32, 8}}, Step{Qt::Key_Down, 3, {8, 32}},
                         Step{Qt::Key_Down, 3, {8, 32}}}) {
        Press(s.key);
        EXPECT_EQ(SelectedRows(list), QList<int>{s.selected}) << s.key;
        EXPECT_EQ(dict->PreviewImage().size(), s.preview) << s.key;
    }
    EXPECT_EQ(CurrentScreenSource().CursorPos(), cursor + QPoint(0, 4 - 3));
    EXPECT_EQ(assistant_->focusWidget(), text);

    const QString path = dict->Control<QLineEdit>(1125)->text();
    Press(Qt::Key_Delete);
    EXPECT_EQ(Items(list), (QStringList{"a|0.0.12|5|FC7E", "b|0.0.3|3|E", "c|0.0.1|1|8"}));
    EXPECT_EQ(SelectedRows(list), QList<int>{2});
    EXPECT_EQ(ReadFileBytes(path), "FC7E$a$0.0.12$5\r\nE$b$0.0.3$3\r\n8$c$0.0.1$1\r\n");

    // Typed text: Delete edits it, down to the last character, and the entries stay.
    Type("xy");
    Press(Qt::Key_Home);
    Press(Qt::Key_Delete);
    EXPECT_EQ(text->text(), QStringLiteral("y"));
    Press(Qt::Key_Delete);
    EXPECT_EQ(text->text(), QString());
    EXPECT_EQ(list->count(), 3);
    Press(Qt::Key_Delete);
    EXPECT_EQ(Items(list), (QStringList{"a|0.0.12|5|FC7E", "b|0.0.3|3|E"}));
    EXPECT_EQ(ReadFileBytes(path), "FC7E$a$0.0.12$5\r\nE$b$0.0.3$3\r\n");
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join('|').toStdString();
}

// Delete on the dictionary page removes the selected entry once per key press wherever a click
// left the focus: a read-only field, the test result, and the window finder's 16进制 and 绑定
// (these only where the finder works, on X11).
TEST_F(ImageToolsEndToEnd, DeleteOnTheDictionaryPageActsOncePerKeyWhereverTheFocusIs)
{
    CDictEditDlg* dict = DictionaryPageHolding("1$a$0.0.1$1\r\n2$b$0.0.1$1\r\n3$c$0.0.1$1\r\n4$d$0.0.1$1\r\n"
                                               "5$e$0.0.1$1\r\n6$f$0.0.1$1\r\n");
    if (HasFatalFailure())
        return;
    QListWidget* list = dict->ListBox();
    ASSERT_EQ(list->count(), 6);
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    int left = 6;
    for (const int id : {1161, 1174, 1192, 1183}) {
        QWidget* control = dict->Control(id);
        ASSERT_NE(control, nullptr) << id;
        if (!control->isEnabled()) {
            EXPECT_FALSE(x11) << id;
            continue;
        }
        ClickItem(list, 0);
        Click(control);
        ASSERT_EQ(assistant_->focusWidget(), control) << id;
        Press(Qt::Key_Delete);
        --left;
        EXPECT_EQ(list->count(), left) << id;
        EXPECT_EQ(QString::fromStdString(ReadFileBytes(dict->Control<QLineEdit>(1125)->text())).count(QStringLiteral("\r\n")), left) << id;
    }
    EXPECT_EQ(left, x11 ? 2 : 4);
}

// Ctrl+A in a text field of the assistant, where a click put the focus, selects the field's text
// (on every page, read-only fields too); with the focus on a snapshot page or a panel button it
// opens the range selector.
TEST_F(ImageToolsEndToEnd, CtrlASelectsATextFieldsTextAndOpensTheRangeSelectorElsewhere)
{
    OpenActiveAssistant();
    if (HasFatalFailure())
        return;
    ModalDriver driver;
    driver.On<CScreenSpyDlg>([](CScreenSpyDlg* spy) { spy->reject(); });
    CMyButtonCollection* panel = assistant_->Panel();
    CDictEditDlg* dict = assistant_->DictPage();
    CEditImageDlg* editor = assistant_->Editor();
    assistant_->SetPickerRangeText(QStringLiteral("1,2,3,4 宽高[2,2]"));
    dict->Control<QPlainTextEdit>(1174)->setPlainText(QStringLiteral("(安卓平台下识字结果):\n口十"));
    struct Case {
        int page; // the panel's button that shows the page
        QWidget* field;
    };
    for (const Case c : {Case{1111, assistant_->Picker()->Control(1026)}, Case{1111, assistant_->Picker()->Control(1246)},
                         Case{1113, dict->Control(1127)}, Case{1113, dict->Control(1161)}, Case{1113, dict->Control(1174)},
                         Case{1112, editor->Control(1190)}, Case{1112, editor->Control(1182)}}) {
        ASSERT_NE(c.field, nullptr);
        Click(panel->Control(c.page));
        Click(c.field);
        ASSERT_EQ(assistant_->focusWidget(), c.field) << c.field->objectName().toStdString();
        Press(Qt::Key_A, Qt::ControlModifier);
        if (auto* line = qobject_cast<QLineEdit*>(c.field)) {
            EXPECT_FALSE(line->text().isEmpty()) << line->objectName().toStdString();
            EXPECT_EQ(line->selectedText(), line->text()) << line->objectName().toStdString();
        } else {
            auto* plain = qobject_cast<QPlainTextEdit*>(c.field);
            ASSERT_NE(plain, nullptr);
            EXPECT_EQ(plain->textCursor().selectedText(), QStringLiteral("(安卓平台下识字结果):\u2029口十"));
        }
        EXPECT_TRUE(driver.Seen().isEmpty()) << c.field->objectName().toStdString();
    }

    // A click on a panel button, then on the snapshot page: the range selector each time.
    Click(panel->Control(1111));
    ASSERT_EQ(assistant_->focusWidget(), panel->Control(1111));
    Press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(driver.Seen(), QStringList{"CScreenSpyDlg"});
    CMyShowImageDlg* page = assistant_->Tabs()->Page(0);
    Click(assistant_->Picker()->Control(1246));
    ClickAt(page, QPoint(50, 50));
    ASSERT_EQ(assistant_->focusWidget(), page);
    Press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(driver.Seen(), (QStringList{"CScreenSpyDlg", "CScreenSpyDlg"}));
}

// 截图/ F6 and, in PC mode, 设置范围 (识找字) hide the assistant and cut a band from the screen into
// a hand-off file. When the cutter cannot write that file, it says so once, with the reason, and
// the page stays as it was: its picture, 截图范围, the region and its text (no second box about a
// picture that does not load). Enter before any band was drawn takes nothing and says nothing.
// The cutter needs the windows of an X display: these cases run under a virtual one.
QUV_TEST_NEEDS(ImageToolsEndToEnd, ACutWhosePictureCannotBeSavedIsSaidOnceAndChangesNothing,
               "the screen cutter needs an X display",
               [] { return QGuiApplication::platformName() == QLatin1String("xcb"); });
TEST_F(ImageToolsEndToEnd, ACutWhosePictureCannotBeSavedIsSaidOnceAndChangesNothing)
{
    CDictEditDlg* dict = DictionaryPageWithGlyphs();
    ASSERT_NE(dict, nullptr);
    ASSERT_TRUE(dict->Control<QRadioButton>(1190)->isChecked()) << "PC mode";
    ASSERT_TRUE(dict->Control(1180)->isEnabled() && dict->Control(1181)->isEnabled());

    enum class Take { Enter, DoubleClick, EnterWithoutBand };
    enum class Block { None, FolderInItsPlace, ReadOnlyFolder };
    // A click on the page's button, and in the cutter that comes up a band dragged from `from` to
    // `to` (screen points) and taken; `block` stands in the way of the picture's file meanwhile.
    const auto cut = [&](int button, const QPoint& from, const QPoint& to, Take take, Block block) {
        bool ran = false;
        const auto answer = OnNextModal([&](QDialog* d) {
            auto* cutter = qobject_cast<CMyCatchScreenDlg*>(d);
            ASSERT_NE(cutter, nullptr) << d->metaObject()->className();
            ran = true;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(cutter));
            EXPECT_FALSE(assistant_->isVisible());
            std::optional<ReadOnlyFolder> lock; // made now: the page has found its folder
            if (block == Block::ReadOnlyFolder)
                lock.emplace(HandOffFolder());
            QWindow* window = cutter->windowHandle();
            if (take != Take::EnterWithoutBand) {
                QTest::mousePress(window, Qt::LeftButton, {}, from);
                QTest::mouseMove(window, (from + to) / 2);
                QTest::mouseMove(window, to);
                QTest::mouseRelease(window, Qt::LeftButton, {}, to);
            }
            if (take == Take::DoubleClick)
                QTest::mouseDClick(window, Qt::LeftButton, {}, (from + to) / 2);
            else
                QTest::keyClick(window, Qt::Key_Return);
            EXPECT_FALSE(cutter->isVisible());
        });
        Click(dict->Control(button));
        EXPECT_TRUE(WaitUntil([&] { return ran && assistant_->isVisible() && !QApplication::activeModalWidget(); }, kWaitMs));
    };
    struct Shown {
        QStringList texts; // 截图范围, the region's text, the region
        QImage source, binarised;
        bool operator==(const Shown&) const = default;
    };
    const auto shown = [&] {
        return Shown{{dict->Control<QLineEdit>(1182)->text(), dict->Control<QLineEdit>(1026)->text(), dict->RegionText()},
                     dict->SourceImage(), dict->BinarisedImage()};
    };

    // Cuts that are saved are taken: the ground the failures below must leave as it is.
    const Shown glyphs = shown();
    cut(1180, {200, 150}, {300, 220}, Take::Enter, Block::None);
    cut(1181, {40, 60}, {140, 100}, Take::DoubleClick, Block::None);
    const Shown before = shown();
    ASSERT_EQ(before.texts, (QStringList{QStringLiteral("200,150,300,220 宽高[100,70]"), QStringLiteral("40,60,140,100 宽高[100,40]"),
                                         QStringLiteral("40,60,140,100")}));
    ASSERT_FALSE(before.source.isNull());
    ASSERT_NE(before.source, glyphs.source);
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join('|').toStdString();

    struct Case {
        const char* name;
        int button;
        const char* file; // in the hand-off folder
        Take take;
        Block block;
        QString reason; // in the one box; none when empty
    };
    const Case cases[] = {
        {"截图, a folder where the picture goes", 1180, "tempqd.bmp", Take::Enter, Block::FolderInItsPlace, QStringLiteral("不是普通文件,而是文件夹")},
        {"截图, a read-only hand-off folder", 1180, "tempqd.bmp", Take::DoubleClick, Block::ReadOnlyFolder, SystemErrorText(EACCES)},
        {"截图, Enter without a band", 1180, "tempqd.bmp", Take::EnterWithoutBand, Block::None, {}},
        {"设置范围, a folder where the picture goes", 1181, "catchRange.bmp", Take::DoubleClick, Block::FolderInItsPlace, QStringLiteral("不是普通文件,而是文件夹")},
        {"设置范围, a read-only hand-off folder", 1181, "catchRange.bmp", Take::Enter, Block::ReadOnlyFolder, SystemErrorText(EACCES)},
        {"设置范围, Enter without a band", 1181, "catchRange.bmp", Take::EnterWithoutBand, Block::None, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxRecorder::Instance().Clear();
        const QString path = HandOffFolder() + u'/' + QString::fromLatin1(c.file);
        if (c.block == Block::FolderInItsPlace) {
            QFile::remove(path);
            ASSERT_TRUE(QDir().mkpath(path));
        }
        const Shown was = shown();
        cut(c.button, {500, 400}, {620, 480}, c.take, c.block);
        const QStringList said = MessageBoxRecorder::Instance().Texts();
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(said.isEmpty()) << said.join('|').toStdString();
        } else {
            EXPECT_EQ(said.size(), 1) << said.join('|').toStdString();
            const QString box = said.value(0);
            EXPECT_TRUE(box.startsWith(QStringLiteral("保存失败")) && box.contains(path) && box.contains(c.reason)) << box.toStdString();
        }
        EXPECT_TRUE(shown() == was) << shown().texts.join('|').toStdString();
        EXPECT_FALSE(QFileInfo(path).isFile());
        if (c.block == Block::FolderInItsPlace) {
            ASSERT_TRUE(QDir().rmdir(path));
        }
    }
}

// 截图/ F6 and, in PC mode, 设置范围 where the private folder that takes the cut cannot be used (a
// file of its name stands there): no cutter comes up, the assistant comes back, the page stays as it
// was, and one box says so, naming the folder and the system's reason.
QUV_TEST_NEEDS(ImageToolsEndToEnd, ACutWithoutAUsablePrivateFolderSaysWhy, "the screen cutter needs an X display",
               [] { return QGuiApplication::platformName() == QLatin1String("xcb"); });
TEST_F(ImageToolsEndToEnd, ACutWithoutAUsablePrivateFolderSaysWhy)
{
    CDictEditDlg* dict = DictionaryPageWithGlyphs();
    ASSERT_NE(dict, nullptr);
    ASSERT_TRUE(dict->Control<QRadioButton>(1190)->isChecked()) << "PC mode";
    const QString folder = PrivateFolderPath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const QString said = QStringLiteral("截图失败:无法使用临时文件夹\n%1 (私有文件夹 %2)").arg(SystemErrorText(ENOTDIR), folder);
    for (const int button : {1180, 1181}) {
        SCOPED_TRACE(button);
        MessageBoxRecorder::Instance().Clear();
        const QStringList texts{dict->Control<QLineEdit>(1182)->text(), dict->Control<QLineEdit>(1026)->text(), dict->RegionText()};
        const QImage source = dict->SourceImage();
        QStringList dialogs;
        const auto seen = OnNextModal([&](QDialog* d) {
            dialogs << d->metaObject()->className();
            d->reject();
        });
        Click(dict->Control(button));
        EXPECT_TRUE(WaitUntil([&] { return !MessageBoxRecorder::Instance().Texts().isEmpty() && assistant_->isVisible(); }, kWaitMs));
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{said});
        EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join('|').toStdString();
        EXPECT_EQ((QStringList{dict->Control<QLineEdit>(1182)->text(), dict->Control<QLineEdit>(1026)->text(), dict->RegionText()}), texts);
        EXPECT_EQ(dict->SourceImage(), source);
    }
}

namespace {

// Size and digest of a file, for files too large to hold twice in a test.
QByteArray FileDigest(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return QByteArray::number(file.size()) + ':' + hash.result().toHex();
}

} // namespace

// The page reads its dictionary when the program starts and again at each close of the assistant.
// A file it cannot write back (a line that does not read, a character the PC form lacks) is
// reported once a session, naming the file, and left as it is.
TEST_F(ImageToolsEndToEnd, ADictionaryThatCannotBeRewrittenIsReportedOncePerSession)
{
    const QString dictPath = g_strAppDir + QStringLiteral("/quvconfig.txt");
    const std::string damaged = "FC7E$a$0.0.12$5\r\nxx\r\n";
    WriteFileBytes(dictPath, damaged);
    // The program's start makes its tool windows anew.
    hooks.destroyToolWindows();
    MessageBoxRecorder::Instance().Clear();
    hooks.createToolWindows();
    assistant_ = ImageAssistant();
    ASSERT_NE(assistant_, nullptr);
    QStringList texts = MessageBoxRecorder::Instance().Texts();
    ASSERT_EQ(texts.size(), 1) << texts.join('|').toStdString();
    EXPECT_TRUE(texts[0].contains(dictPath)) << texts[0].toStdString();

    CDictEditDlg* page = ShowDictionaryPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Control<QRadioButton>(1190)->isChecked()); // the file's own form: PC
    const auto closeAndShowAgain = [&] {
        assistant_->close();
        EXPECT_FALSE(assistant_->isVisible());
        frame->OnCommand(ID_ASSISTANT);
        EXPECT_TRUE(assistant_->isVisible());
    };
    closeAndShowAgain();
    closeAndShowAgain();
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), texts);
    EXPECT_EQ(ReadFileBytes(dictPath), damaged);

    // Another program puts an Android file with a character GBK lacks in its place: in PC mode the
    // close box cannot write it back.
    const std::string android = "\xEF\xBB\xBF" "8$\xF0\x9F\x98\x80$0.0.1$1\r\n";
    WriteFileBytes(dictPath, android);
    closeAndShowAgain();
    closeAndShowAgain();
    texts = MessageBoxRecorder::Instance().Texts();
    ASSERT_EQ(texts.size(), 2) << texts.join('|').toStdString();
    EXPECT_TRUE(texts[1].contains(dictPath) && texts[1].contains(QStringLiteral("😀"))) << texts[1].toStdString();
    EXPECT_EQ(ReadFileBytes(dictPath), android);
}

// A dictionary that does not read whole (a line skipped, no last line feed, a file over the size
// limit) is never written from the page: not by deleting, naming a glyph, either mode button or
// the close box. The page says the file is read-only and each refused command says why.
TEST_F(ImageToolsEndToEnd, APartlyReadDictionaryIsNeverWrittenFromThePage)
{
    CDictEditDlg* page = DictionaryPageWithGlyphs();
    ASSERT_NE(page, nullptr);
    const QString dictPath = page->Control<QLineEdit>(1125)->text();
    auto* note = page->findChild<QLabel*>(QStringLiteral("readOnlyNote"));
    QListWidget* list = page->ListBox();

    struct Case {
        const char* name;
        std::function<void()> make;
        int entriesRead;
    };
    const Case cases[] = {
        {"a line skipped", [&] { WriteFileBytes(dictPath, "FC7E$a$0.0.12$5\r\nxx\r\n"); }, 1},
        {"no last line feed", [&] { WriteFileBytes(dictPath, "FC7E$a$0.0.12$5\r\nE$b$0.0.3$3"); }, 1},
        {"over the size limit",
         [&] {
             WriteFileBytes(dictPath, "FC7E$a$0.0.12$5\r\n");
             QFile f(dictPath);
             ASSERT_TRUE(f.resize(70 * 1024 * 1024)); // sparse
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const QByteArray before = FileDigest(dictPath);
        ASSERT_FALSE(before.isEmpty());
        MessageBoxRecorder::Instance().Clear();
        Click(page->Control(1169)); // 编辑字库
        QStringList texts = MessageBoxRecorder::Instance().Texts();
        ASSERT_EQ(texts.size(), 1) << texts.join('|').toStdString();
        EXPECT_TRUE(texts[0].contains(dictPath));
        EXPECT_TRUE(note && note->isVisible());
        ASSERT_EQ(list->count(), c.entriesRead);

        int refusals = 0;
        const auto refused = [&](const char* what) {
            texts = MessageBoxRecorder::Instance().Texts();
            ++refusals;
            EXPECT_EQ(texts.size(), 1 + refusals) << what;
            if (!texts.isEmpty())
                EXPECT_TRUE(texts.back().contains(QStringLiteral("字库另存为"))) << what << ": " << texts.back().toStdString();
            EXPECT_EQ(FileDigest(dictPath), before) << what;
        };
        if (c.entriesRead > 0) {
            ClickItem(list, 0);
            Click(page->Control(1171)); // 删除(Delete键)
            refused("删除");
            ClickItem(list, 0);
            Press(Qt::Key_Delete);
            refused("Delete");
            EXPECT_EQ(list->count(), c.entriesRead);
        }
        Click(page->Control(1167)); // 提取点阵(多个)
        ASSERT_EQ(page->Extraction().size(), 2u);
        ClickItem(list, 1);
        auto* text = page->Control<QLineEdit>(1126);
        Click(text);
        Type("k");
        Press(Qt::Key_Return);
        refused("naming");
        EXPECT_EQ(text->text(), QStringLiteral("k"));
        for (const int radio : {1189, 1190}) { // 安卓, PC
            Click(page->Control(radio));
            refused("mode button");
        }
        // The close box reads the file again; what this session reported already is not repeated.
        assistant_->close();
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts().size(), 1 + refusals);
        EXPECT_EQ(FileDigest(dictPath), before) << "close box";
        frame->OnCommand(ID_ASSISTANT);
        ASSERT_TRUE(page->isVisible());
        assistant_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(assistant_));
    }
}

// A conversion that the file cannot take (a line that would read back otherwise, a character the
// PC form lacks, a file that does not read whole) is refused, and the mode buttons show the file's
// own mode again: reading the file and naming a glyph afterwards keep its encoding, unrefused.
TEST_F(ImageToolsEndToEnd, AfterARefusedConversionTheModeButtonsShowTheFilesMode)
{
    CDictEditDlg* page = DictionaryPageWithGlyphs();
    ASSERT_NE(page, nullptr);
    const QString dictPath = page->Control<QLineEdit>(1125)->text();
    auto* android = page->Control<QRadioButton>(1189);
    auto* pc = page->Control<QRadioButton>(1190);
    QListWidget* list = page->ListBox();

    struct Case {
        const char* name;
        bool android;      // the file's mode
        std::string bytes;
        bool readFirst;    // read by the page before the click; otherwise put in place by another program
        int entries;       // -1: the file does not read whole
    };
    const Case cases[] = {
        {"an Android line too short in PC form", true,
         ReadFileBytes(SourceDir() + QStringLiteral("/tests/maker/fixtures/dict-android-line-short-as-pc.txt")), false, 1},
        {"a character the PC form lacks", true, "\xEF\xBB\xBF" "8$\xF0\x9F\x98\x80$0.0.1$1\r\n", true, 1},
        {"a PC file that does not read whole", false, "FC7E$a$0.0.12$5\r\nxx\r\n", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        // The page starts in the file's mode, with an empty file.
        WriteFileBytes(dictPath, "");
        Click(page->Control(1169)); // 编辑字库
        Click(c.android ? android : pc);
        WriteFileBytes(dictPath, c.bytes);
        if (c.readFirst)
            Click(page->Control(1169));
        MessageBoxRecorder::Instance().Clear();

        Click(c.android ? pc : android);
        QStringList texts = MessageBoxRecorder::Instance().Texts();
        ASSERT_EQ(texts.size(), 1) << texts.join('|').toStdString();
        EXPECT_TRUE(texts[0].contains(dictPath)) << texts[0].toStdString();
        EXPECT_EQ(ReadFileBytes(dictPath), c.bytes);
        EXPECT_EQ(android->isChecked(), c.android);
        EXPECT_EQ(pc->isChecked(), !c.android);
        if (c.entries < 0)
            continue;

        // The author reads the file again and names a glyph: both write it in its own encoding.
        MessageBoxRecorder::Instance().Clear();
        Click(page->Control(1169));
        ASSERT_EQ(list->count(), c.entries);
        Click(page->Control(1167)); // 提取点阵(多个)
        ASSERT_EQ(page->Extraction().size(), 2u);
        ClickItem(list, 1);
        Click(page->Control<QLineEdit>(1126));
        Type("k");
        Press(Qt::Key_Return);
        texts = MessageBoxRecorder::Instance().Texts();
        EXPECT_TRUE(texts.isEmpty()) << texts.join('|').toStdString();
        const std::string written = ReadFileBytes(dictPath);
        EXPECT_EQ(written.rfind("\xEF\xBB\xBF", 0) == 0, c.android) << written;
        EXPECT_NE(written.find("$k$"), std::string::npos) << written;
        EXPECT_EQ(page->Dictionary().size(), size_t(c.entries) + 1);
    }
}

// 打开/新建字库 answered in the file dialog with a dictionary that is refused leaves the page as it
// was: its file box, its entries, its mode buttons and its read-only note, and the page goes on
// writing its own file. Refused: a named pipe or a socket, a new file where none can be made, a
// file that cannot be opened, one over the size limit, one that cannot be written back in the
// page's mode. A file read in part is still taken, read-only; a refusal then keeps it read-only.
TEST_F(ImageToolsEndToEnd, ARefusedDictionaryChangesNothingOnThePage)
{
    CDictEditDlg* page = DictionaryPageHolding("FC7E$a$0.0.12$5\r\nE$b$0.0.3$3\r\n");
    ASSERT_NE(page, nullptr);
    auto* pathBox = page->Control<QLineEdit>(1125);
    auto* android = page->Control<QRadioButton>(1189);
    auto* pc = page->Control<QRadioButton>(1190);
    auto* note = page->findChild<QLabel*>(QStringLiteral("readOnlyNote"));
    ASSERT_NE(note, nullptr);
    QListWidget* list = page->ListBox();
    const QString own = pathBox->text();

    const QStringList odd = MakeNonRegularFiles(TestTempDir() + QStringLiteral("/odd")); // pipe, folder, socket
    ASSERT_EQ(odd.size(), 3);
    const QString barred = TestTempDir() + QStringLiteral("/barred");
    const QString unopenable = barred + QStringLiteral("/locked.txt");
    WriteFileBytes(unopenable, "8$x$0.0.1$1\r\n");
    ASSERT_TRUE(QFile::setPermissions(unopenable, {}));
    const QString large = TestTempDir() + QStringLiteral("/large.txt");
    WriteFileBytes(large, "8$x$0.0.1$1\r\n");
    ASSERT_TRUE(QFile(large).resize(70 * 1024 * 1024)); // sparse
    const QString noPcForm = TestTempDir() + QStringLiteral("/emoji.txt");
    WriteFileBytes(noPcForm, "\xEF\xBB\xBF" "8$\xF0\x9F\x98\x80$0.0.1$1\r\n");
    struct Case {
        const char* name;
        QString path;
        QString says;         // in the last message
        QString lockedFolder; // a folder the program cannot change (nor, where the tests run as root, read past its rights)
    };
    const Case cases[] = {
        {"a named pipe", odd[0], QStringLiteral("命名管道"), {}},
        {"a socket", odd[2], QStringLiteral("字库文件无法读取"), {}},
        {"a new file where none can be made", TestTempDir() + QStringLiteral("/missing/new.txt"), QStringLiteral("字库文件无法读取"), {}},
        {"a file that cannot be opened", unopenable, QStringLiteral("字库文件无法读取"), barred},
        {"a file over the size limit", large, QStringLiteral("MB"), {}},
        {"a file the page's mode cannot hold", noPcForm, QStringLiteral("字库文件保存失败"), {}},
    };
    // The file box, 安卓, PC, the read-only note and the entries.
    const auto pageShows = [&] {
        return (QStringList{pathBox->text(), QString::number(android->isChecked()), QString::number(pc->isChecked()),
                            QString::number(note->isVisible())}
                + Items(list))
            .join(QStringLiteral(" ; "))
            .toStdString();
    };
    const auto open = [&](const QString& path) {
        const auto answer = OnNextModal([path](QDialog* d) { ChooseInFileDialog(qobject_cast<QFileDialog*>(d), path); });
        Click(page->Control(1160)); // 打开/新建字库
    };
    const auto refused = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        const std::string before = pageShows();
        const std::string ownBytes = ReadFileBytes(own);
        const bool readable = c.lockedFolder.isEmpty() && QFileInfo(c.path).isFile();
        const std::string bytes = readable ? ReadFileBytes(c.path) : std::string();
        MessageBoxRecorder::Instance().Clear();
        {
            std::optional<ReadOnlyFolder> lock;
            if (!c.lockedFolder.isEmpty())
                lock.emplace(c.lockedFolder);
            EXPECT_TRUE(ReturnsWithoutAWriter(odd[0], [&] { open(c.path); }));
        }
        const QStringList texts = MessageBoxRecorder::Instance().Texts();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_TRUE(texts.back().contains(c.path) && texts.back().contains(c.says)) << texts.join('|').toStdString();
        EXPECT_EQ(pageShows(), before);
        EXPECT_EQ(ReadFileBytes(own), ownBytes);
        if (readable)
            EXPECT_EQ(ReadFileBytes(c.path), bytes);
    };

    ASSERT_EQ(pageShows(), (own + " ; 0 ; 1 ; 0 ; a|0.0.12|5|FC7E ; b|0.0.3|3|E").toStdString());
    for (const Case& c : cases)
        refused(c);
    EXPECT_FALSE(QFileInfo::exists(TestTempDir() + QStringLiteral("/missing")));
    // The page still writes its own file.
    ClickItem(list, 0);
    Press(Qt::Key_Delete);
    EXPECT_EQ(ReadFileBytes(own), "E$b$0.0.3$3\r\n");

    // A file read in part is taken, read-only; a refusal then leaves it so: its entries stay
    // unwritten.
    const QString partly = TestTempDir() + QStringLiteral("/partly.txt");
    const std::string partlyBytes = "FC7E$a$0.0.12$5\r\nxx\r\n";
    WriteFileBytes(partly, partlyBytes);
    open(partly);
    ASSERT_EQ(pageShows(), (partly + " ; 0 ; 1 ; 1 ; a|0.0.12|5|FC7E").toStdString());
    refused(cases[0]);
    MessageBoxRecorder::Instance().Clear();
    ClickItem(list, 0);
    Press(Qt::Key_Delete);
    const QStringList texts = MessageBoxRecorder::Instance().Texts();
    ASSERT_EQ(texts.size(), 1) << texts.join('|').toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("字库另存为"))) << texts[0].toStdString();
    EXPECT_EQ(ReadFileBytes(partly), partlyBytes);
}

// 打开/新建字库 with the name of a file that does not exist makes the new dictionary and takes it,
// also where the file system has no hard links, no unnamed temporary files and no swapping renames
// (a FAT or exFAT stick): there it was refused with "Operation not permitted".
TEST_F(ImageToolsEndToEnd, ANewDictionaryIsMadeWhereTheFileSystemHasNoLinks)
{
    CDictEditDlg* page = DictionaryPageHolding("E$b$0.0.3$3\r\n");
    ASSERT_NE(page, nullptr);
    auto* pathBox = page->Control<QLineEdit>(1125);
    SetFileSystemLacksForTest(fslacks::kAll);
    const QString made = TestTempDir() + QStringLiteral("/stick/new.txt");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(made).path()));
    MessageBoxRecorder::Instance().Clear();
    {
        const auto answer = OnNextModal([made](QDialog* d) { ChooseInFileDialog(qobject_cast<QFileDialog*>(d), made); });
        Click(page->Control(1160)); // 打开/新建字库
    }
    SetFileSystemLacksForTest(0);
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join('|').toStdString();
    EXPECT_TRUE(QFileInfo(made).isFile());
    EXPECT_EQ(pathBox->text(), made);
    EXPECT_EQ(QDir(QFileInfo(made).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"new.txt"});
}

// 保存 on a snapshot page and on the dictionary page, answered in the file dialog with a link that
// the system refuses to follow (in a folder on a mount that follows no links): the box keeps its
// words and names the file and the system's reason; the link and the file it leads to stay as they
// were.
QUV_TEST_MAKES_MOUNTS(ImageToolsEndToEnd, APictureSavedOntoALinkTheSystemRefusesSaysWhy);
TEST_F(ImageToolsEndToEnd, APictureSavedOntoALinkTheSystemRefusesSaysWhy)
{
    const QString picture = TestTempDir() + QStringLiteral("/glyphs.bmp");
    ASSERT_EQ(SaveBmp24(picture, GlyphScreen()), 0);
    const QString target = TestTempDir() + QStringLiteral("/outside/target.bmp");
    WriteFileBytes(target, "what the link leads to");
    const QString folder = TestTempDir() + QStringLiteral("/refused");
    const QString link = folder + QStringLiteral("/saved.bmp");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link(target, link));
    const LinkRefusingMount mount(folder);
    if (!mount.Mounted())
        GTEST_SKIP() << mount.Why().toStdString();
    OpenActiveAssistant();
    ASSERT_FALSE(HasFatalFailure());

    const struct {
        const char* name;
        std::function<void()> save; // 保存, the file dialog answered with the link
    } sites[] = {
        {"a snapshot page",
         [&] {
             {
                 const auto answer = OnNextModal([&](QDialog* d) { ChooseInFileDialog(qobject_cast<QFileDialog*>(d), picture); });
                 Click(assistant_->Panel()->Control(1114)); // 加载本地图
             }
             ASSERT_EQ(Rgb32(assistant_->Tabs()->ActivePage()->Picture()), GlyphScreen());
             const auto answer = OnNextModal([&](QDialog* d) { ChooseInFileDialog(qobject_cast<QFileDialog*>(d), link); });
             Click(assistant_->Panel()->Control(1013));
         }},
        {"the dictionary page",
         [&] {
             Click(assistant_->Panel()->Control(1113)); // 制作字库
             CDictEditDlg* dict = assistant_->DictPage();
             ASSERT_TRUE(dict->isVisible());
             dict->LoadImageFile(picture);
             const auto answer = OnNextModal([&](QDialog* d) { ChooseInFileDialog(qobject_cast<QFileDialog*>(d), link); });
             Click(dict->Control(1159));
         }},
    };
    for (const auto& site : sites) {
        SCOPED_TRACE(site.name);
        MessageBoxRecorder::Instance().Clear();
        ASSERT_NO_FATAL_FAILURE(site.save());
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                  QStringList{QStringLiteral("创建位图文件失败，请确认文件路径是否正确！\n%1\n%2").arg(link, SystemErrorText(ELOOP))});
        EXPECT_EQ(LinkText(link), QFile::encodeName(target).toStdString());
        EXPECT_EQ(ReadFileBytes(target), "what the link leads to");
    }
}

// ---- message boxes and dialogs over the tool windows that stay on top ----
//
// These run under a virtual display with a window manager (see CMakeLists.txt), which keeps the
// image assistant and the full-screen range selector above the other windows. What it stacks where
// is read from its own list of clients, and the boxes are the real ones, not the tests' answers.
// The clicks that open a dialog go through the X server as the author's do: the window manager
// then gives that dialog the focus, and when it closes no window of the program is active for a
// moment, as on a desktop (a click handed straight to the toolkit leaves the focus where it was).

namespace {

// Message boxes show for real while it lives; the tests' answers come back afterwards.
class RealMessageBoxes {
public:
    RealMessageBoxes() { SetMessageBoxHook({}); }
    ~RealMessageBoxes()
    {
        SetMessageBoxHook([](const QString& text, const QString& caption, unsigned type) {
            return MessageBoxRecorder::Instance().Answer(text, caption, type);
        });
    }
    RealMessageBoxes(const RealMessageBoxes&) = delete;
    RealMessageBoxes& operator=(const RealMessageBoxes&) = delete;
};

// How the window manager showed a dialog.
struct ShownDialog {
    bool shown = false;
    QString text;             // a message box's text
    int index = -1;           // its place in the manager's stacking order, bottom 0
    int coveredIndex = -1;    // the place of the window it must cover
    bool managerActive = false;
    bool toolkitActive = false;
};

// Watches for the next modal dialog of type T (or the next dialog that `find` finds): looks at it
// once the window manager lists it above the window it must cover and has made it active, or once
// the wait for that is over; then closes it by `close`.
template <class T>
class NextModalWatch {
public:
    NextModalWatch(std::function<QWidget*()> covered, std::function<void(T*)> close, std::function<T*()> find = {})
        : covered_(std::move(covered)), close_(std::move(close)), find_(std::move(find))
    {
        if (!find_)
            find_ = [] { return qobject_cast<T*>(QApplication::activeModalWidget()); };
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start();
    }
    bool Done() const { return done_; }
    const ShownDialog& Seen() const { return seen_; }

private:
    void Tick()
    {
        T* dialog = find_();
        if (!dialog || !dialog->isVisible())
            return;
        timer_.stop();
        seen_.shown = true;
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            seen_.text = box->text();
        QWidget* covered = covered_();
        const auto settled = [&] {
            const int index = wmtest::StackIndex(dialog);
            return index >= 0 && index > wmtest::StackIndex(covered) && wmtest::ActiveWindow() == wmtest::XWindow(dialog)
                   && QApplication::activeWindow() == dialog;
        };
        WaitUntil(settled, kEventLimitMs);
        seen_.index = wmtest::StackIndex(dialog);
        seen_.coveredIndex = wmtest::StackIndex(covered);
        seen_.managerActive = wmtest::ActiveWindow() == wmtest::XWindow(dialog);
        seen_.toolkitActive = QApplication::activeWindow() == dialog;
        close_(dialog);
        done_ = true;
    }

    std::function<QWidget*()> covered_;
    std::function<void(T*)> close_;
    std::function<T*()> find_;
    QTimer timer_;
    ShownDialog seen_;
    bool done_ = false;
};

void CloseWithOk(QMessageBox* box)
{
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
}

// Above the window it covers, listed by the window manager and holding the focus for it and for
// the toolkit.
void ExpectAboveAndFocused(const ShownDialog& seen, const char* covered)
{
    ASSERT_TRUE(seen.shown) << "no dialog came up";
    EXPECT_GE(seen.coveredIndex, 0) << covered << " is not listed by the window manager";
    EXPECT_GT(seen.index, seen.coveredIndex) << "stacked below " << covered;
    EXPECT_TRUE(seen.managerActive) << "the window manager's active window is another";
    EXPECT_TRUE(seen.toolkitActive) << "the toolkit's active window is another";
}

// Answers the next file dialog with `path` once the window manager has given it the focus, as the
// author types into a dialog that has it.
quvtest::ModalAnswer AnswerNextFileDialog(const QString& path)
{
    return OnNextModal(
        [path](QDialog* d) {
            EXPECT_TRUE(WaitUntil([d] { return QGuiApplication::focusWindow() == d->windowHandle(); }, kEventLimitMs))
                << "the file dialog did not get the focus";
            ChooseInFileDialog(qobject_cast<QFileDialog*>(d), path);
        },
        [](const QDialog* d) { return qobject_cast<const QFileDialog*>(d) != nullptr; });
}

// The tests of the tool windows that stay on top need a window manager and clicks through the X server.
bool StackedByAWindowManager()
{
    return wmtest::Framed() && HasTool("xdotool");
}

} // namespace

// 打开/新建字库 on the dictionary page, a named pipe named in the file dialog: the refusal shows
// above the assistant and takes the focus.
QUV_TEST_NEEDS(ImageToolsEndToEnd, ARefusedDictionaryIsSaidAboveTheAssistant,
               "needs a display with a window manager, and xdotool", StackedByAWindowManager);
TEST_F(ImageToolsEndToEnd, ARefusedDictionaryIsSaidAboveTheAssistant)
{
    CDictEditDlg* dict = ShowDictionaryPage();
    ASSERT_NE(dict, nullptr);
    const QString pipe = MakeNonRegularFiles(TestTempDir() + QStringLiteral("/odd")).front();
    RealMessageBoxes real;
    NextModalWatch<QMessageBox> watch([this] { return assistant_; }, CloseWithOk);
    const auto answer = AnswerNextFileDialog(pipe);
    QWidget* open = dict->Control(1160);
    EXPECT_TRUE(ReturnsWithoutAWriter(pipe, [&] {
        ASSERT_TRUE(wmtest::ClickThroughServer(open, open->rect().center()));
        EXPECT_TRUE(WaitUntil([&] { return watch.Done(); }, kWaitMs));
    }));
    const ShownDialog& seen = watch.Seen();
    EXPECT_TRUE(seen.text.contains(pipe) && seen.text.contains(QStringLiteral("命名管道"))) << seen.text.toStdString();
    ExpectAboveAndFocused(seen, "the assistant");
}

// The range selector (Ctrl+A on a snapshot page) covers the screen and stays on top: 保存 from its
// menu, a file in a folder that does not exist named in the file dialog, and "保存失败" shows above
// the selector and takes the focus.
QUV_TEST_NEEDS(ImageToolsEndToEnd, ASaveFailureOfTheRangeSelectorIsSaidAboveIt,
               "needs a display with a window manager, and xdotool", StackedByAWindowManager);
TEST_F(ImageToolsEndToEnd, ASaveFailureOfTheRangeSelectorIsSaidAboveIt)
{
    OpenActiveAssistant();
    if (HasFatalFailure())
        return;
    Click(assistant_->Panel()->Control(1111)); // the snapshot pages
    CMyShowImageDlg* page = assistant_->Tabs()->Page(0);
    ASSERT_NE(page, nullptr);
    ClickAt(page, QPoint(50, 50));
    ASSERT_EQ(assistant_->focusWidget(), page);
    const QString unwritable = TestTempDir() + QStringLiteral("/missing/cut.bmp");

    RealMessageBoxes real;
    QPointer<CScreenSpyDlg> selector;
    NextModalWatch<QMessageBox> watch([&selector] { return selector.data(); }, CloseWithOk);
    bool ran = false;
    const auto answer = OnNextModal([&](QDialog* d) {
        selector = qobject_cast<CScreenSpyDlg*>(d);
        ASSERT_NE(selector, nullptr) << d->metaObject()->className();
        ran = true;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
        const QPoint from = page->mapToGlobal(QPoint(20, 20));
        const QPoint to = page->mapToGlobal(QPoint(60, 50));
        QTest::mousePress(d, Qt::LeftButton, {}, from);
        QTest::mouseMove(d, to);
        QTest::mouseRelease(d, Qt::LeftButton, {}, to);
        const auto answer = AnswerNextFileDialog(unwritable);
        QTimer::singleShot(0, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
            for (QAction* act : menu->actions())
                if (act->text() == QStringLiteral("保存"))
                    ASSERT_TRUE(wmtest::ClickThroughServer(menu, menu->actionGeometry(act).center()));
            EXPECT_TRUE(WaitUntil([menu] { return !menu->isVisible(); }, kEventLimitMs));
        });
        QTest::mousePress(d, Qt::RightButton, {}, (from + to) / 2);
        EXPECT_TRUE(WaitUntil([&] { return watch.Done() && !d->isVisible(); }, kWaitMs));
    });
    Press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(ran);
    const ShownDialog& seen = watch.Seen();
    // The file and the system's reason come with it.
    EXPECT_TRUE(seen.text.startsWith(QStringLiteral("保存失败\n%1\n").arg(unwritable)) && seen.text.contains(QStringLiteral("missing")))
        << seen.text.toStdString();
    ExpectAboveAndFocused(seen, "the range selector");
    EXPECT_FALSE(QFileInfo::exists(unwritable));
}

// With the assistant up, the author clicks 打开 in the main window where the assistant leaves it
// uncovered: the main window's file dialog shows above the assistant and takes the focus.
QUV_TEST_NEEDS(ImageToolsEndToEnd, DialogsOfTheMainWindowShowAboveTheAssistant,
               "needs a display with a window manager, and xdotool", StackedByAWindowManager);
TEST_F(ImageToolsEndToEnd, DialogsOfTheMainWindowShowAboveTheAssistant)
{
    OpenActiveAssistant();
    if (HasFatalFailure())
        return;
    NextModalWatch<QFileDialog> watch([this] { return assistant_; }, [](QFileDialog* d) { d->reject(); });
    ClickOpenThroughServer();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(WaitUntil([&] { return watch.Done(); }, kWaitMs));
    ExpectAboveAndFocused(watch.Seen(), "the assistant");
}

// The main window's dialogs stay with the main window while the assistant is up: the window
// manager neither hides them with the assistant nor puts them on the assistant's desktop, and it
// gives the focus back to the main window when they close.
namespace {

// The file dialog's 取消, clicked through the X server as the author clicks it.
void CancelThroughServer(QFileDialog* dialog)
{
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QPushButton* cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(wmtest::ClickThroughServer(cancel, cancel->rect().center()));
    const bool closed = WaitUntil([dialog] { return !dialog->isVisible(); }, kEventLimitMs);
    EXPECT_TRUE(closed) << "取消 did not close the file dialog";
    if (!closed)
        dialog->reject();
}

// Two desktops while it lives, the first one shown; one again afterwards.
class TwoDesktops {
public:
    TwoDesktops() { ok_ = wmtest::Xdotool({QStringLiteral("set_num_desktops"), QStringLiteral("2")}) && WaitUntil([] { return wmtest::CurrentDesktop() == 0; }, kEventLimitMs); }
    ~TwoDesktops()
    {
        wmtest::Xdotool({QStringLiteral("set_desktop"), QStringLiteral("0")});
        wmtest::Xdotool({QStringLiteral("set_num_desktops"), QStringLiteral("1")});
    }
    TwoDesktops(const TwoDesktops&) = delete;
    TwoDesktops& operator=(const TwoDesktops&) = delete;
    bool Ok() const { return ok_; }

private:
    bool ok_ = false;
};

} // namespace

// 打开 in the main window with the assistant up, and the author minimises the assistant while the
// file dialog is up: the dialog stays shown, above the main window that waits on it.
QUV_TEST_NEEDS(ImageToolsEndToEnd, TheMainWindowsDialogStaysShownWhenTheAssistantIsMinimised,
               "needs a display with a window manager, and xdotool", StackedByAWindowManager);
TEST_F(ImageToolsEndToEnd, TheMainWindowsDialogStaysShownWhenTheAssistantIsMinimised)
{
    OpenActiveAssistant();
    if (HasFatalFailure())
        return;
    bool minimised = false;
    bool dialogIconic = true;
    bool dialogShown = false;
    NextModalWatch<QFileDialog> watch([this] { return frame.get(); }, [&](QFileDialog* d) {
        minimised = wmtest::Xdotool({QStringLiteral("windowminimize"), QString::number(wmtest::XWindow(assistant_))})
                    && WaitUntil([this] { return wmtest::Iconic(assistant_); }, kEventLimitMs);
        EXPECT_TRUE(wmtest::SyncWithWindowManager());
        dialogIconic = wmtest::Iconic(d);
        dialogShown = d->isVisible() && d->windowHandle()->isExposed();
        if (dialogShown && !dialogIconic)
            CancelThroughServer(d);
        else
            d->reject();
    });
    ClickOpenThroughServer();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(WaitUntil([&] { return watch.Done(); }, kWaitMs));
    ExpectAboveAndFocused(watch.Seen(), "the main window");
    EXPECT_TRUE(minimised) << "the window manager did not minimise the assistant";
    EXPECT_FALSE(dialogIconic) << "the file dialog was minimised with the assistant";
    EXPECT_TRUE(dialogShown) << "the file dialog is not shown";
}

// 打开 in the main window with the assistant up and active, then 取消: the main window, where the
// author was, is active again, for the window manager and for the toolkit (the keys go to it).
QUV_TEST_NEEDS(ImageToolsEndToEnd, TheMainWindowIsActiveAgainWhenItsDialogCloses,
               "needs a display with a window manager, and xdotool", StackedByAWindowManager);
TEST_F(ImageToolsEndToEnd, TheMainWindowIsActiveAgainWhenItsDialogCloses)
{
    OpenActiveAssistant();
    if (HasFatalFailure())
        return;
    NextModalWatch<QFileDialog> watch([this] { return assistant_; }, CancelThroughServer);
    ClickOpenThroughServer();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(WaitUntil([&] { return watch.Done(); }, kWaitMs));
    ExpectAboveAndFocused(watch.Seen(), "the assistant");
    const bool back = WaitUntil([this] { return wmtest::ActiveWindow() == wmtest::XWindow(frame.get()) && QApplication::activeWindow() == frame.get(); },
                                kEventLimitMs);
    EXPECT_TRUE(back) << "active: " << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none")
                      << ", the window manager's " << (wmtest::ActiveWindow() == wmtest::XWindow(assistant_) ? "the assistant" : "another");
}

// The author has moved the assistant to another desktop and clicks 打开 in the main window on
// hers: the file dialog opens on her desktop, above the main window.
QUV_TEST_NEEDS(ImageToolsEndToEnd, TheMainWindowsDialogOpensOnTheAuthorsDesktop,
               "needs a display with a window manager, and xdotool", StackedByAWindowManager);
TEST_F(ImageToolsEndToEnd, TheMainWindowsDialogOpensOnTheAuthorsDesktop)
{
    OpenActiveAssistant();
    if (HasFatalFailure())
        return;
    TwoDesktops desktops;
    ASSERT_TRUE(desktops.Ok());
    ASSERT_TRUE(wmtest::Xdotool({QStringLiteral("set_desktop_for_window"), QString::number(wmtest::XWindow(assistant_)), QStringLiteral("1")}));
    ASSERT_TRUE(WaitUntil([this] { return wmtest::Desktop(assistant_) == 1; }, kEventLimitMs));
    const quint32 own = wmtest::Desktop(frame.get());
    ASSERT_EQ(own, 0u);
    quint32 dialogDesktop = wmtest::kNoDesktop;
    quint32 shownDesktop = wmtest::kNoDesktop;
    NextModalWatch<QFileDialog> watch([this] { return frame.get(); }, [&](QFileDialog* d) {
        dialogDesktop = wmtest::Desktop(d);
        shownDesktop = wmtest::CurrentDesktop();
        d->reject();
    });
    ClickOpenThroughServer();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(WaitUntil([&] { return watch.Done(); }, kWaitMs));
    EXPECT_EQ(dialogDesktop, own) << "the file dialog opened on another desktop";
    EXPECT_EQ(shownDesktop, own) << "the window manager left the author's desktop";
    ExpectAboveAndFocused(watch.Seen(), "the main window");
}

// ---- the main window's other windows while the assistant is up ----
namespace {

// A point of the widget that the assistant does not cover where the author sees both.
std::optional<QPoint> Uncovered(const QWidget* widget, const QWidget* assistant)
{
    const bool sameDesktop = wmtest::Desktop(assistant) == wmtest::Desktop(widget->window());
    for (int y = 3; y < widget->height(); y += 7)
        for (int x = 3; x < widget->width(); x += 11)
            if (!assistant->isVisible() || !sameDesktop || !assistant->frameGeometry().contains(widget->mapToGlobal(QPoint(x, y))))
                return QPoint(x, y);
    return std::nullopt;
}

// A point of the widget for the author's click: where the assistant covers all of it, she first
// drags the assistant aside (through the window manager), beside the widget's middle.
std::optional<QPoint> PointToClick(const QWidget* widget, QWidget* assistant)
{
    if (const std::optional<QPoint> at = Uncovered(widget, assistant))
        return at;
    const QPoint middle = widget->mapToGlobal(widget->rect().center());
    const QRect frame = assistant->frameGeometry();
    const int x = middle.x() < widget->screen()->geometry().center().x() ? middle.x() + 20 : middle.x() - 20 - frame.width();
    if (!wmtest::Xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(wmtest::XWindow(assistant)),
                          QString::number(x), QString::number(frame.y())}))
        return std::nullopt;
    WaitUntil([&] { return !assistant->frameGeometry().contains(middle); }, kEventLimitMs);
    return Uncovered(widget, assistant);
}

// How high the window manager's title bar over the window is (0: it has none).
int TitleBarHeight(const QWidget* window)
{
    return window->geometry().top() - window->frameGeometry().top();
}

// A point on the window's title bar (in the window's coordinates) that `cover` leaves uncovered
// and the screen shows.
std::optional<QPoint> UncoveredOnTitleBar(const QWidget* window, const QWidget* cover)
{
    const int titleBar = TitleBarHeight(window);
    for (int x = 10; titleBar > 0 && x < window->width(); x += 10) {
        const QPoint at = window->mapToGlobal(QPoint(x, -titleBar / 2));
        if (window->screen()->geometry().contains(at) && !cover->frameGeometry().contains(at))
            return QPoint(x, -titleBar / 2);
    }
    return std::nullopt;
}

// Keys pressed on the author's keyboard, through the X server: they go where the window manager
// has put the focus.
bool KeysThroughServer(const QString& keys)
{
    return wmtest::Xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}
bool TypeThroughServer(const QString& text)
{
    return wmtest::Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

// The dialog shown now that was not shown when the finder was made.
class NewDialog {
public:
    NewDialog()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                before_ << w;
    }
    QDialog* operator()() const
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && !before_.contains(w))
                return d;
        return nullptr;
    }

private:
    QList<QPointer<QWidget>> before_;
};

} // namespace

// With the assistant up, the author clicks into the script and presses Ctrl+F: the find dialog
// shows above the assistant, and what she types lands in its find box. It leaves the assistant in
// front when she brings it there.
QUV_TEST_NEEDS(ImageToolsEndToEnd, TheFindDialogOpensAboveTheAssistantAndTakesTheKeys,
               "needs a display with a window manager, and xdotool", StackedByAWindowManager);
TEST_F(ImageToolsEndToEnd, TheFindDialogOpensAboveTheAssistantAndTakesTheKeys)
{
    OpenActiveAssistant();
    if (HasFatalFailure())
        return;
    CEditorView* view = CDocManager::Instance()->GetFirstEditorView();
    ASSERT_NE(view, nullptr);
    QWidget* editor = view->Editor()->viewport();
    const std::optional<QPoint> at = PointToClick(editor, assistant_);
    ASSERT_TRUE(at) << "the assistant covers the script";
    ASSERT_TRUE(wmtest::ClickThroughServer(editor, *at));
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == frame.get() && view->Editor()->hasFocus(); }, kEventLimitMs));
    ASSERT_TRUE(KeysThroughServer(QStringLiteral("ctrl+f")));
    auto* find = frame->findChild<CDiaTViewFind*>();
    ASSERT_NE(find, nullptr);
    const bool settled = WaitUntil(
        [&] {
            return find->isVisible() && wmtest::StackIndex(find) > wmtest::StackIndex(assistant_)
                   && wmtest::ActiveWindow() == wmtest::XWindow(find) && QApplication::activeWindow() == find;
        },
        kEventLimitMs);
    EXPECT_TRUE(settled) << "shown " << find->isVisible() << ", stacked " << wmtest::StackIndex(find) << " over the assistant's "
                         << wmtest::StackIndex(assistant_) << ", active for the window manager "
                         << (wmtest::ActiveWindow() == wmtest::XWindow(find)) << ", for the toolkit " << (QApplication::activeWindow() == find);
    auto* box = find->findChild<QComboBox*>(QStringLiteral("findBox"));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(TypeThroughServer(QStringLiteral("count")));
    EXPECT_TRUE(WaitUntil([box] { return box->currentText() == QStringLiteral("count"); }, kEventLimitMs))
        << box->currentText().toStdString();
    // Enter finds it in the script.
    ASSERT_TRUE(KeysThroughServer(QStringLiteral("Return")));
    CScintillaWnd* script = view->Editor();
    EXPECT_TRUE(WaitUntil([script] { return script->Call(QsciScintillaBase::SCI_GETSELECTIONEND) - script->Call(QsciScintillaBase::SCI_GETSELECTIONSTART) == 5; },
                          kEventLimitMs));

    // The find dialog does not hold the program: a click on the assistant's title bar, where the
    // dialog leaves it uncovered, brings the assistant in front of it, and the program does not put
    // the dialog back above it once the window manager has done so.
    ASSERT_GT(TitleBarHeight(assistant_), 0) << "the assistant has no title bar";
    const std::optional<QPoint> onTitleBar = UncoveredOnTitleBar(assistant_, find);
    ASSERT_TRUE(onTitleBar) << "the find dialog covers the assistant's title bar where it is on the screen";
    ASSERT_TRUE(wmtest::ClickThroughServer(assistant_, *onTitleBar));
    const auto assistantInFront = [&] {
        return wmtest::StackIndex(assistant_) > wmtest::StackIndex(find) && wmtest::ActiveWindow() == wmtest::XWindow(assistant_);
    };
    EXPECT_TRUE(WaitUntil(assistantInFront, kEventLimitMs)) << "the click did not bring the assistant in front";
    // The program has seen the window manager's change while it waited for the manager's answer,
    // and the manager has handled whatever the program asked in return before it answers again.
    ASSERT_TRUE(wmtest::SyncWithWindowManager());
    ASSERT_TRUE(wmtest::SyncWithWindowManager());
    EXPECT_TRUE(assistantInFront()) << "the find dialog went back above the assistant the author brought in front";
    find->close();
    EXPECT_TRUE(WaitUntil([find] { return !find->isVisible(); }, kEventLimitMs));
}

// Each window that the author opens from the main window while the assistant is up shows above
// the assistant and takes the focus: opened by its keys in the script, by a click on the caret pane
// or by a click on its button in the ribbon.
QUV_TEST_NEEDS(ImageToolsEndToEnd, EveryDialogOfTheMainWindowShowsAboveTheAssistant,
               "needs a display with a window manager, and xdotool", StackedByAWindowManager);
TEST_F(ImageToolsEndToEnd, EveryDialogOfTheMainWindowShowsAboveTheAssistant)
{
    OpenActiveAssistant();
    if (HasFatalFailure())
        return;
    CEditorView* view = CDocManager::Instance()->GetFirstEditorView();
    ASSERT_NE(view, nullptr);
    const auto clickUncovered = [this](QWidget* w) {
        ASSERT_TRUE(w && w->isVisible() && w->isEnabled());
        const std::optional<QPoint> at = PointToClick(w, assistant_);
        ASSERT_TRUE(at) << "the assistant covers it";
        ASSERT_TRUE(wmtest::ClickThroughServer(w, *at));
    };
    const auto keysInTheScript = [&](const char* keys) {
        return [&, keys] {
            ASSERT_NO_FATAL_FAILURE(clickUncovered(view->Editor()->viewport()));
            ASSERT_TRUE(WaitUntil([&] { return view->Editor()->hasFocus(); }, kEventLimitMs));
            ASSERT_TRUE(KeysThroughServer(QString::fromLatin1(keys)));
        };
    };
    // A click on the command's button in the ribbon, or where its panel is folded into one button
    // at this width, a click on that button and one on the command in its menu.
    const auto ribbon = [&](int id) {
        return [&, id] {
            frame->UpdateCommandUi();
            QToolButton* button = frame->Ribbon()->ElementButton(id);
            if (button && button->isVisible()) {
                ASSERT_NO_FATAL_FAILURE(clickUncovered(button));
                return;
            }
            for (QToolButton* folded : frame->Ribbon()->findChildren<QToolButton*>()) {
                QMenu* menu = folded->isVisible() ? folded->menu() : nullptr;
                QAction* command = nullptr;
                for (QAction* a : frame->Ribbon()->Actions(id))
                    if (menu && menu->actions().contains(a))
                        command = a;
                if (!command)
                    continue;
                // The menu holds the program in a loop of its own until it closes: the click on
                // the command comes from a timer.
                QTimer pick;
                pick.setInterval(10);
                QObject::connect(&pick, &QTimer::timeout, [&] {
                    if (QApplication::activePopupWidget() != menu || !menu->windowHandle() || !menu->windowHandle()->isExposed())
                        return;
                    pick.stop();
                    EXPECT_TRUE(wmtest::ClickThroughServer(menu, menu->actionGeometry(command).center()));
                });
                pick.start();
                ASSERT_NO_FATAL_FAILURE(clickUncovered(folded));
                EXPECT_TRUE(WaitUntil([&] { return !pick.isActive() && !menu->isVisible(); }, kEventLimitMs));
                return;
            }
            FAIL() << "no button of the ribbon shows command " << id;
        };
    };
    const struct {
        const char* name;
        std::function<void()> open;
    } cases[] = {
        {"查找/替换 (Ctrl+F)", keysInTheScript("ctrl+f")},
        {"新建 (Ctrl+N)", keysInTheScript("ctrl+n")},
        {"转到行 (the caret pane)", [&] { ASSERT_NO_FATAL_FAILURE(clickUncovered(frame->StatusPane(ID_STATUSBAR_PANE2))); }},
        {"选项", ribbon(ID_BUTTON_QDSETTING)},
        {"USB设备管理", ribbon(ID_DEVICES_MANAGE)},
        {"WIFI设备管理", ribbon(ID_WIFI_MANAGER)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        assistant_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(assistant_));
        NextModalWatch<QDialog> watch([this] { return assistant_; }, [](QDialog* d) { d->reject(); }, NewDialog());
        c.open();
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(WaitUntil([&] { return watch.Done(); }, kWaitMs));
        ExpectAboveAndFocused(watch.Seen(), "the assistant");
        ASSERT_TRUE(WaitUntil([] { return !QApplication::activeModalWidget(); }, kEventLimitMs));
    }
}

namespace {

// Whether the dialog stays on top and stands above the tool window in the window manager's
// stacking order: where the author sees it.
bool StandsAbove(const QWidget* dialog, const QWidget* tool)
{
    const int index = wmtest::StackIndex(dialog);
    return wmtest::StaysAbove(dialog) && index >= 0 && index > wmtest::StackIndex(tool);
}

// Whether the dialog stands above the tool window and is the active window, for the window manager
// and for the toolkit: where the author sees it and types into it.
bool InFrontOf(const QWidget* dialog, const QWidget* tool)
{
    return StandsAbove(dialog, tool) && wmtest::ActiveWindow() == wmtest::XWindow(dialog) && QApplication::activeWindow() == dialog;
}

// Where the dialog stands against the tool window, in words for a failure.
std::string StandingOf(const QWidget* dialog, const QWidget* tool)
{
    const quint32 active = wmtest::ActiveWindow();
    return QStringLiteral("it %1 on top, stacked %2 (the tool window %3), the window manager's active window %4, the toolkit's %5")
        .arg(wmtest::StaysAbove(dialog) ? "stays" : "does not stay")
        .arg(wmtest::StackIndex(dialog))
        .arg(wmtest::StackIndex(tool))
        .arg(active == wmtest::XWindow(dialog) ? "the dialog" : active == wmtest::XWindow(tool) ? "the tool window" : "another")
        .arg(QApplication::activeWindow() == dialog ? "the dialog" : "another")
        .toStdString();
}

// A way in which the author takes a tool window away from her desktop and brings it back: the
// xdotool commands, each with the state the window manager has put the tool window in once it is done.
struct AwayAndBack {
    QStringList away;
    std::function<bool()> gone;
    QStringList back;
    std::function<bool()> returned;
};

// The tool window taken away and brought back with the dialog up: empty when the dialog stopped
// staying on top while the tool window was away and stood above it with the focus once it was back,
// else what came otherwise. `whileAway` acts in between.
std::string TakenAwayAndBack(QWidget* dialog, const QWidget* tool, const AwayAndBack& how, const std::function<void()>& whileAway = {})
{
    if (!wmtest::Xdotool(how.away) || !WaitUntil(how.gone, kEventLimitMs))
        return "the window manager did not take the tool window away";
    if (!WaitUntil([dialog] { return !wmtest::StaysAbove(dialog); }, kEventLimitMs))
        return "the dialog still stays on top with the tool window away";
    if (whileAway)
        whileAway();
    if (!wmtest::Xdotool(how.back) || !WaitUntil(how.returned, kEventLimitMs))
        return "the window manager did not bring the tool window back";
    if (!WaitUntil([&] { return InFrontOf(dialog, tool); }, kEventLimitMs))
        return "the dialog is not above the tool window brought back with the focus: " + StandingOf(dialog, tool);
    return {};
}

} // namespace

// 打开 in the main window with the assistant up: the file dialog shows above the assistant with
// the focus and stays on top; `act` runs with it up, and it is closed then.
void ImageToolsEndToEnd::WithTheFileDialogUp(const std::function<void(QFileDialog*)>& act)
{
    bool onTop = false;
    NextModalWatch<QFileDialog> watch([this] { return assistant_; }, [&](QFileDialog* d) {
        onTop = wmtest::StaysAbove(d);
        act(d);
        d->reject();
    });
    ClickOpenThroughServer();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(WaitUntil([&] { return watch.Done(); }, kWaitMs));
    ExpectAboveAndFocused(watch.Seen(), "the assistant");
    EXPECT_TRUE(onTop) << "the file dialog does not stay on top beside the assistant";
}

// 打开 in the main window with the assistant up: the file dialog stays on top only while the
// assistant is shown. With the assistant minimised it no longer covers the window of another
// program that the author turns to; each time the assistant is shown again the dialog stands above
// it again and holds the focus (the window manager had sometimes left it below the assistant it
// restored, covered, while the keys went to it), however loaded the machine.
QUV_TEST_NEEDS(ImageToolsEndToEnd, TheMainWindowsDialogStaysOnTopOnlyWhileTheAssistantIsShown,
               "needs a display with a window manager, xdotool, and xmessage for the window of another program",
               [] { return StackedByAWindowManager() && HasTool("xmessage"); });
TEST_F(ImageToolsEndToEnd, TheMainWindowsDialogStaysOnTopOnlyWhileTheAssistantIsShown)
{
    OpenActiveAssistant();
    if (HasFatalFailure())
        return;
    QProcess other;
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-title"), QStringLiteral("quv-other-program"), QStringLiteral("another program")});
    ASSERT_TRUE(other.waitForStarted());
    const auto endOther = qScopeGuard([&other] {
        other.kill();
        other.waitForFinished();
    });
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"), QStringLiteral("quv-other-program")});
    ASSERT_TRUE(search.waitForFinished(kEventLimitMs) && search.exitCode() == 0);
    const quint32 otherWindow = QString::fromLatin1(search.readAllStandardOutput()).split(u'\n').first().trimmed().toUInt();
    ASSERT_NE(otherWindow, 0u);
    assistant_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(assistant_));

    // Minimised, and shown again as a click on it in a task bar does.
    const QString assistantWindow = QString::number(wmtest::XWindow(assistant_));
    const AwayAndBack minimised{{QStringLiteral("windowminimize"), assistantWindow},
                                [this] { return wmtest::Iconic(assistant_); },
                                {QStringLiteral("windowactivate"), assistantWindow},
                                [this] { return !wmtest::Iconic(assistant_) && !assistant_->isMinimized(); }};
    // The restores to make; the first that leaves the dialog elsewhere ends them.
    constexpr int kRestores = 20;
    bool otherProgramOnTop = false;
    int inFront = 0;
    std::string stopped;
    WithTheFileDialogUp([&](QFileDialog* d) {
        const auto otherOnTop = [&] {
            otherProgramOnTop = wmtest::Xdotool({QStringLiteral("windowactivate"), QString::number(otherWindow)})
                                && WaitUntil([&] { return wmtest::StackIndexOf(otherWindow) > wmtest::StackIndex(d); }, kEventLimitMs);
        };
        for (int round = 1; round <= kRestores && stopped.empty(); ++round) {
            stopped = TakenAwayAndBack(d, assistant_, minimised, round == 1 ? std::function<void()>(otherOnTop) : nullptr);
            if (stopped.empty())
                ++inFront;
            else
                stopped += " (restore " + std::to_string(round) + ")";
        }
    });
    EXPECT_TRUE(otherProgramOnTop) << "the file dialog covers the other program's active window";
    EXPECT_EQ(inFront, kRestores) << stopped;
}

// 打开 in the main window with the assistant up: a click on the assistant's title bar, where the
// dialog leaves it uncovered, lets the window manager bring the assistant in front, but the dialog
// holds the program and goes back above it, however often the author clicks (each time the window
// manager followed the program's restack, the program answers its next change anew).
QUV_TEST_NEEDS(ImageToolsEndToEnd, TheMainWindowsDialogGoesBackAboveTheAssistantAfterEveryClickOnIt,
               "needs a display with a window manager, and xdotool", StackedByAWindowManager);
TEST_F(ImageToolsEndToEnd, TheMainWindowsDialogGoesBackAboveTheAssistantAfterEveryClickOnIt)
{
    OpenActiveAssistant();
    if (HasFatalFailure())
        return;
    constexpr int kClicks = 24;
    int inFront = 0;
    std::string stopped = "the file dialog did not come up";
    WithTheFileDialogUp([&](QFileDialog* d) {
        stopped.clear();
        const std::optional<QPoint> onTitleBar = UncoveredOnTitleBar(assistant_, d);
        if (!onTitleBar) {
            stopped = "the file dialog covers the assistant's title bar where it is on the screen";
            return;
        }
        const auto above = [&] { return StandsAbove(d, assistant_); };
        // A click on the dialog's own title bar between two on the assistant's, so that the window
        // manager never takes two in a row on the assistant for a double click (which maximises it).
        const QPoint onDialogsTitleBar(d->width() / 2, -TitleBarHeight(d) / 2);
        for (int click = 1; click <= kClicks && stopped.empty(); ++click) {
            if (!wmtest::ClickThroughServer(assistant_, *onTitleBar) || !wmtest::SyncWithWindowManager()
                || !wmtest::ClickThroughServer(d, onDialogsTitleBar))
                stopped = "the clicks did not reach the display";
            // The program sees the window manager's change and asks in return before the manager answers the sync.
            else if (!wmtest::SyncWithWindowManager() || !wmtest::SyncWithWindowManager() || !WaitUntil(above, kEventLimitMs))
                stopped = "the dialog is not above the assistant after click " + std::to_string(click) + ": " + StandingOf(d, assistant_);
            else
                ++inFront;
        }
    });
    EXPECT_EQ(inFront, kClicks) << stopped;
}

// 打开 in the main window with the assistant up, and the author moves the assistant to another
// desktop: there it is not shown on hers, so the file dialog no longer stays on top (it would cover
// the windows of other programs she turns to); brought back to her desktop, the assistant has the
// dialog above it again, with the focus.
QUV_TEST_NEEDS(ImageToolsEndToEnd, TheMainWindowsDialogStaysOnTopOnlyWhileTheAssistantIsOnTheAuthorsDesktop,
               "needs a display with a window manager, and xdotool", StackedByAWindowManager);
TEST_F(ImageToolsEndToEnd, TheMainWindowsDialogStaysOnTopOnlyWhileTheAssistantIsOnTheAuthorsDesktop)
{
    OpenActiveAssistant();
    if (HasFatalFailure())
        return;
    TwoDesktops desktops;
    ASSERT_TRUE(desktops.Ok());
    const QString assistantWindow = QString::number(wmtest::XWindow(assistant_));
    const AwayAndBack toTheOtherDesktop{{QStringLiteral("set_desktop_for_window"), assistantWindow, QStringLiteral("1")},
                                        [this] { return wmtest::Desktop(assistant_) == 1; },
                                        {QStringLiteral("set_desktop_for_window"), assistantWindow, QStringLiteral("0")},
                                        [this] { return wmtest::Desktop(assistant_) == 0; }};
    std::string went = "the file dialog did not come up";
    WithTheFileDialogUp([&](QFileDialog* d) { went = TakenAwayAndBack(d, assistant_, toTheOtherDesktop); });
    EXPECT_EQ(went, "");
}
