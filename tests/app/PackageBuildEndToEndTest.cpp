// 生成, 安装 and the packing environment in the main window as the program wires itself: against
// the simulated web services, with the real package tools, and a simulated phone through the real
// debug bridge. While a build or install runs, the project stays the one it started with (no other
// project opens, no backup is restored over it) and a refusal names the run; the
// packing-environment dialog takes Enter as cancel; the help dialog of a failed build shows its
// whole text. A temporary file that the file writer left in the project goes into no package.
#include "ApkFixture.h"
#include "ArchiveEntries.h"
#include "EndInsideWindow.h"
#include "OnlineTestSupport.h"
#include "SimPhone.h"
#include "WiredFrameFixture.h"
#include "core/AppProfile.h"
#include "core/CommandIds.h"
#include "core/MessageBox.h"
#include "core/PackWorkRoot.h"
#include "core/ProjectFile.h"
#include "core/RibbonBar.h"
#include "core/StartupLoading.h"
#include "device/ApkBuild.h"
#include "device/ApkDialogs.h"
#include "device/ApkPacker.h"
#include "device/DeviceGlobals.h"
#include "device/PackTemplate.h"
#include "editor/ChildFrame.h"
#include "editor/DocManager.h"
#include "online/LoginToken.h"
#include "platform/AtomicFile.h"
#include "project/AutoBackup.h"
#include "project/ProjectTree.h"
#include "project/StartPage.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <sys/mount.h>

using quvtest::MessageBoxRecorder;
using quvtest::ReadFileBytes;
using quvtest::WaitUntil;

namespace {

constexpr int kWaitMs = 180000;
const QString kToken = QStringLiteral("build-token-0123456789abcdef");

// Closes and counts every modal dialog that comes up while it lives.
class ModalCounter : public QObject {
public:
    ModalCounter()
    {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++count;
                dlg->reject();
            }
        });
        timer->start(10);
    }
    int count = 0;
};

// The texts of the visible labels of a window that do not fit their label.
QStringList ClippedLabels(QWidget* window)
{
    QStringList clipped;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QSize need = label->wordWrap() ? QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()))
                                             : label->sizeHint();
        if (label->width() < need.width() || label->height() < need.height())
            clipped << label->text();
    }
    return clipped;
}

class PackageBuildEndToEnd : public WiredFrameTest {
protected:
    void SetUp() override
    {
        if (!quvtest::HasTool("adb") || !devicetest::PackToolsInstalled())
            GTEST_SKIP() << "adb or the package tools are not installed";
        WiredFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        web_ = onlinetest::StartSim();
        ASSERT_TRUE(web_);
        web_->AddAccount("demo", "secret", kToken.toStdString());
        SetLoginToken(kToken);
        release_ = devicetest::SeedTemplatePackage();
        if (release_.isEmpty())
            GTEST_SKIP() << "the build made no template package";
        QObject::connect(frame.get(), &CMainFrame::outputLine, frame.get(), [this](const QString& text, bool) { output << text; });
    }
    void TearDown() override
    {
        frame.reset();
        phone_.reset();
        bridge_.reset();
        SetLoginToken(QString());
        g_bDeviceAppAlive = false;
    }

    // A project <temp>/work/<name>/<name>.quvproj with an English start script; returns its file.
    static QString WriteProject(const QString& name, const QString& package)
    {
        const QString folder = quvtest::TestTempDir() + "/work/" + name;
        const QString file = folder + "/" + name + ".quvproj";
        quvtest::WriteFileBytes(file, ("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n<Project>\r\n<ProjInfo>\r\n"
                                       "<EnterFile>main.t</EnterFile>\r\n<Language>1</Language>\r\n<Platform>android</Platform>\r\n"
                                       "<PackageName>" + package + "</PackageName>\r\n<Version>1.0</Version>\r\n</ProjInfo>\r\n</Project>\r\n")
                                          .toStdString());
        quvtest::WriteFileBytes(folder + "/" + name + "/main.t", "traceprint(\"hello\")\r\n");
        quvtest::WriteFileBytes(folder + "/" + name + "/main.twin", "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n");
        QDir().mkpath(folder + "/" + name + "/资源");
        return file;
    }

    // The packing template of the release package, which the server offers as current: the
    // decoding made once for all test processes, copied into the work root.
    void DecodeTemplate()
    {
        ASSERT_TRUE(devicetest::SeedPackTemplate(EnsurePackWorkRoot()));
        web_->SetVersion("3", {"2.1.0", "", "rQuvApp.apk", ""});
    }

    QToolButton* RibbonButton(int id)
    {
        frame->UpdateCommandUi();
        return frame->Ribbon()->ElementButton(id);
    }
    void Click(int id)
    {
        QToolButton* b = RibbonButton(id);
        ASSERT_NE(b, nullptr) << id;
        ASSERT_TRUE(b->isEnabled()) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Answers the next version dialog with the keyboard and its OK button, then runs `then`.
    static quvtest::ModalAnswer AnswerVersion(const QString& version, const std::function<void()>& then = {})
    {
        return quvtest::OnNextModal([version, then](QDialog* d) {
            auto* dlg = qobject_cast<ConfirmVer*>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->VersionEdit()->selectAll();
            QTest::keyClicks(dlg->VersionEdit(), version);
            for (QPushButton* b : dlg->findChildren<QPushButton*>())
                if (b->text() == u"确定")
                    QTest::mouseClick(b, Qt::LeftButton);
            if (then)
                then();
        });
    }
    bool UploadArrived(size_t count)
    {
        return WaitUntil([&] {
            size_t n = 0;
            for (const websim::JournalEntry& e : web_->Journal())
                n += e.path == "/file/scriptUpload";
            return n >= count;
        }, kWaitMs);
    }
    // Waits for the run's end and takes the rows it wrote before.
    // 打包环境, answering Yes to the question whether to take the server's newer release package;
    // true when the rebuild of the packing environment was offered after it (and declined).
    bool UpdatePackingEnvironment()
    {
        MessageBoxRecorder::Instance().Clear();
        MessageBoxRecorder::Instance().QueueAnswer(IDYES); // 需要更新至最新版独立打包版本
        bool rebuildOffered = false;
        const auto rebuild = quvtest::OnNextModal([&](QDialog* d) {
            rebuildOffered = true;
            d->reject();
        }, [](const QDialog* d) { return qobject_cast<const CDlg_Unpacket*>(d) != nullptr; });
        Click(ID_BTN_INSTALLQDAPK);
        return rebuildOffered;
    }
    bool Idle()
    {
        const bool idle = WaitUntil([&] { return !frame->m_bBusy.load(); }, kWaitMs);
        QCoreApplication::processEvents();
        return idle;
    }

    // Every way of opening or creating a project, tried while a run is under way: the commands are
    // greyed, their keys do nothing, and a project link of the start page is refused with `busy`.
    void TryToSwitchProject(const QString& otherName, const QString& busy)
    {
        frame->UpdateCommandUi();
        for (int id : {ID_FILE_OPEN, ID_FILE_NEW, ID_BTN_INSTALLQDAPK}) {
            EXPECT_FALSE(frame->IsCommandEnabled(id)) << id;
            // The application menu, the quick-access bar and the ribbon show the command greyed.
            int shown = 0;
            for (QAction* a : frame->Ribbon()->AllActions()) {
                if (a->data().toInt() == id) {
                    ++shown;
                    EXPECT_FALSE(a->isEnabled()) << id;
                }
            }
            EXPECT_GT(shown, 0) << id;
        }
        {
            ModalCounter dialogs;
            for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_O), QKeySequence(Qt::CTRL | Qt::Key_N)}) {
                QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : frame.get();
                QTest::keySequence(focus, keys);
            }
            QTest::qWait(50);
            EXPECT_EQ(dialogs.count, 0) << "a file or new-project dialog opened";
        }
        MessageBoxRecorder::Instance().Clear();
        Click(ID_QD_OPENSTARTVIEW);
        const QList<CChildFrame*> pages = CDocManager::Instance()->Documents(DocumentKind::StartPage);
        ASSERT_EQ(pages.size(), 1);
        QTextBrowser* browser = static_cast<CStartView*>(pages.first()->GetView())->Page()->browser;
        const QTextCursor found = browser->document()->find(otherName);
        ASSERT_FALSE(found.isNull());
        QTextCursor middle(browser->document());
        middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, browser->cursorRect(middle).center());
        EXPECT_TRUE(WaitUntil([] { return !MessageBoxRecorder::Instance().Texts().isEmpty(); }, quvtest::kEventLimitMs));
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{busy});
    }

    // 备份管理 → 还原 of the project's backup while a run is under way: refused with `busy` before
    // any folder is asked for.
    void TryToRestore(const QString& busy)
    {
        MessageBoxRecorder::Instance().Clear();
        EXPECT_EQ(RestoreFirstBackupCancellingThePicker(), 0) << "the restore asked for a folder";
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{busy});
    }

    std::unique_ptr<websim::WebSim> web_;
    std::unique_ptr<devicetest::PrivateBridgeServer> bridge_;
    std::unique_ptr<devicetest::SimPhone> phone_;
    QString release_;
    QStringList output;
};

} // namespace

TEST_F(PackageBuildEndToEnd, TheProjectStaysWhileABuildOrInstallRuns)
{
    DecodeTemplate();
    ASSERT_TRUE(devicetest::MakeSigningKey());
    bridge_ = devicetest::StartPrivateBridge();
    ASSERT_TRUE(bridge_);
    phone_ = std::make_unique<devicetest::SimPhone>(QStringList{QStringLiteral("--package"), QStringLiteral("com.quv.app=1.2.0")});
    ASSERT_TRUE(phone_->Ready());
    ASSERT_TRUE(bridge_->Run({QStringLiteral("connect"), phone_->Serial()}).contains(QStringLiteral("connected to")));
    g_bDeviceAppAlive = false;

    const QString other = WriteProject(QStringLiteral("beta"), QStringLiteral("com.quv.beta"));
    const QString mine = WriteProject(QStringLiteral("alpha"), QStringLiteral("com.quv.alpha"));
    ASSERT_TRUE(frame->Services().openProject(other));
    ASSERT_TRUE(frame->Services().openProject(mine));
    const std::string otherBytes = ReadFileBytes(other);
    // A backup of the project, which 还原 offers while the runs are under way.
    ASSERT_TRUE(InitBackupFolders());
    const auto answer = quvtest::OnNextModal([](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>("ok"), Qt::LeftButton); });
    Click(ID_QD_REAL_BAK);
    ASSERT_TRUE(output.contains(QStringLiteral("项目 alpha 备份成功！"))) << output.join(u'\n').toStdString();
    const QString projectFolder = QFileInfo(mine).absolutePath();
    const auto projectListing = [&] { return quvtest::FolderListing({QFileInfo(projectFolder).path()}); };
    const auto projectValue = [&mine](const char* key) {
        return ReadProjectFileValue(mine, QStringLiteral("ProjInfo"), QString::fromLatin1(key));
    };

    const QString apk = QFileInfo(mine).absolutePath() + QStringLiteral("/生成/alpha.apk");
    const struct {
        const char* name;
        int command;
        const char* version;
        const char* row;
        const char* busy;
    } runs[] = {
        {"生成", ID_QD_BUILD, "3.0", ">apk生成成功", "正在生成中,先等待生成结束"},
        {"安装", ID_QD_APP_SETUP, "3.1", ">安装APK成功...", "正在安装中,先等待安装结束"},
    };
    size_t uploads = 0;
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        output.clear();
        // The run waits at its source upload while every way of switching the project is tried.
        web_->SetFault("/file/scriptUpload", websim::Fault::Held);
        const auto answer = AnswerVersion(QString::fromLatin1(run.version));
        Click(run.command);
        ASSERT_TRUE(UploadArrived(++uploads)) << output.join(u'\n').toStdString();
        TryToSwitchProject(QStringLiteral("beta"), QString::fromUtf8(run.busy));
        const std::string listing = projectListing();
        TryToRestore(QString::fromUtf8(run.busy));
        EXPECT_EQ(projectListing(), listing);
        web_->ReleaseHeld();
        ASSERT_TRUE(Idle());
        ASSERT_TRUE(output.contains(QString::fromUtf8(run.row))) << output.join(u'\n').toStdString();
        EXPECT_EQ(frame->Services().projectFile(), mine);
        EXPECT_EQ(projectValue("Version"), QString::fromLatin1(run.version));
        EXPECT_EQ(projectValue("AppName"), QStringLiteral("alpha"));
        EXPECT_EQ(ReadFileBytes(other), otherBytes);
        EXPECT_EQ(PackageNameOf(apk), QStringLiteral("com.quv.alpha"));
        EXPECT_TRUE(frame->IsCommandEnabled(ID_FILE_OPEN));
    }
    // The phone installed and started this project's package.
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("installed com.quv.alpha 3.1")));
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("activity started com.quv.alpha/ui.activity.MainActivity")));
}

// 生成 whose source upload fails: the message says why after its own text (a server whose
// certificate is not trusted, an authorities' bundle that cannot be read, a page the server does
// not have, an error status), and the build stops there.
TEST_F(PackageBuildEndToEnd, AnUploadThatFailsSaysWhy)
{
    const onlinetest::FailingTransfers failing(*web_, "unused", "");
    const std::string plain = "127.0.0.1:" + std::to_string(web_->Port());
    const std::string untrusted = failing.UntrustedBaseUrl();
    const QString missing = quvtest::TestTempDir() + QStringLiteral("/no-such-bundle.pem");
    // Each case's address is the host setting of the services.
    const onlinetest::FailingTransfers::Case cases[] = {
        {"a certificate not trusted", untrusted, std::nullopt, QStringLiteral("服务器证书验证失败: "), true},
        {"an authorities' bundle that cannot be read", untrusted, QFile::encodeName(missing),
         QStringLiteral("初始化失败: 环境变量 CURL_CA_BUNDLE 指定的证书颁发机构文件无法读取: %1: %2").arg(missing, SystemErrorText(ENOENT))},
        {"a page the server does not have", plain, std::nullopt, QStringLiteral("页面不存在: HTTP 404")},
        {"a server that cannot serve the upload", plain, std::nullopt, QStringLiteral("服务器返回错误状态: HTTP 503")},
    };
    const QString mine = WriteProject(QStringLiteral("alpha"), QStringLiteral("com.quv.alpha"));
    ASSERT_TRUE(frame->Services().openProject(mine));
    const QString said = QStringLiteral("无法获取更新信息,请重新尝试!\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onlinetest::PointHostsAt(QString::fromStdString(c.url));
        if (c.url == plain)
            web_->SetReply("/file/scriptUpload", c.reason.contains(QStringLiteral("404")) ? 404 : 503, "{}");
        const auto environment = c.Environment();
        output.clear();
        MessageBoxRecorder::Instance().Clear();
        const auto answer = AnswerVersion(QStringLiteral("3.0"));
        Click(ID_QD_BUILD);
        ASSERT_TRUE(Idle());
        const auto calls = MessageBoxRecorder::Instance().Calls();
        ASSERT_EQ(calls.size(), 1u) << MessageBoxRecorder::Instance().Texts().join('|').toStdString();
        EXPECT_TRUE(c.Said(calls[0].text, said)) << calls[0].text.toStdString();
        EXPECT_EQ(calls[0].caption, QStringLiteral("Vantor  友情提示! 网络连接错误!"));
        EXPECT_TRUE(output.contains(QStringLiteral(">取消生成,网络连接失败......"))) << output.join(u'\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(mine).absolutePath() + QStringLiteral("/生成/alpha.apk")));
    }
}

// A temporary file of the writer that a killed program left beside the scripts and in 资源 (hidden,
// named as the writer names them, holding the content of a save cut short) is no file of the
// project: the project pane does not list it, 编译 does not pack it, 项目备份 and the automatic
// backup do not copy it, and the package of 生成 does not hold it.
TEST_F(PackageBuildEndToEnd, AWritersLeftoverIsNoFileOfTheProject)
{
    DecodeTemplate();
    ASSERT_TRUE(devicetest::MakeSigningKey());
    ASSERT_TRUE(InitBackupFolders());
    const QString project = WriteProject(QStringLiteral("alpha"), QStringLiteral("com.quv.alpha"));
    const QString folder = QFileInfo(project).absolutePath();
    const QString scripts = folder + QStringLiteral("/alpha");
    // The automatic backup copies only a project whose scripts begin with the UTF-8 mark.
    quvtest::WriteFileBytes(scripts + "/main.t", "\xEF\xBB\xBFtraceprint(\"hello\")\r\n");
    quvtest::WriteFileBytes(scripts + "/资源/logo.png", "picture");
    const QString leftover = QLatin1String(kWriterTempPrefix) + QStringLiteral("A1b2C3d4");
    ASSERT_TRUE(IsWriterTempName(leftover));
    for (const QString& where : {scripts, scripts + QStringLiteral("/资源")})
        quvtest::WriteFileBytes(where + u'/' + leftover, "the new content of a save cut short");
    ASSERT_TRUE(frame->Services().openProject(project)) << MessageBoxRecorder::Instance().Texts().join(u'|').toStdString();
    const auto rows = [this] { return output.join(u'\n').toStdString(); };
    // The names of the files below a folder, relative to it.
    const auto filesBelow = [](const QString& root) {
        QStringList names;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << QDir(root).relativeFilePath(it.next());
        return names;
    };
    const auto packed = [](const QByteArray& bytes) {
        const QString path = quvtest::TestTempDir() + QStringLiteral("/packed.rc");
        quvtest::WriteFileBytes(path, bytes.toStdString());
        return quvtest::ReadArchive(path).Names();
    };

    // The project pane.
    auto* pane = qobject_cast<CMyProjectsManagerView*>(frame->Pane(ID_VIEW_PROJFILE)->widget());
    ASSERT_NE(pane, nullptr);
    QStringList listed;
    for (QTreeWidgetItemIterator it(pane->Tree()); *it; ++it)
        listed << (*it)->text(0);
    EXPECT_TRUE(listed.contains(QStringLiteral("logo.png"))) << listed.join(u'|').toStdString();
    EXPECT_FALSE(listed.contains(leftover)) << listed.join(u'|').toStdString();

    // 编译: the resource package it leaves.
    Click(ID_QD_COMPILE);
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(output.contains(QStringLiteral("代码编译成功。"))) << rows();
    QFile resourcePackage(folder + QStringLiteral("/生成/tap.rc"));
    ASSERT_TRUE(resourcePackage.open(QIODevice::ReadOnly));
    const QStringList compiled = packed(resourcePackage.readAll());
    EXPECT_TRUE(compiled.contains(QStringLiteral("logo.png"))) << compiled.join(u'|').toStdString();
    EXPECT_FALSE(compiled.contains(leftover)) << compiled.join(u'|').toStdString();

    // 项目备份, its remark confirmed, and a cycle of the automatic backup.
    const auto remark = quvtest::OnNextModal([](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>("ok"), Qt::LeftButton); });
    Click(ID_QD_REAL_BAK);
    ASSERT_TRUE(output.contains(QStringLiteral("项目 alpha 备份成功！"))) << rows();
    AutoBackupHooks cycle = DefaultAutoBackupHooks();
    cycle.wait = [](int) { return true; };
    ASSERT_EQ(BackupOpenProjectNow(cycle), AutoBackupResult::Copied);
    for (const QString& root : {g_strBakAndroidDir, g_strAutoBakAndroidDir}) {
        SCOPED_TRACE(root.toStdString());
        const QStringList backups = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(backups.size(), 1);
        const QStringList copied = filesBelow(root + u'/' + backups.first());
        EXPECT_TRUE(copied.contains(QStringLiteral("alpha/资源/logo.png"))) << copied.join(u'|').toStdString();
        EXPECT_TRUE(copied.filter(leftover).isEmpty()) << copied.join(u'|').toStdString();
    }

    // 生成: the resource package inside the application package.
    const auto version = AnswerVersion(QStringLiteral("1.0"));
    Click(ID_QD_BUILD);
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(output.contains(QStringLiteral(">apk生成成功"))) << rows();
    const quvtest::ArchiveContents apk = quvtest::ReadArchive(folder + QStringLiteral("/生成/alpha.apk"));
    ASSERT_TRUE(apk.ok);
    const auto assets = std::find_if(apk.entries.begin(), apk.entries.end(),
                                     [](const quvtest::ArchiveEntry& e) { return e.name == QStringLiteral("assets/tap_rc"); });
    ASSERT_NE(assets, apk.entries.end()) << apk.Names().join(u'|').toStdString();
    const QStringList built = packed(assets->data);
    EXPECT_TRUE(built.contains(QStringLiteral("logo.png"))) << built.join(u'|').toStdString();
    EXPECT_FALSE(built.contains(leftover)) << built.join(u'|').toStdString();
}

TEST_F(PackageBuildEndToEnd, EnterCancelsThePackingEnvironmentDialogAndAClickRebuilds)
{
    // The server offers the local release package: the Tools command rebuilds without asking.
    web_->SetVersion("3", {"2.1.0", "", "rQuvApp.apk", ""});
    const QString yml = PackWorkRoot() + QStringLiteral("/app/apktool.yml");
    bool shown = false;
    const auto answer = quvtest::OnNextModal([&](QDialog* d) {
        auto* dlg = qobject_cast<CDlg_Unpacket*>(d);
        ASSERT_NE(dlg, nullptr);
        shown = true;
        // Keys go where the user's would: to the focus of the dialog once it is the active window.
        ASSERT_TRUE(WaitUntil([dlg] { return QApplication::activeWindow() == dlg; }, quvtest::kEventLimitMs));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(dlg->isAncestorOf(focus)) << focus->metaObject()->className();
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
    });
    Click(ID_BTN_INSTALLQDAPK);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(QFileInfo::exists(yml));

    const auto build = quvtest::OnNextModal([&](QDialog* d) {
        auto* dlg = qobject_cast<CDlg_Unpacket*>(d);
        ASSERT_NE(dlg, nullptr);
        QTest::mouseClick(dlg->BuildButton(), Qt::LeftButton);
        // The longest progress text (two lines) shows whole while the template is decoded.
        QLabel* status = dlg->StatusLabel();
        ASSERT_TRUE(WaitUntil([status] { return status->text().contains(QStringLiteral("解压")); }, kWaitMs));
        QApplication::processEvents();
        const int needed = status->hasHeightForWidth() ? status->heightForWidth(status->width()) : status->sizeHint().height();
        EXPECT_GE(status->height(), needed) << status->text().toStdString();
        EXPECT_GE(status->width(), status->minimumSizeHint().width()) << status->text().toStdString();
        EXPECT_TRUE(WaitUntil([dlg] { return !dlg->isVisible(); }, kWaitMs));
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
    });
    Click(ID_BTN_INSTALLQDAPK);
    EXPECT_TRUE(QFileInfo(yml).isFile());
}

// 打包环境 with a newer release package on the server: the package takes the place of apk/rQuvApp.apk
// (the template of every package 生成 builds) only when its version record gives the MD5 that the
// whole download matches; otherwise the old one stays, the author is told why and nothing is rebuilt.
TEST_F(PackageBuildEndToEnd, ANewerTemplatePackageReplacesTheLocalOneOnlyWithItsMd5)
{
    const std::string local = ReadFileBytes(release_);
    const std::string offered = std::string(4096, 'T'); // stands for the server's newer package
    const std::string md5 = websim::WebSim::Md5Hex(offered);
    web_->SetFile("rQuvApp.apk", offered);
    const QString failed = QStringLiteral("下载失败! 请移步至官网下载中心下载更新\n") + MakerSiteUrl();
    struct Case {
        const char* name;
        websim::VersionRecord rec;
        websim::Fault fault;
        QString why; // empty: the package is replaced
    } cases[] = {
        {"no MD5", {"9.9.9", "", "rQuvApp.apk", "", true}, websim::Fault::None, "服务器没有给出该文件的MD5校验码,文件未下载,原文件保持不变"},
        {"placeholder MD5", {"9.9.9", "", "rQuvApp.apk", "null"}, websim::Fault::None, "服务器没有给出该文件的MD5校验码,文件未下载,原文件保持不变"},
        {"wrong MD5", {"9.9.9", "", "rQuvApp.apk", websim::WebSim::Md5Hex(local)}, websim::Fault::None,
         "下载的文件MD5校验失败,文件未使用,原文件保持不变"},
        {"cut short without a length", {"9.9.9", "", "rQuvApp.apk", md5}, websim::Fault::UnframedCut,
         "下载的文件MD5校验失败,文件未使用,原文件保持不变"},
        {"the record's MD5", {"9.9.9", "", "rQuvApp.apk", md5}, websim::Fault::None, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        web_->SetVersion("3", c.rec);
        web_->SetFault("/files/", c.fault);
        const bool rebuildOffered = UpdatePackingEnvironment();
        QStringList expected{QStringLiteral("需要更新至最新版独立打包版本")};
        if (!c.why.isEmpty())
            expected << c.why + u'\n' + failed;
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), expected);
        EXPECT_EQ(ReadFileBytes(release_), c.why.isEmpty() ? offered : local);
        EXPECT_EQ(rebuildOffered, c.why.isEmpty());
    }
}

// 打包环境 with a newer release package on the server, where apk/rQuvApp.apk cannot be written (a
// program folder that may not be written, a full disk): the old package stays, and the author is
// told which file could not be written and why, not sent to the web site for a download that
// would meet the same folder.
QUV_TEST_MAKES_MOUNTS(PackageBuildEndToEnd, ATemplatePackageThatCannotBeWrittenHereSaysWhichFileAndWhy);
TEST_F(PackageBuildEndToEnd, ATemplatePackageThatCannotBeWrittenHereSaysWhichFileAndWhy)
{
    const std::string local = ReadFileBytes(release_);
    const std::string offered(1 << 20, 'T'); // stands for the server's newer package
    web_->SetFile("rQuvApp.apk", offered);
    web_->SetVersion("3", {"9.9.9", "", "rQuvApp.apk", websim::WebSim::Md5Hex(offered)});
    const QString apk = QFileInfo(release_).path();
    const struct {
        const char* name;
        int error;
        std::function<std::shared_ptr<void>()> block; // makes apk/ unwritable while what it returns lives
    } cases[] = {
        {"a folder that may not be written", EACCES, [&] { return std::make_shared<quvtest::ReadOnlyFolder>(apk); }},
        {"a full disk", ENOSPC, [&]() -> std::shared_ptr<void> {
             // A small disk of its own in apk/, holding the old package and not much more.
             QString why;
             if (!quvtest::EnterOwnMountNamespace(&why)) {
                 ADD_FAILURE() << why.toStdString();
                 return nullptr;
             }
             const QByteArray folder = QFile::encodeName(apk);
             if (::mount("full", folder.constData(), "tmpfs", 0, "size=256k") != 0) {
                 ADD_FAILURE() << "no small disk: " << std::strerror(errno);
                 return nullptr;
             }
             quvtest::WriteFileBytes(release_, local);
             return std::shared_ptr<void>(nullptr, [folder](void*) { ::umount2(folder.constData(), MNT_DETACH); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool rebuildOffered = false;
        {
            const std::shared_ptr<void> blocked = c.block();
            if (HasFailure())
                return;
            rebuildOffered = UpdatePackingEnvironment();
            EXPECT_EQ(ReadFileBytes(release_), local);
        }
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                  (QStringList{QStringLiteral("需要更新至最新版独立打包版本"),
                               QStringLiteral("下载失败! 文件无法写入,原文件保持不变\n%1\n%2").arg(release_, SystemErrorText(c.error))}));
        EXPECT_FALSE(rebuildOffered);
    }
    EXPECT_EQ(ReadFileBytes(release_), local);
}

// 生成 whose source upload the service answers with an error status (whatever its body says)
// stops at the upload, as when the service cannot be reached: no package is made.
TEST_F(PackageBuildEndToEnd, AnUploadAnsweredWithAnErrorStatusStopsTheBuild)
{
    const QString mine = WriteProject(QStringLiteral("alpha"), QStringLiteral("com.quv.alpha"));
    ASSERT_TRUE(frame->Services().openProject(mine));
    const QString apk = QFileInfo(mine).absolutePath() + QStringLiteral("/生成/alpha.apk");
    for (int status : {500, 403, 503, 302}) {
        SCOPED_TRACE(status);
        output.clear();
        MessageBoxRecorder::Instance().Clear();
        web_->SetReply("/file/scriptUpload", status, R"({"resultCode":"00000","resultMsg":""})");
        const auto answer = AnswerVersion(QStringLiteral("3.0"));
        Click(ID_QD_BUILD);
        ASSERT_TRUE(Idle());
        EXPECT_TRUE(UploadArrived(1));
        EXPECT_TRUE(output.contains(QStringLiteral(">取消生成,网络连接失败......"))) << output.join(u'\n').toStdString();
        const QStringList texts = MessageBoxRecorder::Instance().Texts();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_TRUE(texts.first().startsWith(QStringLiteral("无法获取更新信息,请重新尝试!"))) << texts.join(u'|').toStdString();
        EXPECT_FALSE(QFileInfo::exists(apk));
    }
}

TEST_F(PackageBuildEndToEnd, TheHelpOfAFailedBuildShowsItsWholeText)
{
    // No packing template, and a server that offers nothing newer: the packer's preparation fails.
    ASSERT_TRUE(QDir(PackWorkRoot() + QStringLiteral("/appbak")).removeRecursively());
    web_->SetVersion("3", {"0.0.1", "", "rQuvApp.apk", ""});
    const QString mine = WriteProject(QStringLiteral("alpha"), QStringLiteral("com.quv.alpha"));
    ASSERT_TRUE(frame->Services().openProject(mine));
    const SigningKeyPair keys = SigningKeyPaths();
    const QString keyFolder = QFileInfo(keys.key).absolutePath();
    const struct {
        const char* name;
        std::function<void()> spoil;
        QString message;
    } cases[] = {
        {"no packing template", [] { ASSERT_TRUE(devicetest::MakeSigningKey()); }, CMyApkEnviDlg::DefaultMessage()},
        {"no signing key", [&] {
             ASSERT_TRUE(QDir(keyFolder).removeRecursively());
             quvtest::WriteFileBytes(keyFolder, "a file where the key folder belongs");
         }, MissingSigningKeyMessage({keys.key, keys.cert})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        bool shown = false;
        QString message;
        QStringList clipped;
        // The packing-environment dialog comes after the version dialog has closed.
        std::optional<quvtest::ModalAnswer> environment;
        const auto answer = AnswerVersion(QStringLiteral("1.0"), [&] {
            environment.emplace(quvtest::OnNextModal([&](QDialog* d) {
                auto* dlg = qobject_cast<CMyApkEnviDlg*>(d);
                ASSERT_NE(dlg, nullptr);
                shown = true;
                message = dlg->Message();
                clipped = ClippedLabels(dlg);
                EXPECT_TRUE(dlg->screen()->availableGeometry().contains(dlg->frameGeometry()));
                dlg->reject();
            }));
        });
        Click(ID_QD_BUILD);
        ASSERT_TRUE(Idle());
        EXPECT_TRUE(shown) << output.join(u'\n').toStdString();
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join(u'|').toStdString();
    }
}

namespace {

// The window of 生成 that is up when the program's end comes.
enum class BuildWindow {
    Version,     // 请确认APK版本号
    Environment, // the packing environment's help after a failed preparation
    Template,    // the packing template is rebuilt from the release package
};

struct EndInsideBuildWindowCase {
    const char* name;
    BuildWindow window;
    friend void PrintTo(const EndInsideBuildWindowCase& c, std::ostream* os) { *os << c.name; }
};

class EndInsideBuildWindowEndToEnd : public PackageBuildEndToEnd, public ::testing::WithParamInterface<EndInsideBuildWindowCase> {
protected:
    static bool IsTheWindow(BuildWindow window, QWidget* w)
    {
        switch (window) {
        case BuildWindow::Version: return qobject_cast<ConfirmVer*>(w) != nullptr;
        case BuildWindow::Environment: return qobject_cast<CMyApkEnviDlg*>(w) != nullptr;
        case BuildWindow::Template: return qobject_cast<CDlg_Unpacket*>(w) != nullptr;
        }
        return false;
    }
};

} // namespace

// 生成's worker waits for a window it asked the interface thread to show when the display goes:
// the toolkit's last words run the program's end inside that window's own loop, and the end joins
// the workers. The end returns with every worker joined within its limit (a worker held past it
// would end the process, naming it, "did not stop in time").
TEST_P(EndInsideBuildWindowEndToEnd, TheProgramsEndFromInsideTheWindowJoinsTheBuild)
{
    const BuildWindow window = GetParam().window;
    switch (window) {
    case BuildWindow::Version: break;
    case BuildWindow::Environment:
        // No packing template, and a server that offers nothing newer: the preparation fails.
        ASSERT_TRUE(devicetest::MakeSigningKey());
        ASSERT_TRUE(QDir(PackWorkRoot() + QStringLiteral("/appbak")).removeRecursively());
        web_->SetVersion("3", {"0.0.1", "", "rQuvApp.apk", ""});
        break;
    case BuildWindow::Template:
        // No packing template; the server offers the release package at hand.
        web_->SetVersion("3", {"2.1.0", "", "rQuvApp.apk", ""});
        break;
    }
    ASSERT_TRUE(frame->Services().openProject(WriteProject(QStringLiteral("alpha"), QStringLiteral("com.quv.alpha"))));

    // The version dialog before the case's window is answered with its OK.
    const auto answerVersion = [](QWidget* w) {
        if (auto* version = qobject_cast<ConfirmVer*>(w))
            for (QPushButton* b : version->findChildren<QPushButton*>())
                if (b->text() == u"确定")
                    b->click();
    };
    const quvtest::EndInsideWindowOutcome outcome = quvtest::EndInsideWindow(
        hooks, [window](QWidget* w) { return IsTheWindow(window, w); }, [this] { Click(ID_QD_BUILD); }, kWaitMs, answerVersion);

    ASSERT_TRUE(outcome.shown) << "the window did not come: " << output.join(u'\n').toStdString();
    EXPECT_EQ(outcome.finished, 3) << "a worker was still running";
    EXPECT_EQ(RunningWorkers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndInsideBuildWindowEndToEnd,
                         ::testing::Values(EndInsideBuildWindowCase{"Version", BuildWindow::Version},
                                           EndInsideBuildWindowCase{"Environment", BuildWindow::Environment},
                                           EndInsideBuildWindowCase{"Template", BuildWindow::Template}),
                         [](const auto& info) { return std::string(info.param.name); });
