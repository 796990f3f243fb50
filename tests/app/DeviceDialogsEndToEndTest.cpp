// The device dialogs in the running main window, wired as the program wires itself: WIFI设备管理
// connects a simulated phone through the real debug bridge, APP信息 lists its applications, and
// 插件 installs a plug-in package from the simulated web services, whose catalogue the editor then
// offers; hostile packages change nothing on disk. A phone's answer past the limit is shown up to it.
#include "ArchiveEntries.h"
#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "SimPhone.h"
#include "WiredFrameFixture.h"
#include "app/TerminateSignals.h"
#include "core/AppGlobals.h"
#include "core/CommandIds.h"
#include "core/MainFrame.h"
#include "core/MessageBox.h"
#include "core/MyProgressDlg.h"
#include "core/DialogRun.h"
#include "core/QDApp.h"
#include "core/TextProgressCtrl.h"
#include "core/Settings.h"
#include "device/DeviceGlobals.h"
#include "device/PackageSelectDlg.h"
#include "device/PluginDlg.h"
#include "device/WirelessConnectDlg.h"
#include "editor/ApiMng.h"
#include "platform/Workers.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

using namespace quvtest;

namespace {

QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

class DeviceDialogsEndToEnd : public WiredFrameTest {
protected:
    void SetUp() override
    {
        QUV_SKIP_WITHOUT_TOOL("adb");
        WiredFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        web_ = onlinetest::StartSim();
        ASSERT_TRUE(web_);
        bridge_ = devicetest::StartPrivateBridge();
        ASSERT_TRUE(bridge_);
        g_bDeviceAppAlive = false;
        const QString file = WriteDemoProject("count = 1\r\n");
        ASSERT_TRUE(frame->Services().openProject(file));
        projectPlugins_ = QFileInfo(file).absolutePath() + "/demo/plugin";
    }
    void TearDown() override
    {
        frame.reset();
        bridge_.reset();
        g_bDeviceAppAlive = false;
    }

    // Runs a command as the ribbon does and drives the dialog it opens.
    template <class T>
    void Run(int id, std::function<void(T*)> drive)
    {
        ASSERT_TRUE(frame->IsCommandEnabled(id)) << id;
        bool seen = false;
        // The dialog is closed afterwards where `drive` left it open.
        const ModalAnswer answer = OnNextModal(
            [&](QDialog* dialog) {
                seen = true;
                drive(static_cast<T*>(dialog));
                if (dialog->isVisible())
                    dialog->reject();
            },
            [](const QDialog* dialog) { return qobject_cast<const T*>(dialog) != nullptr; });
        frame->OnCommand(id);
        EXPECT_TRUE(seen) << id;
    }

    // Connects the phone through WIFI设备管理 as a user does: its address typed, 连接 clicked.
    void ConnectOverWifi(const devicetest::SimPhone& phone)
    {
        Run<CQDWirelessConnectDlg>(ID_WIFI_MANAGER, [&](CQDWirelessConnectDlg* dlg) {
            QLineEdit* edit = dlg->AddressEdit();
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, phone.Host());
            QTest::mouseClick(dlg->ConnectButton(), Qt::LeftButton);
            EXPECT_EQ(dlg->result(), QDialog::Accepted);
        });
    }

    std::unique_ptr<websim::WebSim> web_;
    std::unique_ptr<devicetest::PrivateBridgeServer> bridge_;
    QString projectPlugins_;
};

TEST_F(DeviceDialogsEndToEnd, WifiConnectThenTheInstalledApps)
{
    devicetest::SimPhone phone({"--runtime-running", "--package", "com.quv.app=2.1.0", "--package",
                                "com.x.game=1.0;游戏;com.x.game.Main;com.x.game.Second"});
    ASSERT_TRUE(phone.Ready());
    const QString serial = phone.Host() + ":5555";
    EXPECT_FALSE(frame->windowTitle().contains(serial));

    ConnectOverWifi(phone);
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join('|').toStdString();
    EXPECT_TRUE(frame->windowTitle().contains(serial)) << frame->windowTitle().toStdString();
    EXPECT_EQ(ReadSetting("LASTCONNECT", "IP"), phone.Host());
    EXPECT_TRUE(bridge_->Run({"devices"}).contains(serial + "\tdevice"));

    QStringList apps;
    Run<CPackageSelectDlg>(ID_BTN_GETAPPINFO, [&](CPackageSelectDlg* dlg) {
        QTest::mouseClick(dlg->RefreshButton(), Qt::LeftButton);
        for (int i = 0; i < dlg->Tree()->topLevelItemCount(); ++i)
            apps << dlg->Tree()->topLevelItem(i)->text(0);
    });
    EXPECT_EQ(apps, (QStringList{"程序名: com.quv.app", "程序名: 游戏"}));
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty());
}

// A phone that answers with more applications than any phone holds, and then 200,000 closing braces:
// APP信息 lists the applications up to the limit and, last, how many were left out.
TEST_F(DeviceDialogsEndToEnd, AnInstalledAppsAnswerPastTheLimitIsShownUpToIt)
{
    QByteArray answer;
    for (qsizetype i = 0; i < kMostAppRecords + 3; ++i)
        answer += "{应用" + QByteArray::number(i) + ",com.crafted.app" + QByteArray::number(i) + ",.Main,.Second}";
    answer += QByteArray(200000, '}');
    const QString list = TestTempDir() + "/apps.txt";
    WriteFileBytes(list, answer.toStdString());
    devicetest::SimPhone phone({"--runtime-running", "--package", "com.quv.app=2.1.0", "--app-list", list});
    ASSERT_TRUE(phone.Ready());
    ConnectOverWifi(phone);

    Run<CPackageSelectDlg>(ID_BTN_GETAPPINFO, [&](CPackageSelectDlg* dlg) {
        QTest::mouseClick(dlg->RefreshButton(), Qt::LeftButton);
        QTreeWidget* tree = dlg->Tree();
        ASSERT_EQ(tree->topLevelItemCount(), kMostAppRecords + 1);
        EXPECT_EQ(tree->topLevelItem(kMostAppRecords - 1)->text(0), QStringLiteral("程序名: 应用9999"));
        EXPECT_EQ(tree->topLevelItem(kMostAppRecords)->text(0), QStringLiteral("(列表过长,其余 200003 个程序未列出)"));
        // The list read is usable: a query finds an application and shows its parts.
        QRadioButton* byPackage = dlg->ByPackage();
        QTest::mouseClick(byPackage, Qt::LeftButton, {}, QPoint(byPackage->height() / 2, byPackage->height() / 2));
        QTest::mouseClick(dlg->QueryBox(), Qt::LeftButton);
        QTest::keyClicks(dlg->QueryBox(), QStringLiteral("app9998"));
        QTest::keyClick(dlg->QueryBox(), Qt::Key_Return);
        ASSERT_EQ(dlg->Results()->count(), 1);
        QListWidget* results = dlg->Results();
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualItemRect(results->item(0)).center());
        EXPECT_EQ(dlg->NameBox()->text(), QStringLiteral("应用9998"));
        EXPECT_EQ(dlg->LaunchBox()->text(), QStringLiteral(".Main"));
    });
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join('|').toStdString();
}

// 插件 → 更新 with a package whose download fails on the way: the message says why after its own
// text (a host whose certificate is not trusted, an authorities' bundle that cannot be read, an
// error status, a redirect loop), and nothing on disk changes.
TEST_F(DeviceDialogsEndToEnd, APluginPackageThatCannotBeFetchedSaysWhy)
{
    const std::string good = ReadFileBytes(SourceDir() + "/sim/web/fixtures/plugin-good.rar");
    ASSERT_FALSE(good.empty());
    const onlinetest::FailingTransfers failing(*web_, "plugin.rar", good);
    const QString lib = g_strAppDir + "/plugin";
    const auto disk = [&] {
        return FolderListing({g_strAppDir, lib, projectPlugins_, g_strAppDir + "/pluginbak"}) + ReadSetting("plugin", "verNo").toStdString();
    };
    const std::string before = disk();
    for (const auto& c : failing.Cases()) {
        SCOPED_TRACE(c.name);
        web_->SetVersion("9", {"9.0.0", c.url, "", websim::WebSim::Md5Hex(good)});
        const auto environment = c.Environment();
        MessageBoxRecorder::Instance().Clear();
        Run<CDlg_Plugin>(ID_BTN_PLUGIN, [](CDlg_Plugin* dlg) {
            MessageBoxRecorder::Instance().QueueAnswer(IDOK); // 插件需要更新
            QTest::mouseClick(dlg->UpdateButton(), Qt::LeftButton);
        });
        const QStringList said = MessageBoxRecorder::Instance().Texts();
        ASSERT_EQ(said.size(), 2) << said.join('|').toStdString();
        EXPECT_TRUE(c.Said(said[1], QStringLiteral("插件包下载失败,插件未更新\n"))) << said[1].toStdString();
        EXPECT_EQ(disk(), before);
    }
}

TEST_F(DeviceDialogsEndToEnd, PluginPackageInstallsAndItsCatalogueIsOffered)
{
    const std::string good = ReadFileBytes(SourceDir() + "/sim/web/fixtures/plugin-good.rar");
    const std::string dotdot = ReadFileBytes(SourceDir() + "/sim/web/fixtures/plugin-dotdot.rar");
    ASSERT_FALSE(good.empty());
    ASSERT_FALSE(dotdot.empty());
    const QString lib = g_strAppDir + "/plugin";
    const auto disk = [&] {
        return FolderListing({g_strAppDir, lib, projectPlugins_, g_strAppDir + "/pluginbak"}) + ReadSetting("plugin", "verNo").toStdString();
    };
    const auto update = [&](CDlg_Plugin* dlg) {
        MessageBoxRecorder::Instance().QueueAnswer(IDOK);
        QTest::mouseClick(dlg->UpdateButton(), Qt::LeftButton);
    };

    // Hostile and broken packages first: nothing on disk changes.
    const std::string before = disk();
    const QString broken = QStringLiteral("插件包已损坏或含有不安全的路径,插件未更新");
    const struct {
        const char* name;
        std::string bytes;
        std::string md5;
        QString message;
        const char* reason = ""; // in the message too
    } hostile[] = {{"climbs out", dotdot, "", broken},
                   {"wrong MD5", good, std::string(32, '0'), QStringLiteral("插件包校验失败(MD5不符),插件未更新")},
                   {"truncated", good.substr(0, 200), "", broken},
                   {"checksum fails", ReadFileBytes(SourceDir() + "/sim/web/fixtures/plugin-entry-bad-crc.zip"), "", broken},
                   {"file then folder", ReadFileBytes(SourceDir() + "/sim/web/fixtures/plugin-file-then-folder-same-name.tar"), "",
                    broken},
                   {"200,000 entries", MakeArchive("ustar", EmptyEntries(200000), false, true), "",
                    QStringLiteral("插件包至少有 10001 个文件和文件夹,超过上限 10000 个,插件未更新")},
                   {"16,000 folders deep", MakeArchive("pax", {{"main.lua", "1"}, {DeepPath(16000, "x.lua"), "1"}}, false, true), "",
                    broken, "longer than the 4095 the system takes"}};
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.name);
        ASSERT_FALSE(h.bytes.empty());
        MessageBoxRecorder::Instance().Clear();
        web_->SetFile("plugin.rar", h.bytes);
        web_->SetVersion("9", {"9.0.0", "", "plugin.rar", h.md5});
        Run<CDlg_Plugin>(ID_BTN_PLUGIN, update);
        EXPECT_EQ(disk(), before);
        EXPECT_FALSE(QFileInfo::exists(g_strAppDir + "/escaped.lua"));
        const QStringList said = MessageBoxRecorder::Instance().Texts();
        EXPECT_TRUE(!said.isEmpty() && said.last().startsWith(h.message) && said.last().contains(h.reason))
            << said.join('|').toStdString();
    }
    EXPECT_TRUE(g_apiMng.FindApiExample("demoGreet").isEmpty());

    // The package is extracted behind a busy bar, the window still answering; Esc on it abandons the
    // update and leaves nothing behind.
    MessageBoxRecorder::Instance().Clear();
    web_->SetFile("plugin.rar", good);
    web_->SetVersion("9", {"9.0.0", "", "plugin.rar", ""});
    bool escaped = false;
    const ModalAnswer esc = OnNextModal(
        [&](QDialog* busy) {
            QTest::keyClick(busy, Qt::Key_Escape);
            escaped = true;
        },
        [](const QDialog* dialog) {
            const auto* busy = qobject_cast<const CMyProgressDlg*>(dialog);
            return busy && busy->Bar()->Text() == QStringLiteral("正在解压插件包");
        });
    Run<CDlg_Plugin>(ID_BTN_PLUGIN, update);
    EXPECT_TRUE(escaped) << "no busy bar while the package was extracted";
    // Esc does not wait for the worker: it removes what it staged once the unpacker is gone.
    EXPECT_TRUE(WaitUntil([&] { return disk() == before; }, kEventLimitMs)) << disk();
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("   插件需要更新\r\n确定后自动保存当前插件 ")});

    // The good package: installed, its catalogue loaded, and the project can take the plug-in.
    web_->SetFile("plugin.rar", good);
    web_->SetVersion("9", {"9.0.0", "", "plugin.rar", ""});
    Run<CDlg_Plugin>(ID_BTN_PLUGIN, [&](CDlg_Plugin* dlg) {
        update(dlg);
        QListWidget* list = dlg->LibraryList();
        const QList<QListWidgetItem*> items = list->findItems("demoplug.lua", Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        const QPoint at = list->visualItemRect(items.first()).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    });
    EXPECT_EQ(Names(lib), (QStringList{"demoplug.lua", "demoplug.xml"}));
    EXPECT_EQ(ReadSetting("plugin", "verNo"), QStringLiteral("9.0.0"));
    EXPECT_EQ(Names(projectPlugins_), QStringList{"demoplug.lua"});
    EXPECT_EQ(g_apiMng.FindApiExample("demoGreet"), QStringLiteral("函数原型:|demoGreet(name)"));
    EXPECT_TRUE(g_apiMng.BuildApiKeywordList().contains("demoGreet "));
}


// Whether the modal dialog is the busy bar of the package's judgement.
bool IsJudgementBar(const QDialog* dialog)
{
    const auto* busy = qobject_cast<const CMyProgressDlg*>(dialog);
    return busy && busy->Bar()->Text() == QStringLiteral("正在解压插件包");
}

// Esc on the busy bar while a package is judged answers at once whatever the package (the unpacker
// is cut off, not waited for), and the output says the update was abandoned; the worker then kills
// the unpacker and removes its folder: nothing is left.
TEST_F(DeviceDialogsEndToEnd, EscOnTheJudgementsBusyBarAnswersAtOnceWhateverThePackage)
{
    QStringList output;
    const QString lib = g_strAppDir + "/plugin";
    const auto disk = [&] {
        return FolderListing({g_strAppDir, lib, projectPlugins_, g_strAppDir + "/pluginbak"}) + ReadSetting("plugin", "verNo").toStdString();
    };
    const std::string before = disk();
    using Clock = std::chrono::steady_clock;
    for (const BoundedPackage& package : BoundedPackages()) {
        SCOPED_TRACE(package.name);
        web_->SetFile("plugin.rar", package.make());
        web_->SetVersion("9", {"9.0.0", "", "plugin.rar", ""});
        output.clear();
        std::optional<Clock::time_point> escaped;
        const ModalAnswer esc = OnNextModal(
            [&](QDialog* busy) {
                escaped = Clock::now();
                QTest::keyClick(busy, Qt::Key_Escape);
            },
            IsJudgementBar);
        std::optional<double> answeredMs;
        Run<CDlg_Plugin>(ID_BTN_PLUGIN, [&](CDlg_Plugin* dlg) {
            // (The rows go to the frame of the program's application object, which the tests'
            // application is not: they are seen here on their way.)
            dlg->addOutput = [&output, wired = dlg->addOutput](const QString& text, bool mark) {
                output << text;
                if (wired)
                    wired(text, mark);
            };
            MessageBoxRecorder::Instance().QueueAnswer(IDOK);
            QTest::mouseClick(dlg->UpdateButton(), Qt::LeftButton);
            if (escaped)
                answeredMs = std::chrono::duration<double, std::milli>(Clock::now() - *escaped).count();
        });
        ASSERT_TRUE(answeredMs) << "no busy bar while the package was judged";
        std::printf("%s: Esc answered in %.1f ms\n", package.name, *answeredMs);
        EXPECT_LT(*answeredMs, 300);
        EXPECT_EQ(output.value(output.size() - 1), QStringLiteral(">用户取消插件更新")) << output.join('|').toStdString();
        EXPECT_TRUE(WaitUntil([&] { return disk() == before; }, kEventLimitMs)) << disk();
    }
}

// The program's end (a terminate signal) while a package is judged is not held by it: every worker
// is joined within the limit the end gives them, and nothing is installed or left behind.
TEST_F(DeviceDialogsEndToEnd, TheProgramsEndDuringAJudgementIsNotHeldByIt)
{
    const QString lib = g_strAppDir + "/plugin";
    const auto disk = [&] {
        return FolderListing({g_strAppDir, lib, projectPlugins_, g_strAppDir + "/pluginbak"}) + ReadSetting("plugin", "verNo").toStdString();
    };
    const std::string before = disk();
    web_->SetFile("plugin.rar", SevenZipDeclaringFiles(20000000));
    web_->SetVersion("9", {"9.0.0", "", "plugin.rar", ""});
    QuitOnTerminateSignals(*qApp);
    // 检查更新 in the plug-in dialog, and the terminate signal once the busy bar of the judgement is
    // up, each once, as a user and then the session do it.
    bool clicked = false;
    bool terminated = false;
    QTimer click, terminate;
    QObject::connect(&click, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<CDlg_Plugin*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        click.stop();
        clicked = true;
        MessageBoxRecorder::Instance().QueueAnswer(IDOK);
        QTest::mouseClick(dlg->UpdateButton(), Qt::LeftButton);
    });
    QObject::connect(&terminate, &QTimer::timeout, [&] {
        auto* busy = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!busy || !busy->isVisible() || !IsJudgementBar(busy))
            return;
        terminate.stop();
        terminated = true;
        ::kill(::getpid(), SIGTERM); // taken by the program's handler in the event loop
    });
    click.start(10);
    terminate.start(10);
    // The command runs from the main loop, as the program runs it.
    QTimer::singleShot(0, frame.get(), [this] { frame->OnCommand(ID_BTN_PLUGIN); });
    // Only so that a loop that nothing ends cannot hang the test.
    bool loopEnded = true;
    QTimer::singleShot(kWorkLimitMs, qApp, [&loopEnded] {
        loopEnded = false;
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    ASSERT_TRUE(loopEnded);
    ASSERT_TRUE(clicked);
    ASSERT_TRUE(terminated) << "no busy bar while the package was judged";
    EXPECT_TRUE(ProgramEndBegun());
    // The rest of the program's end, as main runs it: every worker joined within its limit.
    CQDApp::Shutdown(hooks, 0);
    EXPECT_EQ(FinishProgram(3, kWorkerJoinLimitMs), 3);
    EXPECT_EQ(disk(), before);
}

} // namespace
