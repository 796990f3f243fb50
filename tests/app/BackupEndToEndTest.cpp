// Backups through the running main window: 项目备份 from the ribbon with a remark, 备份管理 listing it
// with its remark tooltip, and a restore over the changed project that gives back the backed-up bytes.
#include "WiredFrameFixture.h"
#include "core/BackupStore.h"
#include "core/CommandIds.h"
#include "core/MessageBox.h"
#include "core/ProjectState.h"
#include "core/RibbonBar.h"
#include "core/StartupLoading.h"
#include "project/BackupManager.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <map>

using namespace quvtest;

namespace {

std::map<QString, std::string> Tree(const QString& folder)
{
    std::map<QString, std::string> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = ReadFileBytes(path);
    }
    return files;
}

class BackupEndToEndTest : public WiredFrameTest {
protected:
    void SetUp() override
    {
        WiredFrameTest::SetUp();
        // The folders start-up makes.
        g_strBakDir = g_strAppDir + "/bak";
        g_strBakAndroidDir = g_strBakDir + "/android";
        g_strAutoBakDir = g_strAppDir + "/autobak";
        g_strAutoBakAndroidDir = g_strAutoBakDir + "/android";
        for (const QString& d : {g_strBakAndroidDir, g_strAutoBakAndroidDir})
            ASSERT_TRUE(QDir().mkpath(d));
        QObject::connect(frame.get(), &CMainFrame::outputLine, frame.get(),
                         [this](const QString& text, bool) { output << text; });
    }

    QStringList output;
};

TEST_F(BackupEndToEndTest, BackUpListAndRestore)
{
    const QString file = WriteDemoProject("\xEF\xBB\xBF" "count = 1\r\n", {{"资源/main.png", "png"}});
    ASSERT_TRUE(frame->Services().openProject(file)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    const QString project = CurrentProject()->projectFolder;

    // 项目备份 with a remark.
    OnNextModal([](QDialog* d) {
        QInputMethodEvent commit;
        commit.setCommitString("发布前");
        QApplication::sendEvent(d->findChild<QLineEdit*>("remark"), &commit);
        QTest::mouseClick(d->findChild<QPushButton*>("ok"), Qt::LeftButton);
    });
    ClickRibbon(ID_QD_REAL_BAK);
    ASSERT_TRUE(output.contains("项目 demo 备份成功！")) << output.join("|").toStdString();
    const QStringList backups = QDir(g_strBakAndroidDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(backups.size(), 1);
    const QString backup = g_strBakAndroidDir + "/" + backups.first();
    const auto backedUp = Tree(backup);
    EXPECT_EQ(backedUp, Tree(project));
    EXPECT_EQ(ReadFileBytes(backup + ".txt"), "\xB7\xA2\xB2\xBC\xC7\xB0");

    // A script changes after the backup.
    WriteFileBytes(project + "/demo/demo.t", "\xEF\xBB\xBF" "count = 2\r\n");
    ASSERT_NE(Tree(project), backedUp);

    // 备份管理 lists the backup with its remark as tooltip, and restores it over the project.
    QString tip;
    QStringList row;
    OnNextModal([&](QDialog* d) {
        auto* manager = qobject_cast<CMyBakManagerPage*>(d);
        ASSERT_TRUE(manager);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
        CBackupPage* page = manager->m_pManualPage;
        QTreeWidget* list = page->List();
        ASSERT_EQ(list->topLevelItemCount(), 1);
        for (int c = 0; c < list->columnCount(); ++c)
            row << list->topLevelItem(0)->text(c);
        const QRect r = list->visualItemRect(list->topLevelItem(0));
        const auto cell = [&](int column) {
            return QPoint(list->header()->sectionViewportPosition(column) + list->header()->sectionSize(column) / 2,
                          r.center().y());
        };
        QMouseEvent move(QEvent::MouseMove, cell(4), list->viewport()->mapToGlobal(cell(4)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        tip = page->RemarkTipText();

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell(1));
        QContextMenuEvent e(QContextMenuEvent::Mouse, cell(1), list->viewport()->mapToGlobal(cell(1)));
        QApplication::sendEvent(list->viewport(), &e);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        // The folder picker: the folder that holds the project.
        OnNextModal([&](QDialog* picker) {
            auto* files = qobject_cast<QFileDialog*>(picker);
            ASSERT_TRUE(files);
            EXPECT_EQ(files->windowTitle(), "请选择文件夹");
            files->selectFile(QFileInfo(project).path());
            static_cast<QDialog*>(files)->accept();
        });
        MessageBoxRecorder::Instance().QueueAnswer(IDOK);  // overwrite the project
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().first()).center());
        QTest::keyClick(d, Qt::Key_Escape);
    });
    ClickRibbon(ID_QD_BAKMANAGER);

    EXPECT_EQ(row.mid(1), (QStringList{"demo", BackupDisplayTime(backups.first().mid(9)), "android", "发布前"}));
    EXPECT_EQ(tip, "发布前");
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), (QStringList{"存在同名工程 demo ,是否覆盖？", "还原项目 demo 成功！"}));
    EXPECT_EQ(Tree(project), backedUp);
}

} // namespace
