// 插件 → 检查更新 in the main window as the program wires it, against the simulated web services: a
// library with folders is backed up whole before the package takes its place, and that backup gives
// the library back; a backup or a swap that fails stops the update and says why; a check that
// cannot ask the server says so and why.
#include "ArchiveEntries.h"
#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "WiredFrameFixture.h"
#include "core/MessageBox.h"
#include "core/MyProgressDlg.h"
#include "core/Settings.h"
#include "core/TextProgressCtrl.h"
#include "device/PluginDlg.h"
#include "maker/ArchiveExtract.h"
#include "platform/AtomicFile.h"
#include "platform/WorkerStartsForTest.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quvtest;

namespace {

QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

const QString kAsked = QStringLiteral("   插件需要更新\r\n确定后自动保存当前插件 ");

class PluginUpdateEndToEnd : public WiredFrameTest {
protected:
    void SetUp() override
    {
        WiredFrameTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        web_ = onlinetest::StartSim();
        ASSERT_TRUE(web_);
        ASSERT_TRUE(frame->Services().openProject(WriteDemoProject("count = 1\r\n")));
        lib_ = g_strAppDir + "/plugin";
        // A library of the author's own: scripts, a data folder with a folder in it, an empty folder.
        QDir(lib_).removeRecursively();
        WriteFileBytes(lib_ + "/main.lua", "local t = require('data.table')\n");
        WriteFileBytes(lib_ + "/.hidden.lua", "hidden");
        WriteFileBytes(lib_ + "/data/table.lua", LuaDataTable(150000));
        WriteFileBytes(lib_ + "/data/图片/deep.lua", "deep");
        QDir().mkpath(lib_ + "/empty");
        WriteSetting("plugin", "verNo", "1.0.0");
        good_ = ReadFileBytes(SourceDir() + "/sim/web/fixtures/plugin-good.rar");
        ASSERT_FALSE(good_.empty());
    }
    void TearDown() override
    {
        SetNoWorkerStartsForTest(false);
        WiredFrameTest::TearDown();
    }

    void OfferTheGoodPackage()
    {
        web_->SetFile("plugin.rar", good_);
        web_->SetVersion("9", {"1.0.1", "", "plugin.rar", ""});
    }
    // 插件 on the ribbon, then 检查更新 in its dialog, OK to the question; `first` runs in the dialog
    // before the click. The rows the dialog sent to the output pane.
    QStringList CheckForUpdate(const std::function<void()>& first = {})
    {
        QStringList rows;
        bool seen = false;
        const ModalAnswer answer = OnNextModal(
            [&](QDialog* dialog) {
                seen = true;
                auto* dlg = static_cast<CDlg_Plugin*>(dialog);
                dlg->addOutput = [&rows, wired = dlg->addOutput](const QString& text, bool mark) {
                    rows << text;
                    if (wired)
                        wired(text, mark);
                };
                if (first)
                    first();
                MessageBoxRecorder::Instance().QueueAnswer(IDOK);
                QTest::mouseClick(dlg->UpdateButton(), Qt::LeftButton);
                dialog->reject();
            },
            [](const QDialog* dialog) { return qobject_cast<const CDlg_Plugin*>(dialog) != nullptr; });
        ClickRibbon(ID_BTN_PLUGIN);
        EXPECT_TRUE(seen);
        return rows;
    }
    // Nothing of the update's own is left in the program folder.
    void ExpectNoStagingLeft() const
    {
        for (const QString& name : Names(g_strAppDir))
            EXPECT_FALSE(name.startsWith(".plugin")) << name.toStdString();
    }

    std::unique_ptr<websim::WebSim> web_;
    QString lib_;
    std::string good_;
};

TEST_F(PluginUpdateEndToEnd, ALibraryWithFoldersIsBackedUpWholeAndComesBackFromItsBackup)
{
    const std::string library = TreeListing(lib_);
    OfferTheGoodPackage();
    EXPECT_EQ(CheckForUpdate(), (QStringList{">正在更新插件,请稍后...", ">开始备份原始插件...", ">插件备份成功...", ">插件更新完成"}));
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{kAsked});
    EXPECT_EQ(Names(lib_), (QStringList{"demoplug.lua", "demoplug.xml"}));
    EXPECT_EQ(ReadSetting("plugin", "verNo"), QStringLiteral("1.0.1"));
    ExpectNoStagingLeft();

    // The author restores the library from its backup with the program's own extraction.
    const QStringList backups = Names(g_strAppDir + "/pluginbak");
    ASSERT_EQ(backups.size(), 1);
    const QString restored = TestTempDir() + "/restored";
    ASSERT_TRUE(QDir().mkpath(restored));
    QString error;
    const ArchiveOutcome unpacked = ExtractArchiveSecurely(g_strAppDir + "/pluginbak/" + backups[0], restored);
    ASSERT_TRUE(unpacked.Ok()) << unpacked.reason.toStdString();
    EXPECT_TRUE(TreeListing(restored) == library) << TreeListing(restored).substr(0, 2000);
}

// A backup that cannot be made, or a library that cannot be swapped for the package, stops the
// update with the reason after the row that says it failed; the library and its version stay.
TEST_F(PluginUpdateEndToEnd, ABackupOrASwapThatFailsStopsTheUpdateAndSaysWhy)
{
    const QString failed = QStringLiteral(">无法打开插件文件夹,更新失败... ");
    const QString elsewhere = TestTempDir() + "/elsewhere";
    const struct {
        const char* what;
        std::function<void()> make;
        std::function<void()> undo;
        QString row; // the last row
        bool backedUp = false;
    } cases[] = {
        {"pluginbak is a file",
         [&] {
             QDir(g_strAppDir + "/pluginbak").removeRecursively();
             WriteFileBytes(g_strAppDir + "/pluginbak", "x");
         },
         [&] { QFile::remove(g_strAppDir + "/pluginbak"); },
         failed + QStringLiteral("插件备份失败: cannot create %1/pluginbak: %2").arg(g_strAppDir, SystemErrorText(ENOTDIR))},
        {"a link in a folder", [&] { QFile::link("table.lua", lib_ + "/data/latest.lua"); },
         [&] { QFile::remove(lib_ + "/data/latest.lua"); },
         failed + QStringLiteral("插件备份失败: %1/data/latest.lua is a link, which a backup cannot keep").arg(lib_)},
        {"a named pipe", [&] { ::mkfifo(QFile::encodeName(lib_ + "/data/pipe").constData(), 0600); },
         [&] { QFile::remove(lib_ + "/data/pipe"); },
         failed + QStringLiteral("插件备份失败: %1/data/pipe is neither a file nor a folder, which a backup cannot keep").arg(lib_)},
        // A library that is a link to a folder elsewhere is backed up, but cannot be moved aside.
        {"the library a link",
         [&] {
             QDir().rename(lib_, elsewhere);
             QFile::link(elsewhere, lib_);
         },
         [&] {
             QFile::remove(lib_);
             QDir().rename(elsewhere, lib_);
         },
         failed + QStringLiteral("替换插件库失败: cannot move %1 aside: %2").arg(lib_, SystemErrorText(EISDIR)), true},
    };
    OfferTheGoodPackage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxRecorder::Instance().Clear();
        c.make();
        const std::string library = TreeListing(lib_);
        const QStringList backups = Names(g_strAppDir + "/pluginbak");
        QStringList rows = {">正在更新插件,请稍后...", ">开始备份原始插件..."};
        if (c.backedUp)
            rows << ">插件备份成功...";
        EXPECT_EQ(CheckForUpdate(), rows << c.row);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{kAsked});
        EXPECT_TRUE(TreeListing(lib_) == library) << TreeListing(lib_).substr(0, 2000);
        EXPECT_EQ(ReadSetting("plugin", "verNo"), QStringLiteral("1.0.0"));
        if (!c.backedUp)
            EXPECT_EQ(Names(g_strAppDir + "/pluginbak"), backups) << "no archive is left of a backup that failed";
        ExpectNoStagingLeft();
        c.undo();
    }
}

// 检查更新 that cannot ask the server says so and why, instead of nothing (which reads as "no
// update"): an authorities' bundle that cannot be read, or no thread for the query.
TEST_F(PluginUpdateEndToEnd, ACheckThatCannotAskTheServerSaysWhy)
{
    const onlinetest::TrustedAuthority authority;
    const auto tls = authority.StartSim();
    ASSERT_TRUE(tls);
    tls->SetFile("plugin.rar", good_);
    tls->SetVersion("9", {"1.0.1", "", "plugin.rar", ""});
    onlinetest::PointHostsAt(QStringLiteral("https://localhost:%1").arg(tls->Port()));
    const std::string library = TreeListing(lib_);
    {
        const QString missing = TestTempDir() + "/no-such-bundle.pem";
        const onlinetest::EnvironmentVariable bundle("CURL_CA_BUNDLE", QFile::encodeName(missing));
        EXPECT_TRUE(CheckForUpdate().isEmpty());
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                  QStringList{QStringLiteral("检查插件更新失败\n初始化失败: 环境变量 CURL_CA_BUNDLE 指定的证书颁发机构文件无法读取: %1: %2")
                                  .arg(missing, SystemErrorText(ENOENT))});
        EXPECT_TRUE(tls->Journal().empty());
    }

    // No busy bar waits for a query that never started.
    MessageBoxRecorder::Instance().Clear();
    bool waited = false;
    {
        const ModalAnswer busyBar = OnNextModal(
            [&waited](QDialog* busy) {
                waited = true;
                QTest::keyClick(busy, Qt::Key_Escape);
            },
            [](const QDialog* dialog) {
                const auto* busy = qobject_cast<const CMyProgressDlg*>(dialog);
                return busy && busy->Bar()->Text() == QStringLiteral("正在检查插件版本");
            });
        EXPECT_TRUE(CheckForUpdate([] { SetNoWorkerStartsForTest(true); }).isEmpty());
        SetNoWorkerStartsForTest(false);
    }
    EXPECT_FALSE(waited);
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("检查插件更新失败\n无法启动查询的线程")});
    EXPECT_TRUE(tls->Journal().empty());
    EXPECT_TRUE(TreeListing(lib_) == library) << TreeListing(lib_).substr(0, 2000);
    EXPECT_EQ(ReadSetting("plugin", "verNo"), QStringLiteral("1.0.0"));

    // With the bundle that can be read, the same check updates.
    MessageBoxRecorder::Instance().Clear();
    EXPECT_EQ(CheckForUpdate(), (QStringList{">正在更新插件,请稍后...", ">开始备份原始插件...", ">插件备份成功...", ">插件更新完成"}));
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{kAsked});
}

} // namespace
