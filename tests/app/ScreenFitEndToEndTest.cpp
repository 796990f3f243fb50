// Windows that fit the screen and texts that can be read, in the main window as the program
// wires itself, against the simulated web services and a simulated phone through the real debug
// bridge. Under a virtual display of 1366x768 and of 1920x1080 with a window manager (see
// CMakeLists.txt) the frames the manager draws are measured: the main window (also with a project
// on the command line), the image assistant on each of its pages and the dialogs of the ribbon open
// inside the screen. Everywhere: lists show their whole texts, titles fit their title bars, every
// 选项 tab shows, texts keep their contrast in every skin, and recent projects of the same name
// can be told apart.
#include "ApkFixture.h"
#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "SimPhone.h"
#include "WiredFrameFixture.h"
#include "WindowManagerState.h"
#include "core/BackupStore.h"
#include "core/CommandIds.h"
#include "core/MessageBox.h"
#include "core/Readability.h"
#include "core/RibbonBar.h"
#include "core/ProjectState.h"
#include "core/ScreenFit.h"
#include "core/StartupLoading.h"
#include "device/DeviceGlobals.h"
#include "device/MyDevicesListDlg.h"
#include "device/PackTemplate.h"
#include "editor/ChildFrame.h"
#include "editor/DocManager.h"
#include "editor/SettingDlg.h"
#include "imagetools/ButtonCollection.h"
#include "imagetools/ImageAssistantDlg.h"
#include "imagetools/ImageToolsWiring.h"
#include "online/DlgUserLogin.h"
#include "online/LoginToken.h"
#include "project/BackupManager.h"
#include "project/NewProjectDialogs.h"
#include "project/RecentFiles.h"
#include "project/StartPage.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QWindow>
#include <optional>

using namespace quvtest;

namespace {

constexpr int kWaitMs = kWorkLimitMs;
const QString kToken = QStringLiteral("tok-0123456789abcdefghijkl");

using wmtest::Framed;

// The frame the window manager drew around a shown window; null until it has framed it.
QRect ManagedFrame(const QWidget* w)
{
    QWindow* handle = w->windowHandle();
    if (!w->isVisible() || !handle || !handle->isExposed() || handle->frameMargins().top() <= 0)
        return {};
    return handle->frameGeometry();
}

std::string Describe(const QWidget* w)
{
    return (QString::fromLatin1(w->metaObject()->className()) + u' ' + w->windowTitle()).toStdString();
}

std::string Describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Expects the window's frame, its title bar included, inside the available area of its screen,
// once the window manager has framed and placed it.
void ExpectInsideScreen(const QWidget* w)
{
    const QRect area = w->screen()->availableGeometry();
    QRect frame;
    WaitUntil([&] {
        frame = ManagedFrame(w);
        return !frame.isNull() && area.contains(frame);
    }, kEventLimitMs);
    EXPECT_TRUE(!frame.isNull() && area.contains(frame))
        << Describe(w) << ": frame " << Describe(frame) << " on a screen area of " << Describe(area);
}

// Waits until a dialog that has just shown meets `condition`, or 10 s. A dialog's window is created
// at the size its widget had before its layout sized it (100x30), then resized and mapped; on a
// loaded machine the dialog has been seen laid out at that first size for a moment after it came
// up. What the author meets is the size the window settles at: one that stays too small still fails.
void WaitUntilSettled(const std::function<bool()>& condition)
{
    WaitUntil(condition, kEventLimitMs);
}

// Expects a control of a shown window inside the screen, where the author can reach it.
void ExpectControlOnScreen(const QWidget* control)
{
    const QRect area = control->screen()->availableGeometry();
    const QRect shown(control->mapToGlobal(QPoint(0, 0)), control->size());
    EXPECT_TRUE(control->isVisible() && area.contains(shown))
        << control->objectName().toStdString() << " at " << Describe(shown) << " on " << Describe(area);
}

// The headers of the columns of a list whose texts (the header's or a row's) do not show whole.
QStringList CutColumns(QTreeWidget* list)
{
    QStringList cut;
    for (int c = 0; c < list->columnCount(); ++c) {
        const int needed = std::max(static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c), list->header()->sectionSizeHint(c));
        if (list->header()->sectionSize(c) < needed)
            cut << QStringLiteral("%1 (%2 < %3)").arg(list->headerItem()->text(c)).arg(list->header()->sectionSize(c)).arg(needed);
    }
    return cut;
}

// The contrast of every visible text of a dialog drawn on the dialog's own background (labels,
// check boxes, radio buttons) that falls short: 4.5:1, 3:1 for large text (18 points and more).
QStringList FaintTexts(QWidget* dialog)
{
    QStringList faint;
    const QColor background = dialog->palette().color(dialog->backgroundRole());
    QList<QWidget*> texts;
    for (QLabel* l : dialog->findChildren<QLabel*>())
        if (!l->text().isEmpty() && l->textFormat() != Qt::RichText)
            texts << l;
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b))
            texts << b;
    for (QWidget* w : texts) {
        if (!w->isVisible() || !w->isEnabled())
            continue;
        const QColor text = w->palette().color(w->foregroundRole());
        const double needed = w->font().pointSizeF() >= 18 ? 3.0 : kReadableContrast;
        const double ratio = ContrastRatio(text, background);
        if (ratio < needed) {
            const QString shown = qobject_cast<QLabel*>(w) ? static_cast<QLabel*>(w)->text() : static_cast<QAbstractButton*>(w)->text();
            faint << QStringLiteral("%1 %2 on %3 (%4)").arg(shown, text.name(), background.name()).arg(ratio, 0, 'f', 1);
        }
    }
    return faint;
}

class ScreenFitEndToEnd : public WiredFrameTest {
protected:
    void SetUp() override
    {
        QUV_SKIP_WITHOUT_TOOL("adb");
        WiredFrameTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        web_ = onlinetest::StartSim();
        ASSERT_TRUE(web_);
        web_->AddAccount("author", "pw-1", kToken.toStdString());
        // The server's debug runtime is older than the phone's: no update is offered.
        web_->SetVersion("5", {"1.0.0", "", "dQuvApp.apk", ""});
        SetLoginToken(QString());
        bridge_ = devicetest::StartPrivateBridge();
        ASSERT_TRUE(bridge_);
        g_bDeviceAppAlive = false;
        // The start-up's folders and settings (the backup folders among them).
        LoadStartupData({});
        ASSERT_TRUE(QFileInfo(g_strAutoBakAndroidDir).isDir());
    }
    void TearDown() override
    {
        SetMessageBoxHook([](const QString& text, const QString& caption, unsigned type) {
            return MessageBoxRecorder::Instance().Answer(text, caption, type);
        });
        StopDevicePoll();
        if (hooks.destroyToolWindows)
            hooks.destroyToolWindows();
        frame.reset();
        phone_.reset();
        bridge_.reset();
        SetLoginToken(QString());
        g_bDeviceAppAlive = false;
    }

    QToolButton* RibbonButton(int id)
    {
        frame->UpdateCommandUi();
        return frame->Ribbon()->ElementButton(id);
    }
    // A click on a ribbon button, as the author makes it (a command of the application menu is
    // sent as its item sends it); `onModal` answers the dialog it opens.
    void Click(int id, std::function<void(QDialog*)> onModal = {})
    {
        QToolButton* b = RibbonButton(id);
        ASSERT_TRUE(frame->IsCommandEnabled(id)) << id;
        // Some commands open their dialog from a posted event, after the click has returned.
        auto seen = std::make_shared<bool>(false);
        std::optional<quvtest::ModalAnswer> answer;
        if (onModal)
            answer.emplace(OnNextModal([seen, onModal](QDialog* d) {
                *seen = true;
                onModal(d);
            }));
        if (b)
            QTest::mouseClick(b, Qt::LeftButton);
        else
            frame->OnCommand(id);
        if (onModal)
            EXPECT_TRUE(WaitUntil([seen] { return *seen; }, kWaitMs)) << "no dialog came up for " << id;
    }

    void PlugInPhone()
    {
        phone_ = std::make_unique<devicetest::SimPhone>(
            QStringList{QStringLiteral("--runtime-running"), QStringLiteral("--package"), QStringLiteral("com.quv.app=2.1.0")});
        ASSERT_TRUE(phone_->Ready());
        const QString out = bridge_->Run({QStringLiteral("connect"), phone_->Serial()});
        ASSERT_TRUE(out.contains(QStringLiteral("connected to"))) << out.toStdString();
    }

    std::unique_ptr<websim::WebSim> web_;
    std::unique_ptr<devicetest::PrivateBridgeServer> bridge_;
    std::unique_ptr<devicetest::SimPhone> phone_;
};

// The first window opens inside the screen with its title bar and status bar, whether it starts
// with the start page or with a project named on the command line (opened before it shows).
QUV_TEST_NEEDS(ScreenFitEndToEnd, TheMainWindowOpensInsideTheScreen, "needs a display with a window manager", Framed);
TEST_F(ScreenFitEndToEnd, TheMainWindowOpensInsideTheScreen)
{
    for (const bool withProject : {false, true}) {
        SCOPED_TRACE(withProject ? "a project on the command line" : "the start page");
        if (withProject) {
            // As the program starts: the command line opens before the frame shows.
            const QString file = WriteDemoProject("count = 1\r\n");
            frame.reset();
            MakeFrame();
            CQDApp::OpenCommandLine(file, frame->Services());
            ShowFrame();
            ASSERT_TRUE(g_bProjectLoaded);
        }
        ExpectInsideScreen(frame.get());
        ExpectControlOnScreen(frame->statusBar());
        ExpectControlOnScreen(frame->StatusPane(ID_STATUSBAR_LINK));
    }
}

// 图色助手 opens inside the screen, after the login dialog (which does too), and stays there on each
// of its pages, with the panel's page buttons in reach; the close box closes it.
QUV_TEST_NEEDS(ScreenFitEndToEnd, TheImageAssistantOpensInsideTheScreenOnEveryPage,
               "needs a display with a window manager", Framed);
TEST_F(ScreenFitEndToEnd, TheImageAssistantOpensInsideTheScreenOnEveryPage)
{
    ASSERT_TRUE(frame->Services().openProject(WriteDemoProject("count = 1\r\n")));
    hooks.createToolWindows();
    CMyImageAssistantDlg* assistant = ImageAssistant();
    ASSERT_NE(assistant, nullptr);
    Click(ID_ASSISTANT, [](QDialog* d) {
        auto* login = qobject_cast<CDlgUserLogin*>(d);
        ASSERT_NE(login, nullptr);
        ExpectInsideScreen(login);
        QTest::keyClicks(login->AccountEdit(), QStringLiteral("author"));
        QTest::keyClicks(login->PasswordEdit(), QStringLiteral("pw-1"));
        QTest::keyClick(login->PasswordEdit(), Qt::Key_Return);
        EXPECT_TRUE(WaitUntil([login] { return !login->isVisible(); }, kWaitMs));
    });
    ASSERT_TRUE(IsLoggedIn());
    ASSERT_TRUE(assistant->isVisible());
    CMyButtonCollection* panel = assistant->Panel();
    for (const int page : {1111, 1113, 1112, 1111}) {
        SCOPED_TRACE(page);
        QWidget* button = panel->Control(page);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        ExpectInsideScreen(assistant);
        for (const int id : {1111, 1113, 1112})
            ExpectControlOnScreen(panel->Control(id));
    }
    assistant->close();
    EXPECT_FALSE(assistant->isVisible());
}

// The dialogs of the ribbon's commands open inside the screen; a message box too.
QUV_TEST_NEEDS(ScreenFitEndToEnd, TheRibbonsDialogsOpenInsideTheScreen,
               "needs a display with a window manager", Framed);
TEST_F(ScreenFitEndToEnd, TheRibbonsDialogsOpenInsideTheScreen)
{
    ASSERT_TRUE(frame->Services().openProject(WriteDemoProject("count = 1\r\n")));
    SetLoginToken(kToken);
    SetMessageBoxHook({});
    const int commands[] = {ID_BUTTON_QDSETTING, ID_QD_BAKMANAGER, ID_QD_REAL_BAK, ID_DEVICES_MANAGE,
                            ID_WIFI_MANAGER,     ID_FILE_NEW,      ID_BTN_ABOUT,   ID_BTN_PLUGIN,
                            ID_BTN_GETAPPINFO,   ID_RESETADBSERVER};
    for (const int id : commands) {
        SCOPED_TRACE(id);
        Click(id, [](QDialog* d) {
            ExpectInsideScreen(d);
            d->reject();
        });
    }
}

// The device picker shows a phone's whole serial, the backup manager its whole times, on both
// of its pages.
TEST_F(ScreenFitEndToEnd, ListsShowTheirWholeTexts)
{
    PlugInPhone();
    if (HasFatalFailure())
        return;
    // The program's background scan, which the picker lists.
    ASSERT_EQ(frame->Services().scanDevices(), 1);
    Click(ID_DEVICES_MANAGE, [&](QDialog* d) {
        auto* picker = qobject_cast<CMyDevicesListDlg*>(d);
        ASSERT_NE(picker, nullptr);
        QTreeWidget* list = picker->List();
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(1), phone_->Serial());
        EXPECT_EQ(CutColumns(list).join(u'|').toStdString(), "");
        d->reject();
    });

    const QString file = WriteDemoProject("count = 1\r\n");
    ASSERT_TRUE(frame->Services().openProject(file));
    ASSERT_EQ(MakeBackupFolder(QFileInfo(file).absolutePath(), g_strAutoBakAndroidDir + "/" +
                               BackupFolderName(BackupKind::Automatic, "demo", "20240131235958")), 0);
    Click(ID_QD_REAL_BAK, [](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>("ok"), Qt::LeftButton); });
    Click(ID_QD_BAKMANAGER, [](QDialog* d) {
        auto* manager = qobject_cast<CMyBakManagerPage*>(d);
        ASSERT_NE(manager, nullptr);
        auto* tabs = manager->findChild<QTabWidget*>("tabs");
        ASSERT_NE(tabs, nullptr);
        for (int page = 0; page < tabs->count(); ++page) {
            SCOPED_TRACE(page);
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(page).center());
            auto* list = tabs->currentWidget()->findChild<QTreeWidget*>("backups");
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->topLevelItemCount(), 1);
            EXPECT_EQ(CutColumns(list).join(u'|').toStdString(), "");
        }
        d->reject();
    });
}

// Every tab of 选项 shows, none behind scroll arrows.
TEST_F(ScreenFitEndToEnd, EveryOptionsTabShows)
{
    Click(ID_BUTTON_QDSETTING, [](QDialog* d) {
        auto* options = qobject_cast<CQDSettingDlg*>(d);
        ASSERT_NE(options, nullptr);
        QTabBar* bar = options->tabs->tabBar();
        ASSERT_EQ(bar->count(), 5);
        const auto hidden = [bar] {
            QStringList hidden;
            for (int i = 0; i < bar->count(); ++i)
                if (!bar->rect().contains(bar->tabRect(i)))
                    hidden << QStringLiteral("%1 at %2 of %3").arg(bar->tabText(i), QString::fromStdString(Describe(bar->tabRect(i))),
                                                                   QString::fromStdString(Describe(bar->rect())));
            return hidden;
        };
        WaitUntilSettled([&] { return hidden().isEmpty(); });
        EXPECT_EQ(hidden().join(u'|').toStdString(), "");
        for (QToolButton* arrow : bar->findChildren<QToolButton*>())
            EXPECT_FALSE(arrow->isVisible());
        d->reject();
    });
}

// The title bar of a message box (重启服务's) and of the packing-environment dialog shows the whole
// title.
TEST_F(ScreenFitEndToEnd, TitlesShowWhole)
{
    SetMessageBoxHook({});
    Click(ID_RESETADBSERVER, [](QDialog* d) {
        auto* box = qobject_cast<QMessageBox*>(d);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("QUV"));
        WaitUntilSettled([box] { return box->width() >= TitleBarWidth(box->windowTitle()); });
        EXPECT_GE(box->width(), TitleBarWidth(box->windowTitle()));
        box->reject();
    });
    SetMessageBoxHook([](const QString& text, const QString& caption, unsigned type) {
        return MessageBoxRecorder::Instance().Answer(text, caption, type);
    });

    if (!devicetest::PackToolsInstalled() || devicetest::SeedTemplatePackage().isEmpty())
        GTEST_SKIP() << "no packing template";
    // The server offers the local release package: 调试安装 rebuilds the packing environment.
    web_->SetVersion("3", {"2.1.0", "", "rQuvApp.apk", ""});
    Click(ID_BTN_INSTALLQDAPK, [](QDialog* d) {
        auto* packing = qobject_cast<CDlg_Unpacket*>(d);
        ASSERT_NE(packing, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(packing));
        WaitUntilSettled([packing] { return packing->width() >= TitleBarWidth(packing->windowTitle()); });
        EXPECT_GE(packing->width(), TitleBarWidth(packing->windowTitle())) << packing->windowTitle().toStdString();
        static_cast<QDialog*>(packing)->reject();
    });
}

// In every skin the status bar's link, the start page's texts and the texts of the dialogs with
// a background of their own (用户登录, 创建项目) keep a contrast of 4.5:1.
TEST_F(ScreenFitEndToEnd, TextsAreReadableInEverySkin)
{
    frame->Services().showStartPage();
    const QList<CChildFrame*> pages = CDocManager::Instance()->Documents(DocumentKind::StartPage);
    ASSERT_EQ(pages.size(), 1);
    QTextBrowser* browser = static_cast<CStartView*>(pages.first()->GetView())->Page()->browser;
    QLabel* link = frame->StatusPane(ID_STATUSBAR_LINK);
    ASSERT_NE(link, nullptr);
    for (int look = ID_VIEW_APPLOOK_FIRST; look <= ID_VIEW_APPLOOK_LAST; ++look) {
        SCOPED_TRACE(testing::Message() << "look " << look);
        frame->OnCommand(look);
        QApplication::processEvents();
        const QColor bar = frame->statusBar()->palette().color(frame->statusBar()->backgroundRole());
        const QColor linkText = link->palette().color(link->foregroundRole());
        EXPECT_GE(ContrastRatio(linkText, bar), kReadableContrast) << linkText.name().toStdString() << " on " << bar.name().toStdString();

        const QColor page = browser->document()->rootFrame()->frameFormat().background().color();
        ASSERT_TRUE(page.isValid());
        for (const QString& text : {QStringLiteral("最近打开项目"), QStringLiteral("平台")}) {
            QTextCursor at = browser->document()->find(text);
            ASSERT_FALSE(at.isNull()) << text.toStdString();
            const QTextCharFormat format = at.charFormat();
            const QColor shown = format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                                                  : browser->palette().color(QPalette::Text);
            EXPECT_GE(ContrastRatio(shown, page), kReadableContrast)
                << text.toStdString() << ": " << shown.name().toStdString() << " on " << page.name().toStdString();
        }

        for (const int id : {ID_BTN_USERLOGIN, ID_FILE_NEW})
            Click(id, [id](QDialog* d) {
                ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
                EXPECT_EQ(FaintTexts(d).join(u'|').toStdString(), "") << id;
                d->reject();
            });
    }
}

// Recent projects of the same name in other folders: the start page names each one's folder when
// the pointer rests on it.
TEST_F(ScreenFitEndToEnd, RecentProjectsOfTheSameNameShowTheirFolders)
{
    const QString first = WriteDemoProject("a = 1\r\n");
    const QString secondFolder = TestTempDir() + QStringLiteral("/copy/demo");
    ASSERT_TRUE(QDir().mkpath(secondFolder));
    const QString second = secondFolder + QStringLiteral("/demo.quvproj");
    ASSERT_TRUE(QFile::copy(first, second));
    AddToRecentFileList(first);
    AddToRecentFileList(second);
    frame->Services().showStartPage();
    const QList<CChildFrame*> pages = CDocManager::Instance()->Documents(DocumentKind::StartPage);
    ASSERT_EQ(pages.size(), 1);
    QTextBrowser* browser = static_cast<CStartView*>(pages.first()->GetView())->Page()->browser;
    QStringList shown;
    QTextCursor at(browser->document());
    for (;;) {
        at = browser->document()->find(QStringLiteral("demo"), at);
        if (at.isNull())
            break;
        QTextCursor middle(browser->document());
        middle.setPosition((at.selectionStart() + at.selectionEnd()) / 2);
        const QPoint point = browser->cursorRect(middle).center();
        QHelpEvent hover(QEvent::ToolTip, point, browser->viewport()->mapToGlobal(point));
        QApplication::sendEvent(browser->viewport(), &hover);
        shown << (QToolTip::isVisible() ? QFileInfo(QToolTip::text()).absolutePath() : QString());
        QToolTip::hideText();
    }
    EXPECT_EQ(shown.join(u'|').toStdString(),
              (QFileInfo(second).absolutePath() + u'|' + QFileInfo(first).absolutePath()).toStdString());
}

} // namespace
