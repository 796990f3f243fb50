// Backups through the running main window: 项目备份 from the ribbon with a remark, 备份管理 listing it
// with its remark tooltip, and a restore over the changed project that gives back the backed-up bytes.
#include "WiredFrameFixture.h"
#include "core/BackupStore.h"
#include "core/CommandIds.h"
#include "core/MessageBox.h"
#include "core/ProjectState.h"
#include "core/RibbonBar.h"
#include "core/StartupLoading.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/ScintillaWnd.h"
#include "project/BackupManager.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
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
        ASSERT_TRUE(InitBackupFolders());
        QObject::connect(frame.get(), &CMainFrame::outputLine, frame.get(),
                         [this](const QString& text, bool) { output << text; });
    }

    // 项目备份 from the ribbon, the remark dialog confirmed with its button.
    void BackUp()
    {
        const auto answer = OnNextModal([](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>("ok"), Qt::LeftButton); });
        ClickRibbon(ID_QD_REAL_BAK);
    }

    // Answers the next file dialog, which must carry `title`, with `path`, while the answer lives.
    static quvtest::ModalAnswer ChooseInNextFileDialog(const QString& title, const QString& path)
    {
        return OnNextModal([title, path](QDialog* d) {
            auto* files = qobject_cast<QFileDialog*>(d);
            ASSERT_TRUE(files);
            EXPECT_EQ(files->windowTitle(), title);
            ChooseInFileDialog(files, path);
        });
    }

    // Selects a backup's row with a click at `cell` and chooses 还原 in its context menu; the folder
    // picker answers `target`.
    static void RestoreRowAt(QTreeWidget* list, const QPoint& cell, const QString& target)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell);
        QContextMenuEvent e(QContextMenuEvent::Mouse, cell, list->viewport()->mapToGlobal(cell));
        QApplication::sendEvent(list->viewport(), &e);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        const auto answer = ChooseInNextFileDialog("请选择文件夹", target);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().first()).center());
    }

    // 备份管理 from the ribbon: the first manual backup restored into `target`, the message boxes
    // answered from the queue, then Esc.
    void RestoreFirstBackup(const QString& target)
    {
        const auto answer = OnNextModal([&](QDialog* d) {
            auto* manager = qobject_cast<CMyBakManagerPage*>(d);
            ASSERT_TRUE(manager);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
            QTreeWidget* list = manager->m_pManualPage->List();
            ASSERT_GE(list->topLevelItemCount(), 1);
            const QRect r = list->visualItemRect(list->topLevelItem(0));
            RestoreRowAt(list, QPoint(list->header()->sectionViewportPosition(1) + 10, r.center().y()), target);
            QTest::keyClick(d, Qt::Key_Escape);
        });
        ClickRibbon(ID_QD_BAKMANAGER);
    }

    // The script editor of a file, clicked into as a user does before typing.
    CScintillaWnd* ClickIntoEditor(const QString& path)
    {
        CEditorView* view = CDocManager::Instance()->FindView(path, DocumentKind::Script);
        if (!view)
            view = CDocManager::Instance()->FindView(path, DocumentKind::Layout);
        if (!view)
            return nullptr;
        frame->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(view->parentWidget()));
        CScintillaWnd* editor = view->Editor();
        // A click into the main window makes it the active one again, as the window manager does.
        frame->activateWindow();
        if (!QTest::qWaitForWindowActive(frame.get()))
            return nullptr;
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(editor->viewport()->width() - 5, 5));
        return WaitUntil([editor] { return editor->hasFocus(); }, kEventLimitMs) ? editor : nullptr;
    }

    // Text typed where the keyboard focus is.
    static void Keys(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }

    QStringList output;
};

TEST_F(BackupEndToEndTest, BackUpListAndRestore)
{
    const QString file = WriteDemoProject("\xEF\xBB\xBF" "count = 1\r\n", {{"资源/main.png", "png"}});
    ASSERT_TRUE(frame->Services().openProject(file)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    const QString project = CurrentProject()->projectFolder;

    // 项目备份 with a remark.
    const auto answer = OnNextModal([](QDialog* d) {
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
    const auto manage = OnNextModal([&](QDialog* d) {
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

        // Into the folder that holds the project.
        MessageBoxRecorder::Instance().QueueAnswer(IDOK);  // overwrite the project
        RestoreRowAt(list, cell(1), QFileInfo(project).path());
        QTest::keyClick(d, Qt::Key_Escape);
    });
    ClickRibbon(ID_QD_BAKMANAGER);

    EXPECT_EQ(row.mid(1), (QStringList{"demo", BackupDisplayTime(backups.first().mid(9)), "android", "发布前"}));
    EXPECT_EQ(tip, "发布前");
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), (QStringList{"存在同名工程 demo ,是否覆盖？", "还原项目 demo 成功！"}));
    EXPECT_EQ(Tree(project), backedUp);
}

// A backup or a restore that meets a folder it cannot list fails, says so and leaves things as they
// were: no backup without that folder's files, no restored project with that folder empty.
TEST_F(BackupEndToEndTest, AFolderThatCannotBeListedFailsBackupAndRestore)
{
    const QString file = WriteDemoProject("\xEF\xBB\xBF" "count = 1\r\n", {{"资源/main.png", "png"}});
    ASSERT_TRUE(frame->Services().openProject(file)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    const QString project = CurrentProject()->projectFolder;
    {
        UnlistableFolder barred(project + "/demo/资源");
        BackUp();
    }
    ASSERT_EQ(output.size(), 1);
    EXPECT_TRUE(output.first().startsWith("备份失败！请检查目录" + g_strBakAndroidDir + "/demo_bak_")) << output.first().toStdString();
    EXPECT_TRUE(QDir(g_strBakAndroidDir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // A whole backup, then a folder of notes that only the project has, which cannot be listed.
    output.clear();
    BackUp();
    ASSERT_EQ(output, QStringList{"项目 demo 备份成功！"});
    WriteFileBytes(project + "/notes/todo.txt", "keep me");
    WriteFileBytes(project + "/demo/demo.t", "\xEF\xBB\xBF" "count = 2\r\n");
    const auto before = Tree(project);
    MessageBoxRecorder::Instance().Clear();
    MessageBoxRecorder::Instance().QueueAnswer(IDOK); // overwrite the project
    {
        UnlistableFolder barred(project + "/notes");
        RestoreFirstBackup(QFileInfo(project).path());
    }
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), (QStringList{"存在同名工程 demo ,是否覆盖？", "还原项目 demo 失败！"}));
    EXPECT_EQ(Tree(project), before);
    EXPECT_EQ(QDir(QFileInfo(project).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"demo"});
}

// A restore over the open project shows the restored files in its open editors, so that no later
// save writes the older text back over them; edits not saved are given up only when the user agrees.
TEST_F(BackupEndToEndTest, RestoreOverTheOpenProjectReloadsItsEditors)
{
    const QString file = WriteDemoProject("\xEF\xBB\xBF" "count = 1\r\n");
    ASSERT_TRUE(frame->Services().openProject(file)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    const QString project = CurrentProject()->projectFolder;
    const QString script = CurrentProject()->startFilePath;
    const QString layout = CurrentProject()->mainTwinPath;
    CDocManager::Instance()->ActivateXmlDocument(layout);
    BackUp();
    ASSERT_EQ(output, QStringList{"项目 demo 备份成功！"});
    const std::string backedUp = ReadFileBytes(script);
    const std::string layoutBackedUp = ReadFileBytes(layout);

    // Edited and saved after the backup.
    ASSERT_TRUE(ClickIntoEditor(script));
    KeyToFocus(Qt::Key_End, Qt::ControlModifier);
    Keys("--7777");
    KeyToFocus(Qt::Key_S, Qt::ControlModifier);
    ASSERT_NE(ReadFileBytes(script), backedUp);

    MessageBoxRecorder::Instance().Clear();
    MessageBoxRecorder::Instance().QueueAnswer(IDOK); // overwrite the project
    RestoreFirstBackup(QFileInfo(project).path());
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), (QStringList{"存在同名工程 demo ,是否覆盖？", "还原项目 demo 成功！"}));
    EXPECT_EQ(ReadFileBytes(script), backedUp);
    CScintillaWnd* editor = ClickIntoEditor(script);
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->Text().contains("7777"));
    // Saving again writes the restored text, not the older one the editor held.
    KeyToFocus(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(ReadFileBytes(script), backedUp);

    // Edits not saved, in the script and in the layout: the question names both; Cancel restores
    // nothing and keeps the edits, OK restores and shows the restored files.
    Keys("--8888");
    ASSERT_TRUE(ClickIntoEditor(layout));
    KeyToFocus(Qt::Key_End, Qt::ControlModifier);
    Keys(" 8888");
    const QString question = "以下文件有未保存的修改，还原后将改为备份中的内容:\n" + script + "\n" + layout + "\n是否继续还原？";
    for (int answer : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(answer);
        MessageBoxRecorder::Instance().Clear();
        MessageBoxRecorder::Instance().QueueAnswer(IDOK); // overwrite the project
        MessageBoxRecorder::Instance().QueueAnswer(answer);
        RestoreFirstBackup(QFileInfo(project).path());
        const bool restored = answer == IDOK;
        QStringList expected{"存在同名工程 demo ,是否覆盖？", question};
        if (restored)
            expected << "还原项目 demo 成功！";
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), expected);
        EXPECT_EQ(ReadFileBytes(script), backedUp);
        EXPECT_EQ(ReadFileBytes(layout), layoutBackedUp);
        for (const QString& path : {script, layout}) {
            CEditorView* view = CDocManager::Instance()->FindView(path, path == script ? DocumentKind::Script : DocumentKind::Layout);
            ASSERT_TRUE(view);
            EXPECT_EQ(view->Editor()->Text().contains("8888"), !restored) << path.toStdString();
            EXPECT_EQ(view->GetDocument()->IsModified(), !restored) << path.toStdString();
        }
    }
    // Nothing older goes back: saving everything leaves the restored files as they are.
    ASSERT_TRUE(ClickIntoEditor(script));
    KeyToFocus(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(ReadFileBytes(script), backedUp);
    EXPECT_EQ(ReadFileBytes(layout), layoutBackedUp);
}

// A restore asks about the user's own unsaved edits only, as closing does: a script opened in a
// read-only folder, whose only difference from its file is the opening's formatting that could not
// be written back (it shows the unsaved mark all the same), is replaced without a question; an
// edited one still asks, and 取消 keeps it with its edits.
TEST_F(BackupEndToEndTest, TheRestoreAsksOnlyAboutTheUsersOwnUnsavedEdits)
{
    const struct {
        const char* name;
        bool edit;
        int answer; // to the question of unsaved edits, when it comes
    } cases[] = {
        {"the opening's formatting only", false, 0},
        {"edited, restored", true, IDOK},
        {"edited, 取消", true, IDCANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RestartFrame(false);
        QObject::connect(frame.get(), &CMainFrame::outputLine, frame.get(), [this](const QString& text, bool) { output << text; });
        // A project of its own: the case before restored its files as the backup holds them, read-only.
        ASSERT_TRUE(QDir(TestTempDir() + "/work").removeRecursively());
        const QString file = WriteDemoProject("\xEF\xBB\xBF" "if x then\r\ny = 1\r\nend\r\n");
        const QString folder = QFileInfo(file).path();
        const QString script = folder + "/demo/demo.t";
        ASSERT_TRUE(QDir(g_strBakAndroidDir).removeRecursively() && QDir().mkpath(g_strBakAndroidDir));
        output.clear();
        {
            // The opening formats the script and cannot write it back; the backup holds the file as
            // it stands.
            ReadOnlyFolder readOnly(folder + "/demo");
            MessageBoxRecorder::Instance().Clear();
            ASSERT_TRUE(frame->Services().openProject(file)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
            CEditorView* view = CDocManager::Instance()->FindView(script, DocumentKind::Script);
            ASSERT_TRUE(view);
            ASSERT_TRUE(WaitUntil([] { return !MessageBoxRecorder::Instance().Texts().isEmpty(); }, kEventLimitMs));
            ASSERT_TRUE(view->GetDocument()->IsModified());
            BackUp();
            ASSERT_EQ(output, QStringList{"项目 demo 备份成功！"});
        }
        const std::string backedUp = ReadFileBytes(script);
        if (c.edit) {
            ASSERT_TRUE(ClickIntoEditor(script));
            KeyToFocus(Qt::Key_End, Qt::ControlModifier);
            Keys("--8888");
        }

        MessageBoxRecorder::Instance().Clear();
        MessageBoxRecorder::Instance().QueueAnswer(IDOK); // overwrite the project
        if (c.answer)
            MessageBoxRecorder::Instance().QueueAnswer(c.answer);
        RestoreFirstBackup(QFileInfo(folder).path());
        QStringList expected{"存在同名工程 demo ,是否覆盖？"};
        if (c.edit)
            expected << "以下文件有未保存的修改，还原后将改为备份中的内容:\n" + script + "\n是否继续还原？";
        const bool restored = c.answer != IDCANCEL;
        if (restored)
            expected << "还原项目 demo 成功！";
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), expected);
        CEditorView* view = CDocManager::Instance()->FindView(script, DocumentKind::Script);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->Editor()->Text().contains("8888"), c.edit && !restored);
        if (!restored)
            EXPECT_EQ(ReadFileBytes(script), backedUp);
    }
}

// A damaged project file is repaired from the newest backup of either kind: a new user's manual
// backup serves before any automatic one exists. Without one, the message names where it looked.
TEST_F(BackupEndToEndTest, RepairTakesTheManualBackup)
{
    const QString file = WriteDemoProject("\xEF\xBB\xBF" "count = 1\r\n");
    ASSERT_TRUE(frame->Services().openProject(file)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    BackUp();
    ASSERT_EQ(output, QStringList{"项目 demo 备份成功！"});
    const std::string good = ReadFileBytes(file);
    const QString damaged = "项目管理文件(.quvproj)损坏，自动修复点击是，否则点击否！";
    const auto openThroughTheRibbon = [&] {
        const auto answer = ChooseInNextFileDialog("查找项目文件(.quvproj)", file);
        ClickRibbon(ID_FILE_OPEN);
    };

    WriteFileBytes(file, "<Project><ProjInfo>");
    MessageBoxRecorder::Instance().Clear();
    MessageBoxRecorder::Instance().QueueAnswer(IDYES);
    openThroughTheRibbon();
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{damaged});
    EXPECT_EQ(ReadFileBytes(file), good);
    EXPECT_EQ(g_strProjectFile.get(), file);

    ASSERT_TRUE(QDir(g_strBakAndroidDir).removeRecursively() && QDir().mkpath(g_strBakAndroidDir));
    WriteFileBytes(file, "<Project><ProjInfo>");
    MessageBoxRecorder::Instance().Clear();
    MessageBoxRecorder::Instance().QueueAnswer(IDYES);
    openThroughTheRibbon();
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
              (QStringList{damaged, "自动修复失败，请手动处理！\n以下备份目录中没有可用的 demo.quvproj:\n" + g_strBakAndroidDir + "\n" +
                                        g_strAutoBakAndroidDir}));
    EXPECT_EQ(ReadFileBytes(file), "<Project><ProjInfo>");
}

} // namespace
