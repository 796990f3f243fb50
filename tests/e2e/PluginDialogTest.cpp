// The plug-in manager driven by clicks: choosing the project's plug-ins, and updating the library
// from the simulated web services with a good package and with broken or hostile ones.
#include "ArchiveEntries.h"
#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/StartupLoading.h"
#include "device/PluginDlg.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>

using quvtest::MessageBoxRecorder;
using quvtest::ReadFileBytes;
using quvtest::TestTempDir;
using quvtest::WriteFileBytes;

namespace {

QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

QStringList Rows(const QListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

void DoubleClick(QListWidget* list, const QString& text)
{
    const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << text.toStdString();
    const QPoint at = list->visualItemRect(items.first()).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// While it stands, no file this process writes may grow past `bytes` (a write past it fails with
// EFBIG instead of ending the process).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lower), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_ {};
    void (*oldSignal_)(int) = SIG_DFL;
};

class PluginDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBoxRecorder::Instance().Clear();
        web_ = onlinetest::StartSim();
        ASSERT_TRUE(web_);
        app_ = g_strAppDir;
        lib_ = app_ + "/plugin";
        project_ = TestTempDir() + "/work/Demo/plugin";
        WriteFileBytes(lib_ + "/a.lua", "library a");
        WriteFileBytes(lib_ + "/a.xml", "<api/>");
        WriteFileBytes(lib_ + "/b.lua", "library b");
        WriteFileBytes(project_ + "/a.lua", "old a");
        WriteFileBytes(project_ + "/own.lua", "only in the project");
        WriteFileBytes(project_ + "/notes.txt", "not a plug-in");
        WriteSetting("plugin", "verNo", "1.0.0");
        g_strPluginVersion = QStringLiteral("1.0.0");
        good_ = ReadFileBytes(quvtest::SourceDir() + "/sim/web/fixtures/plugin-good.rar");
        ASSERT_FALSE(good_.empty());
        // The unpacker of packages, as an installation holds it in the program folder.
        ASSERT_TRUE(QFile::link(quvtest::BuildAppDir() + "/quv-unpack", app_ + "/quv-unpack"));
    }

    std::unique_ptr<CDlg_Plugin> Open()
    {
        auto dlg = std::make_unique<CDlg_Plugin>(app_, project_);
        dlg->addOutput = [this](const QString& text, bool mark) { lines << (mark ? "M " : "") + text; };
        dlg->reloadCatalogues = [this] { ++reloads; };
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }
    // The server offers version 1.0.1 of the package with these bytes (and their MD5 unless given).
    void Offer(const std::string& bytes, const std::string& md5 = std::string())
    {
        web_->SetFile("plugin.rar", bytes);
        web_->SetVersion("9", {"1.0.1", "", "plugin.rar", md5});
    }
    // Everything an update may touch, to compare before and after.
    std::string Disk() const
    {
        return quvtest::FolderListing({app_, lib_, project_, app_ + "/pluginbak"}) + ReadSetting("plugin", "verNo").toStdString();
    }

    std::unique_ptr<websim::WebSim> web_;
    QString app_, lib_, project_;
    std::string good_;
    QStringList lines;
    int reloads = 0;
};

TEST_F(PluginDialogTest, ChoosingAndSavingTheProjectsPlugins)
{
    auto dlg = Open();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("插件版本:1.0.0"));
    EXPECT_EQ(Rows(dlg->LibraryList()), (QStringList{"a.lua", "b.lua"}));
    EXPECT_EQ(Rows(dlg->UsedList()), (QStringList{"a.lua", "own.lua"}));

    DoubleClick(dlg->LibraryList(), "b.lua");
    DoubleClick(dlg->LibraryList(), "b.lua");
    DoubleClick(dlg->LibraryList(), "a.lua");
    EXPECT_EQ(Rows(dlg->UsedList()), (QStringList{"a.lua", "b.lua", "own.lua"}));
    DoubleClick(dlg->UsedList(), "a.lua");
    EXPECT_EQ(Rows(dlg->UsedList()), (QStringList{"b.lua", "own.lua"}));
    // Nothing on disk changes before OK, and Enter neither saves nor closes.
    QTest::keyClick(dlg->UsedList(), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(Names(project_), (QStringList{"a.lua", "notes.txt", "own.lua"}));

    QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // a.lua was taken off; the project's own plug-in and the other file stay.
    EXPECT_EQ(Names(project_), (QStringList{"b.lua", "notes.txt", "own.lua"}));
    EXPECT_EQ(ReadFileBytes(project_ + "/b.lua"), "library b");
    EXPECT_EQ(ReadFileBytes(project_ + "/own.lua"), "only in the project");

    // Cancel saves nothing.
    auto again = Open();
    DoubleClick(again->UsedList(), "b.lua");
    QTest::mouseClick(again->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(again->result(), QDialog::Rejected);
    EXPECT_EQ(Names(project_), (QStringList{"b.lua", "notes.txt", "own.lua"}));
}

TEST_F(PluginDialogTest, NewerPackageIsCheckedBackedUpAndInstalled)
{
    Offer(good_);
    auto dlg = Open();
    const std::string project = ReadFileBytes(project_ + "/a.lua");
    MessageBoxRecorder::Instance().QueueAnswer(IDOK);
    QTest::mouseClick(dlg->UpdateButton(), Qt::LeftButton);

    const auto calls = MessageBoxRecorder::Instance().Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, QStringLiteral("   插件需要更新\r\n确定后自动保存当前插件 "));
    EXPECT_EQ(calls[0].caption, QStringLiteral("Vantor"));
    EXPECT_EQ(lines, (QStringList{">正在更新插件,请稍后...", ">开始备份原始插件...", ">插件备份成功...", ">插件更新完成"}));
    EXPECT_EQ(Names(lib_), (QStringList{"demoplug.lua", "demoplug.xml"}));
    EXPECT_EQ(Rows(dlg->LibraryList()), QStringList{"demoplug.lua"});
    EXPECT_EQ(ReadSetting("plugin", "verNo"), QStringLiteral("1.0.1"));
    EXPECT_EQ(g_strPluginVersion.get(), QStringLiteral("1.0.1"));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("插件版本:1.0.1"));
    EXPECT_EQ(reloads, 1);
    const QStringList backups = Names(app_ + "/pluginbak");
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(backups[0].endsWith(".rar"));
    EXPECT_EQ(ReadFileBytes(project_ + "/a.lua"), project) << "the project is left alone";
    for (const QString& name : Names(app_))
        EXPECT_FALSE(name.startsWith(".plugin")) << name.toStdString();

    // Now current: the button asks nothing and changes nothing.
    MessageBoxRecorder::Instance().Clear();
    lines.clear();
    QTest::mouseClick(dlg->UpdateButton(), Qt::LeftButton);
    EXPECT_TRUE(MessageBoxRecorder::Instance().Calls().empty());
    EXPECT_TRUE(lines.isEmpty());
}

// A package of a Lua data table that compresses 300 times and more installs like any other.
TEST_F(PluginDialogTest, PackageOfATableThatCompressesHundredsOfTimesInstalls)
{
    const std::string table = quvtest::LuaDataTable(2 << 20);
    const std::string package = quvtest::MakeArchive("zip", {{"data.lua", table}, {"main.lua", "local t = require('data')\n"}});
    ASSERT_GE(table.size(), 300 * package.size());
    Offer(package);
    auto dlg = Open();
    MessageBoxRecorder::Instance().QueueAnswer(IDOK);
    QTest::mouseClick(dlg->UpdateButton(), Qt::LeftButton);
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts().size(), 1) << MessageBoxRecorder::Instance().Texts().join('|').toStdString();
    EXPECT_EQ(lines, (QStringList{">正在更新插件,请稍后...", ">开始备份原始插件...", ">插件备份成功...", ">插件更新完成"}));
    EXPECT_EQ(Names(lib_), (QStringList{"data.lua", "main.lua"}));
    EXPECT_EQ(ReadFileBytes(lib_ + "/data.lua"), table);
    EXPECT_EQ(ReadSetting("plugin", "verNo"), QStringLiteral("1.0.1"));
}

TEST_F(PluginDialogTest, BrokenOrHostilePackagesChangeNothing)
{
    const QString fixtures = quvtest::SourceDir() + "/sim/web/fixtures/";
    const std::string dotdot = ReadFileBytes(fixtures + "plugin-dotdot.rar");
    const std::string badCrc = ReadFileBytes(fixtures + "plugin-entry-bad-crc.zip");
    const std::string fileThenFolder = ReadFileBytes(fixtures + "plugin-file-then-folder-same-name.tar");
    ASSERT_FALSE(dotdot.empty() || badCrc.empty() || fileThenFolder.empty());
    const QStringList extractFailed = {">正在更新插件,请稍后...", "M >插件解压失败,请重试或手动解压[plugin.rar ==> plugin] 目录.."};
    const QString broken = QStringLiteral("插件包已损坏或含有不安全的路径,插件未更新\n");
    // The message starts with `message` and says `reason` after it.
    const struct {
        const char* name;
        std::string bytes;
        std::string md5;
        QString message;
        QString reason;
        QStringList lines;
        rlim_t fileLimit = 0; // the most bytes a file written meanwhile may hold (0: no limit)
    } cases[] = {
        {"wrong MD5", good_, std::string(32, 'a'), "插件包校验失败", "(MD5不符)", {">正在更新插件,请稍后..."}},
        {"climbs out", dotdot, "", broken, "unsafe path in the archive: ../escaped.lua", extractFailed},
        {"truncated", good_.substr(0, good_.size() * 2 / 3), "", broken, "Unrecognized archive format", extractFailed},
        {"checksum fails", badCrc, "", broken, "ZIP bad CRC", extractFailed},
        {"file then folder", fileThenFolder, "", broken, "main.lua would replace an earlier entry of the archive", extractFailed},
        {"over 256 MiB", quvtest::TarListingOnly("data.lua", (qint64(1) << 30) + 1), "", "插件包解压后至少有 ",
         "1073741825 字节,超过上限 268435456 字节(256 MiB)", extractFailed},
        // 200,000 empty files (a gzipped tar): refused from the package's listing, before one is written.
        {"200,000 entries", quvtest::MakeArchive("ustar", quvtest::EmptyEntries(200000), false, true), "", "插件包至少有 ",
         "10001 个文件和文件夹,超过上限 10000 个", extractFailed},
        {"no MD5 offered", good_, "-", "插件包", "没有校验码", {">正在更新插件,请稍后..."}},
        // The package cannot be written where it is downloaded to (the files of this process may
        // hold no more than a few bytes): the message says so and why, instead of a bare failure.
        {"cannot be written here", good_, "", "下载失败! 文件无法写入,原文件保持不变\n", QString::fromLocal8Bit(std::strerror(EFBIG)),
         {">正在更新插件,请稍后..."}, 16},
        // A sound package whose files the disk cannot take (no file may grow past 64 KiB): the
        // system's reason, not a broken package.
        {"cannot be extracted here", quvtest::MakeArchive("zip", {{"main.lua", "print(1)"}, {"zeros.lua", std::string(1 << 20, '\0')}}),
         "", "插件包无法解压到插件文件夹旁,插件未更新\ncannot write zeros.lua", QString::fromLocal8Bit(std::strerror(EFBIG)), extractFailed,
         64 << 10},
    };
    const std::string before = Disk();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Offer(c.bytes, c.md5);
        auto dlg = Open();
        lines.clear();
        MessageBoxRecorder::Instance().Clear();
        MessageBoxRecorder::Instance().QueueAnswer(IDOK);
        {
            std::optional<FileSizeLimit> limit;
            if (c.fileLimit)
                limit.emplace(c.fileLimit);
            QTest::mouseClick(dlg->UpdateButton(), Qt::LeftButton);
        }
        const QStringList texts = MessageBoxRecorder::Instance().Texts();
        ASSERT_EQ(texts.size(), 2) << texts.join('|').toStdString();
        ASSERT_FALSE(c.reason.isEmpty());
        EXPECT_TRUE(texts[1].startsWith(c.message)) << texts[1].toStdString();
        EXPECT_TRUE(texts[1].mid(c.message.size()).contains(c.reason)) << texts[1].toStdString();
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(Disk(), before);
        EXPECT_EQ(g_strPluginVersion.get(), QStringLiteral("1.0.0"));
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("插件版本:1.0.0"));
        EXPECT_EQ(reloads, 0);
    }
}

} // namespace
