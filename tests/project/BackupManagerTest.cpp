// The backup manager driven by the mouse: its lists, sorting, the context menu's restore and
// delete, the remark edit, the remark tooltip and the automatic backup's settings.
#include "BackupTestSupport.h"
#include "core/BackupStore.h"
#include "core/MessageBox.h"
#include "project/BackupManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <sys/stat.h>

using backuptest::BackupFixture;
using backuptest::Tree;
using quvtest::MessageBoxRecorder;
using quvtest::OnNextModal;
using quvtest::ReadFileBytes;
using quvtest::WriteFileBytes;

namespace {

class BackupManagerTest : public BackupFixture {
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        const QString project = CurrentProject()->projectFolder;
        for (const char* name : {"demo_bak_20261212093005", "demo_bak_20261101080000", "alpha_bak_20250101000000"})
            ASSERT_EQ(MakeBackupFolder(project, g_strBakAndroidDir + "/" + name), 0);
        ASSERT_EQ(WriteRemarkFile(g_strBakAndroidDir, "demo_bak_20261212093005", "第一版*改"), 0);
        ASSERT_EQ(WriteRemarkFile(g_strBakAndroidDir, "demo_bak_20261101080000", ""), 0);
        ASSERT_EQ(MakeBackupFolder(project, g_strAutoBakAndroidDir + "/demo_autobak_20261212000001"), 0);
        target = quvtest::TestTempDir() + "/restored";
        QDir().mkpath(target);
    }

    std::unique_ptr<CMyBakManagerPage> Open()
    {
        auto dialog = std::make_unique<CMyBakManagerPage>(nullptr, [this](QWidget*) { return target; });
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    static QStringList Rows(QTreeWidget* list)
    {
        QStringList rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < list->columnCount(); ++c)
                cells << list->topLevelItem(i)->text(c);
            rows << cells.join("|");
        }
        return rows;
    }
    static QStringList Column(QTreeWidget* list, int column)
    {
        QStringList cells;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            cells << list->topLevelItem(i)->text(column);
        return cells;
    }
    static QPoint CellCentre(QTreeWidget* list, int row, int column)
    {
        const QRect r = list->visualItemRect(list->topLevelItem(row));
        const int x = list->header()->sectionViewportPosition(column) + list->header()->sectionSize(column) / 2;
        return QPoint(x, r.center().y());
    }
    static void ClickRow(QTreeWidget* list, int row)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CellCentre(list, row, 1));
    }
    static void ClickHeader(QTreeWidget* list, int column)
    {
        QHeaderView* h = list->header();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
    }
    // Right-clicks the list at a row (-1: below the rows) and returns the menu's entries ("-": greyed).
    static QStringList MenuAt(CBackupPage* page, int row)
    {
        QTreeWidget* list = page->List();
        const QPoint at = row >= 0 ? CellCentre(list, row, 1) : QPoint(10, list->viewport()->height() - 3);
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &e);
        QStringList entries;
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            for (QAction* a : menu->actions())
                entries << a->text() + (a->isEnabled() ? "" : " -");
        return entries;
    }
    // Selects the row with the mouse and chooses a context menu entry with it.
    static void Choose(CBackupPage* page, int row, const QString& entry)
    {
        ClickRow(page->List(), row);
        MenuAt(page, row);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        for (QAction* a : menu->actions())
            if (a->text() == entry) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        ADD_FAILURE() << "no entry " << entry.toStdString();
    }

    static void ShowTab(CMyBakManagerPage* dialog, int index)
    {
        QTabBar* tabs = dialog->m_tabBackups->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }

    QString target;
};

TEST_F(BackupManagerTest, ListsBothKindsWithTheirColumns)
{
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), "QUV项目备份管理");
    EXPECT_EQ(dialog->m_tabBackups->tabText(0), "手动备份管理");
    EXPECT_EQ(dialog->m_tabBackups->tabText(1), "自动备份管理");
    QTreeWidget* manual = dialog->m_pManualPage->List();
    EXPECT_EQ(manual->headerItem()->text(4), "备注");
    // A "*" in a remark stays in its column.
    EXPECT_EQ(Rows(manual), (QStringList{"1|alpha|2025-01-01 00:00:00|android|", "2|demo|2026-11-01 08:00:00|android|",
                                         "3|demo|2026-12-12 09:30:05|android|第一版*改"}));
    ShowTab(dialog.get(), 1);
    EXPECT_TRUE(dialog->m_pAutoPage->isVisible());
    EXPECT_FALSE(dialog->m_pManualPage->isVisible());
    EXPECT_EQ(Rows(dialog->m_pAutoPage->List()), QStringList{"1|demo|2026-12-12 00:00:01|android"});
}

// Every column sorts as text; the first click on 序号 reverses the starting order, two clicks on
// 备份时间 give the newest first.
TEST_F(BackupManagerTest, HeaderClicksSort)
{
    for (int i = 10; i <= 20; i += 10)
        ASSERT_EQ(MakeBackupFolder(CurrentProject()->projectFolder, g_strBakAndroidDir + QStringLiteral("/zeta_bak_202601010000%1").arg(i)), 0);
    auto dialog = Open();
    QTreeWidget* list = dialog->m_pManualPage->List();
    ClickHeader(list, 0);
    EXPECT_EQ(Column(list, 0), (QStringList{"5", "4", "3", "2", "1"}));
    ClickHeader(list, 2);
    EXPECT_EQ(Column(list, 2).first(), "2025-01-01 00:00:00");
    ClickHeader(list, 2);
    EXPECT_EQ(Column(list, 2), (QStringList{"2026-12-12 09:30:05", "2026-11-01 08:00:00", "2026-01-01 00:00:20",
                                            "2026-01-01 00:00:10", "2025-01-01 00:00:00"}));
    EXPECT_EQ(Column(list, 0), (QStringList{"3", "2", "5", "4", "1"}));  // numbers move with their rows
}

TEST_F(BackupManagerTest, MenuIsGreyedWithoutASelection)
{
    auto dialog = Open();
    EXPECT_EQ(MenuAt(dialog->m_pManualPage, -1), (QStringList{"还原 -", "删除 -"}));
    QApplication::activePopupWidget()->close();
    ClickRow(dialog->m_pManualPage->List(), 0);
    EXPECT_EQ(MenuAt(dialog->m_pManualPage, 0), (QStringList{"还原", "删除"}));
    QApplication::activePopupWidget()->close();
}

TEST_F(BackupManagerTest, DeleteAsksAndTakesTheRemarkWithTheFolder)
{
    auto dialog = Open();
    CBackupPage* page = dialog->m_pManualPage;
    const QString folder = g_strBakAndroidDir + "/demo_bak_20261212093005";
    MessageBoxRecorder::Instance().QueueAnswer(IDCANCEL);
    Choose(page, 2, "删除");
    EXPECT_TRUE(QFileInfo::exists(folder));
    MessageBoxRecorder::Instance().QueueAnswer(IDOK);
    Choose(page, 2, "删除");
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(folder + ".txt"));
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
              (QStringList{"确定要删除备份项目 demo 吗！", "确定要删除备份项目 demo 吗！", "删除备份项目 demo 成功！"}));
    EXPECT_EQ(Column(page->List(), 2), (QStringList{"2025-01-01 00:00:00", "2026-11-01 08:00:00"}));
}

// Refusals delete nothing, the remark file included.
TEST_F(BackupManagerTest, DeleteRefusals)
{
    const struct {
        const char* name;
        std::function<void()> change;  // after the list was filled
        QString path;
    } cases[] = {
        {"folder gone", [] { QDir(g_strBakAndroidDir + "/demo_bak_20261101080000").removeRecursively(); },
         g_strBakAndroidDir + "/"},
        // The root lies beside the boundary "bak" in "bakx": no text prefix makes it part of the store.
        {"outside the boundary",
         [] {
             const QString beside = g_strAppDir + "/bakx/android";
             QDir().mkpath(beside);
             QDir().rename(g_strBakAndroidDir + "/demo_bak_20261101080000", beside + "/demo_bak_20261101080000");
             QFile::rename(g_strBakAndroidDir + "/demo_bak_20261101080000.txt", beside + "/demo_bak_20261101080000.txt");
             g_strBakAndroidDir = beside;
         },
         g_strAppDir + "/bakx/android/demo_bak_20261101080000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_strBakAndroidDir = g_strBakDir + "/android";
        QDir(g_strAppDir + "/bakx").removeRecursively();
        QDir(g_strBakDir).removeRecursively();
        QDir(g_strAutoBakDir).removeRecursively();
        SetUp();
        auto dialog = Open();
        c.change();
        const QString remark = g_strBakAndroidDir + "/demo_bak_20261101080000.txt";
        ASSERT_TRUE(QFileInfo::exists(remark));
        MessageBoxRecorder::Instance().QueueAnswer(IDOK);
        Choose(dialog->m_pManualPage, 1, "删除");
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                  (QStringList{"确定要删除备份项目 demo 吗！", "删除备份项目 demo 失败，路径非法:" + c.path + "！"}));
        EXPECT_TRUE(QFileInfo::exists(remark));
    }
}

TEST_F(BackupManagerTest, RestoreAsksBeforeOverwriting)
{
    auto dialog = Open();
    ShowTab(dialog.get(), 1);
    CBackupPage* page = dialog->m_pAutoPage;
    const QString backup = g_strAutoBakAndroidDir + "/demo_autobak_20261212000001";
    // Into a folder without the project: made new, byte for byte.
    Choose(page, 0, "还原");
    EXPECT_EQ(Tree(target + "/demo"), Tree(backup));
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{"还原项目 demo 成功！"});

    // The project is there now: Cancel leaves it alone, OK copies over it and keeps its own files.
    WriteFileBytes(target + "/demo/demo/demo.t", "changed");
    WriteFileBytes(target + "/demo/notes.txt", "mine");
    const auto before = Tree(target + "/demo");
    MessageBoxRecorder::Instance().Clear();
    MessageBoxRecorder::Instance().QueueAnswer(IDCANCEL);
    Choose(page, 0, "还原");
    EXPECT_EQ(Tree(target + "/demo"), before);
    MessageBoxRecorder::Instance().QueueAnswer(IDOK);
    Choose(page, 0, "还原");
    auto expected = Tree(backup);
    expected["notes.txt"] = "mine";
    EXPECT_EQ(Tree(target + "/demo"), expected);
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
              (QStringList{"存在同名工程 demo ,是否覆盖？", "存在同名工程 demo ,是否覆盖？", "还原项目 demo 成功！"}));
}

// A restore whose copy fails says so and leaves the project as it was.
TEST_F(BackupManagerTest, FailedRestoreLeavesTheProject)
{
    auto dialog = Open();
    ShowTab(dialog.get(), 1);
    const QString backup = g_strAutoBakAndroidDir + "/demo_autobak_20261212000001";
    ASSERT_EQ(mkfifo(QFile::encodeName(backup + "/demo/zz.t").constData(), 0600), 0);
    WriteFileBytes(target + "/demo/demo/demo.t", "changed");
    const auto before = Tree(target + "/demo");
    MessageBoxRecorder::Instance().QueueAnswer(IDOK);
    Choose(dialog->m_pAutoPage, 0, "还原");
    EXPECT_EQ(Tree(target + "/demo"), before);
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"demo"});
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), (QStringList{"存在同名工程 demo ,是否覆盖？", "还原项目 demo 失败！"}));
}

// A backup without a project name would be restored over the chosen folder itself: refused.
TEST_F(BackupManagerTest, RestoreWithoutAProjectNameIsRefused)
{
    ASSERT_EQ(MakeBackupFolder(CurrentProject()->projectFolder, g_strBakAndroidDir + "/_bak_20261212093005"), 0);
    auto dialog = Open();
    Choose(dialog->m_pManualPage, 0, "还原");
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{"还原项目  失败！"});
    EXPECT_TRUE(QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// A double-click edits the whole remark, "*" and all, and the list shows the new one.
TEST_F(BackupManagerTest, DoubleClickEditsTheRemark)
{
    auto dialog = Open();
    QTreeWidget* list = dialog->m_pManualPage->List();
    QString initial;
    const auto answer = OnNextModal([&initial](QDialog* d) {
        auto* edit = d->findChild<QLineEdit*>("remark");
        initial = edit->text();
        EXPECT_EQ(d->windowTitle(), "设置备份项目 demo 备注");
        QInputMethodEvent commit;
        commit.setCommitString("*再改");
        QApplication::sendEvent(edit, &commit);
        QTest::mouseClick(d->findChild<QPushButton*>("ok"), Qt::LeftButton);
    });
    ClickRow(list, 2);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, CellCentre(list, 2, 1));
    EXPECT_EQ(initial, "第一版*改");
    EXPECT_EQ(ReadRemarkFile(g_strBakAndroidDir, "demo_bak_20261212093005"), "第一版*改*再改");
    EXPECT_EQ(list->topLevelItem(2)->text(4), "第一版*改*再改");
    // The automatic list has nothing to edit.
    QTreeWidget* automatic = dialog->m_pAutoPage->List();
    ShowTab(dialog.get(), 1);
    ClickRow(automatic, 0);
    QTest::mouseDClick(automatic->viewport(), Qt::LeftButton, {}, CellCentre(automatic, 0, 1));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The remark shows as the list's tooltip while the mouse is over the 备注 column of its row.
TEST_F(BackupManagerTest, RemarkTooltipOverTheRemarkColumn)
{
    auto dialog = Open();
    CBackupPage* page = dialog->m_pManualPage;
    QTreeWidget* list = page->List();
    QTest::mouseMove(list->viewport(), CellCentre(list, 2, 4));
    EXPECT_EQ(page->RemarkTipText(), "第一版*改");
    QTest::mouseMove(list->viewport(), CellCentre(list, 2, 1));
    EXPECT_EQ(page->RemarkTipText(), "");
    QTest::mouseMove(list->viewport(), CellCentre(list, 1, 4));  // an empty remark shows nothing
    EXPECT_EQ(page->RemarkTipText(), "");
}

// The close box stores the automatic backup's settings, with 0 minutes turned into 1; Esc keeps them.
TEST_F(BackupManagerTest, AutomaticSettingsOnClose)
{
    g_bAutoBackupRun = true;
    g_nAutoBackupMinutes = 60;
    const struct {
        const char* name;
        const char* minutes;
        bool untick;
        bool closeBox;
        bool run;
        int stored;
        QStringList messages;
        const char* settingRun;
        const char* settingTime;
    } cases[] = {
        {"Esc keeps", "5", true, false, true, 60, {}, "", ""},
        {"0 minutes", "0", false, true, true, 1, {"间隔时间必须大于0"}, "true", "1"},
        {"empty", "", true, true, false, 1, {"间隔时间必须大于0"}, "false", "1"},
        {"15 minutes", "15", false, true, true, 15, {}, "true", "15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxRecorder::Instance().Clear();
        g_bAutoBackupRun = true;
        auto dialog = Open();
        CQDAutoBakManager* page = dialog->m_pAutoPage;
        ShowTab(dialog.get(), 1);
        QLineEdit* minutes = page->MinutesEdit();
        minutes->selectAll();
        QTest::keyClick(minutes, Qt::Key_Backspace);
        QTest::keyClicks(minutes, c.minutes);
        QTest::keyClicks(minutes, "-");  // only digits are taken
        if (c.untick)
            QTest::mouseClick(page->RunBox(), Qt::LeftButton);
        if (c.closeBox)
            dialog->close();
        else
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(g_bAutoBackupRun.load(), c.run);
        EXPECT_EQ(g_nAutoBackupMinutes.load(), c.stored);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), c.messages);
        EXPECT_EQ(ReadSetting("BakManager", "Run"), c.settingRun);
        EXPECT_EQ(ReadSetting("BakManager", "Time"), c.settingTime);
        WriteSetting("BakManager", "Run", "");
        WriteSetting("BakManager", "Time", "");
        g_nAutoBackupMinutes = 60;
    }
}

} // namespace
