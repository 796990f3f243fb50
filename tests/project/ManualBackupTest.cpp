// The backup store's names and remark files, and the manual backup driven through its remark dialog.
#include "BackupTestSupport.h"
#include "core/BackupStore.h"
#include "project/AddBakInfoDlg.h"
#include "project/ManualBackup.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <sys/stat.h>

using backuptest::BackupFixture;
using backuptest::Tree;
using quvtest::MessageBoxRecorder;
using quvtest::OnNextModal;
using quvtest::ReadFileBytes;

namespace {

// Typing as an input method does it: Chinese text arrives committed, not as keys.
void Type(QWidget* edit, const QString& text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(edit, &commit);
}

TEST(BackupStoreTest, NamesReadBack)
{
    const struct {
        const char* folder;
        BackupKind kind;
        bool backup;
        const char* project;
        const char* time;
    } cases[] = {
        {"demo_bak_20261212093005", BackupKind::Manual, true, "demo", "2026-12-12 09:30:05"},
        {"demo_autobak_20261212093005", BackupKind::Automatic, true, "demo", "2026-12-12 09:30:05"},
        // The first marker splits: a project named a_bak_b reads back as a.
        {"a_bak_b_bak_20261212093005", BackupKind::Manual, true, "a", "b_ba-k_-20 26:12:12"},
        {"_bak_2026", BackupKind::Manual, true, "", "2026-- ::"},
        {"demo_autobak_20261212093005", BackupKind::Manual, false, "", ""},
        {"demo.txt", BackupKind::Manual, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        BackupNameParts parts;
        ASSERT_EQ(SplitBackupName(QString::fromUtf8(c.folder), c.kind, parts), c.backup);
        if (!c.backup)
            continue;
        EXPECT_EQ(parts.project, QString::fromUtf8(c.project));
        EXPECT_EQ(BackupDisplayTime(parts.stamp), QString::fromUtf8(c.time));
    }
    EXPECT_EQ(BackupFolderName(BackupKind::Manual, "demo", "20261212093005"), "demo_bak_20261212093005");
    EXPECT_EQ(BackupNameOfRow(BackupKind::Automatic, "demo", "2026-12-12 09:30:05"), "demo_autobak_20261212093005");
}

TEST(BackupStoreTest, AutomaticFoldersOfOneProjectOnly)
{
    const QString root = quvtest::TestTempDir() + "/autobak";
    for (const char* d : {"demo_autobak_20260101000000", "demo_autobak_20261212093005", "mydemo_autobak_20270101000000",
                          "demo_autobak_2026", "demo_autobak_20261212093005x", "demo_x_autobak_20280101000000"})
        ASSERT_TRUE(QDir().mkpath(root + "/" + d));
    EXPECT_EQ(BackupFoldersNewestFirst(root, "demo"),
              (QStringList{"demo_autobak_20261212093005", "demo_autobak_20260101000000"}));
    EXPECT_EQ(BackupFoldersNewestFirst(root, "mydemo"), QStringList{"mydemo_autobak_20270101000000"});
    EXPECT_TRUE(BackupFoldersNewestFirst(root, "emo").isEmpty());
}

TEST(BackupStoreTest, RemarkFilesHoldTheSystemCodePage)
{
    const QString root = quvtest::TestTempDir();
    const struct {
        const char* remark;
        int result;
        const char* bytes;  // nullptr: no file
    } cases[] = {
        {"", 0, ""},
        {"first version", 0, "first version"},
        {"版本一*第二", 0, "\xB0\xE6\xB1\xBE\xD2\xBB*\xB5\xDA\xB6\xFE"},
        {"符文ᚠ", EILSEQ, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remark);
        const QString name = QStringLiteral("demo_bak_2026121209300%1").arg(n++);
        const QString remark = QString::fromUtf8(c.remark);
        EXPECT_EQ(RemarkFits(remark), c.result == 0);
        EXPECT_EQ(WriteRemarkFile(root, name, remark), c.result);
        if (!c.bytes) {
            EXPECT_FALSE(QFileInfo::exists(RemarkFilePath(root, name)));
            continue;
        }
        EXPECT_EQ(ReadFileBytes(root + "/" + name + ".txt"), c.bytes);
        EXPECT_EQ(ReadRemarkFile(root, name), remark);
    }
    EXPECT_EQ(ReadRemarkFile(root, "missing_bak_1"), "");
}

class ManualBackupTest : public BackupFixture {
protected:
    // Runs the command with a fixed time; `dialog` answers the remark dialog.
    bool Backup(std::function<void(QDialog*)> dialog, const QString& stamp = "20261212093005")
    {
        const auto answer = OnNextModal(std::move(dialog));
        ManualBackupHooks hooks;
        hooks.saveAllDocuments = [this] {
            ++saves;
            return true;
        };
        hooks.output = [this](const QString& text, bool link) { output << text + (link ? " [link]" : ""); };
        hooks.progress = [this](int p) { progress << p; };
        hooks.timeStamp = [stamp] { return stamp; };
        return RunProjectBackup(nullptr, hooks);
    }
    static std::function<void(QDialog*)> Type(const QString& text, bool enter = false)
    {
        return [text, enter](QDialog* d) {
            auto* edit = d->findChild<QLineEdit*>("remark");
            ASSERT_TRUE(edit);
            ::Type(edit, text);
            if (enter)
                QTest::keyClick(edit, Qt::Key_Return);
            else
                QTest::mouseClick(d->findChild<QPushButton*>("ok"), Qt::LeftButton);
        };
    }

    QStringList output;
    QList<int> progress;
    int saves = 0;
    const QString name = "demo_bak_20261212093005";
};

TEST_F(ManualBackupTest, CopiesTheProjectFolderWithItsRemark)
{
    const QString folder = CurrentProject()->projectFolder;
    ASSERT_TRUE(Backup(Type("第一版")));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(Folders(g_strBakAndroidDir), QStringList{name});
    EXPECT_EQ(Tree(g_strBakAndroidDir + "/" + name), Tree(folder));
    EXPECT_EQ(Tree(folder).size(), 5u);  // sub-folders and build outputs included
    EXPECT_EQ(ReadFileBytes(g_strBakAndroidDir + "/" + name + ".txt"), "\xB5\xDA\xD2\xBB\xB0\xE6");
    EXPECT_EQ(output, QStringList{"项目 demo 备份成功！"});
    EXPECT_EQ(progress.first(), 10);
    EXPECT_EQ(progress.last(), -1);
}

// Enter saves and closes the dialog like the button; an empty remark gives an empty remark file.
TEST_F(ManualBackupTest, EnterWithAnEmptyRemark)
{
    ASSERT_TRUE(Backup(Type("", true)));
    EXPECT_EQ(ReadFileBytes(g_strBakAndroidDir + "/" + name + ".txt"), "");
}

TEST_F(ManualBackupTest, CancelMakesNothing)
{
    for (int key : {int(Qt::Key_Escape), 0}) {
        EXPECT_FALSE(Backup([key](QDialog* d) {
            QTest::keyClicks(d->findChild<QLineEdit*>("remark"), "x");
            if (key)
                QTest::keyClick(d, Qt::Key(key));
            else
                d->close();  // the close box
        }));
    }
    EXPECT_TRUE(Folders(g_strBakAndroidDir).isEmpty());
    EXPECT_TRUE(Files(g_strBakAndroidDir).isEmpty());
    EXPECT_TRUE(output.isEmpty());
}

// A second backup in the same second fails and leaves the first one's remark as it was.
TEST_F(ManualBackupTest, SameSecondRetryKeepsTheFirstRemark)
{
    ASSERT_TRUE(Backup(Type("first")));
    output.clear();
    EXPECT_FALSE(Backup(Type("second")));
    EXPECT_EQ(ReadFileBytes(g_strBakAndroidDir + "/" + name + ".txt"), "first");
    EXPECT_EQ(output, QStringList{"备份失败！请检查目录" + g_strBakAndroidDir + "/" + name + " [link]"});
}

// A file that cannot be copied fails the backup, which then leaves neither folder nor remark.
TEST_F(ManualBackupTest, FailedCopyLeavesNothing)
{
    const QString folder = CurrentProject()->projectFolder;
    ASSERT_EQ(mkfifo(QFile::encodeName(folder + "/demo/notes.txt").constData(), 0600), 0);
    EXPECT_FALSE(Backup(Type("broken")));
    EXPECT_TRUE(Folders(g_strBakAndroidDir).isEmpty());
    EXPECT_TRUE(Files(g_strBakAndroidDir).isEmpty());
    EXPECT_EQ(output, QStringList{"备份失败！请检查目录" + g_strBakAndroidDir + "/" + name + " [link]"});
}

// A missing root fails the same way.
TEST_F(ManualBackupTest, MissingRootFails)
{
    ASSERT_TRUE(QDir(g_strBakAndroidDir).removeRecursively());
    EXPECT_FALSE(Backup(Type("x")));
    EXPECT_EQ(output, QStringList{"备份失败！请检查目录" + g_strBakAndroidDir + "/" + name + " [link]"});
}

// A remark that the system code page cannot hold is refused; the dialog stays open.
TEST_F(ManualBackupTest, RemarkOutsideTheCodePageIsRefused)
{
    EXPECT_FALSE(Backup([](QDialog* d) {
        ::Type(d->findChild<QLineEdit*>("remark"), QString::fromUtf8("ᚠ"));
        QTest::mouseClick(d->findChild<QPushButton*>("ok"), Qt::LeftButton);
        EXPECT_TRUE(d->isVisible());
        QTest::keyClick(d, Qt::Key_Escape);
    }));
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{"备注中有无法保存的字符，请修改后再试！"});
    EXPECT_TRUE(Folders(g_strBakAndroidDir).isEmpty());
}

} // namespace
