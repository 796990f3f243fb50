#include "ProjectTestSupport.h"
#include "core/CommandIds.h"
#include "core/ProjectFile.h"
#include "platform/AtomicFile.h"
#include "project/OutputWnd.h"
#include "tests/core/WaitFor.h"

#include <QApplication>
#include <cerrno>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace quvtest;


// Rows from worker threads arrive in their order; link rows are orange-red up to the 128th link,
// every other row green; clearing forgets the links.
TEST(OutputWndTest, RowsFromAnyThreadAndTheirColours)
{
    COutputWnd pane;
    CQDListCtrl* out = pane.OutputList();
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i)
            pane.AddOutputLine(QString::number(i), i % 2 == 0);
    });
    worker.join();
    pane.AddOutputLine("ui"); // after the worker's rows, which are still queued
    ASSERT_TRUE(WaitFor([&] { return out->count() == 201; }));
    EXPECT_EQ(out->item(200)->text(), "ui");
    delete out->takeItem(200);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(out->item(i)->text(), QString::number(i));
    EXPECT_EQ(out->LinkCount(), 100);

    for (int i = 200; i < 260; ++i)
        pane.AddOutputLine(QString::number(i), true);
    EXPECT_EQ(out->LinkCount(), CQDListCtrl::kMaxLinks);
    EXPECT_EQ(out->GetRowTextColor(0), QColor(205, 55, 0));
    EXPECT_EQ(out->GetRowTextColor(1), QColor(0, 128, 0));
    EXPECT_EQ(out->GetRowTextColor(227), QColor(205, 55, 0)); // the 128th link
    EXPECT_EQ(out->GetRowTextColor(228), QColor(0, 128, 0));  // the 129th is dropped

    pane.ActivateTab(COutputWnd::kOutputTab);
    ASSERT_TRUE(pane.IsCommandEnabled(ID_OUTPUT_CLEAR));
    pane.OnCommand(ID_OUTPUT_CLEAR);
    EXPECT_EQ(out->count(), 0);
    EXPECT_FALSE(pane.IsCommandEnabled(ID_OUTPUT_SAVE));
    pane.AddOutputLine("after");
    EXPECT_EQ(out->GetRowTextColor(0), QColor(0, 128, 0));

    // The clean step empties the output list, its links and the find list, also from a worker.
    pane.AddOutputLine("x", true);
    pane.FindList()->addItem("行号:( 1 ) -- a -- /p/a.t");
    std::thread cleaner([&] {
        pane.ClearOutputAndFind();
        pane.AddOutputLine(">清理开始...");
    });
    cleaner.join();
    ASSERT_TRUE(WaitFor([&] { return ListRows(out) == QStringList{">清理开始..."}; }));
    EXPECT_EQ(out->LinkCount(), 0);
    EXPECT_EQ(pane.FindList()->count(), 0);
}

TEST(OutputWndTest, SaveWritesUtf16WithCrLfAndShowsTheFile)
{
    QString proposed;
    QList<QUrl> shown;
    COutputWnd::Hooks hooks;
    const QString file = TestTempDir() + "/out.txt";
    hooks.chooseSaveFile = [&](const QString& p) { proposed = p; return file; };
    hooks.openUrl = [&](const QUrl& u) { shown << u; return true; };
    COutputWnd pane(hooks);
    UpdateCurrentProject([](ProjectSnapshot& p) { p.loaded = false; });
    for (const char* r : {"a", "b", "中"})
        pane.AddOutputLine(r);
    pane.OnCommand(ID_OUTPUT_SAVE);
    EXPECT_EQ(proposed, "未命名.txt");
    EXPECT_EQ(ReadFileBytes(file), std::string("\xFF\xFE" "a\0\r\0\n\0b\0\r\0\n\0\x2D\x4E\r\0\n\0", 20));
    EXPECT_EQ(shown, QList<QUrl>{QUrl::fromLocalFile(file)});

    // A folder that cannot be written: a message, nothing shown.
    MessageBoxRecorder::Instance().Clear();
    hooks.chooseSaveFile = [&](const QString&) { return TestTempDir() + "/missing/out.txt"; };
    COutputWnd pane2(hooks);
    pane2.AddOutputLine("a");
    UpdateCurrentProject([](ProjectSnapshot& p) { p.loaded = true; });
    UpdateCurrentProject([](ProjectSnapshot& p) { p.projectName = "demo"; });
    pane2.OnCommand(ID_OUTPUT_SAVE);
    ASSERT_EQ(MessageBoxRecorder::Instance().Calls().size(), 1u);
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts().value(0), "保存文件失败: " + TestTempDir() + "/missing/out.txt\n" + SystemErrorText(ENOENT));
    EXPECT_EQ(shown.size(), 1);
    UpdateCurrentProject([](ProjectSnapshot& p) { p.loaded = false; });
}

// A save into a file with a second name (which goes into the file itself, so that both names show
// it) cut short once the file began to change: the message names the copy that holds the rows
// whole, and nothing is shown.
TEST(OutputWndTest, ASaveCutShortInTheFileNamesTheCopyOfTheRows)
{
    const QString folder = TestTempDir() + "/kept";
    const QString file = folder + "/out.txt";
    WriteFileBytes(file, "old");
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(folder + "/second.txt").constData()), 0);
    QList<QUrl> shown;
    COutputWnd::Hooks hooks;
    hooks.chooseSaveFile = [&](const QString&) { return file; };
    hooks.openUrl = [&](const QUrl& u) { shown << u; return true; };
    COutputWnd pane(hooks);
    pane.AddOutputLine("a");
    MessageBoxRecorder::Instance().Clear();
    {
        const CutShortWritesIntoFiles cut;
        pane.OnCommand(ID_OUTPUT_SAVE);
    }
    const QStringList copies = WriterFilesIn(folder);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
              QStringList{QStringLiteral("保存文件失败: %1\n%2\n新的内容完整地保存在 %3").arg(file, SystemErrorText(EFBIG), copies[0])});
    EXPECT_EQ(ReadFileBytes(copies[0]), std::string("\xFF\xFE" "a\0\r\0\n\0", 8));
    EXPECT_TRUE(shown.isEmpty());
}

// A double-click on a row goes where the row says; copying takes the selected row, trimmed.
TEST(OutputWndTest, DoubleClickJumpsAndCopyTakesTheSelectedRow)
{
    const QString dir = TestTempDir();
    WriteFileBytes(dir + "/a.t", "x = 1\n");
    std::vector<OutputJump> jumps;
    COutputWnd::Hooks hooks;
    hooks.jump = [&](const OutputJump& j) { jumps.push_back(j); };
    COutputWnd pane(hooks);
    pane.resize(600, 300);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    pane.AddOutputLine("  plain  ");
    pane.AddOutputLine("luac: " + dir + "/a.t:2: unexpected symbol", true);
    CQDListCtrl* out = pane.OutputList();
    const QRect second = out->visualItemRect(out->item(1));
    QTest::mouseDClick(out->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(jumps[0].editor, JumpEditor::Script);
    EXPECT_EQ(jumps[0].path, dir + "/a.t");
    EXPECT_EQ(jumps[0].line, 2);
    // The plain row goes nowhere.
    QTest::mouseDClick(out->viewport(), Qt::LeftButton, {}, out->visualItemRect(out->item(0)).center());
    EXPECT_EQ(jumps.size(), 1u);

    QTest::mouseClick(out->viewport(), Qt::LeftButton, {}, out->visualItemRect(out->item(0)).center());
    pane.OnCommand(ID_OUTPUT_COPY);
    EXPECT_EQ(QApplication::clipboard()->text(), "plain");

    // The find list's jump command reads the selected find result.
    pane.ActivateTab(COutputWnd::kFindTab);
    pane.FindList()->addItem("行号:( 1 ) -- x = 1 -- " + dir + "/a.t");
    EXPECT_FALSE(pane.IsCommandEnabled(ID_FIND_JUMP));
    pane.FindList()->setCurrentRow(0);
    pane.OnCommand(ID_FIND_JUMP);
    ASSERT_EQ(jumps.size(), 2u);
    EXPECT_EQ(jumps[1].editor, JumpEditor::ScriptSelect);
    EXPECT_EQ(jumps[1].selectText, "x = 1");
    EXPECT_EQ(jumps[1].line, 1);
}

TEST(OutputWndTest, LogcatChunksBecomeWholeLines)
{
    QByteArray pending;
    EXPECT_EQ(SplitLogcatChunk(pending, "x\r\ny\r\n"), (QStringList{"x", "y"}));
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_EQ(SplitLogcatChunk(pending, "a\nb"), QStringList{"a"});
    EXPECT_EQ(SplitLogcatChunk(pending, "c\n\n"), (QStringList{"bc", ""}));
    // UTF-8 text, except lines with LUA_ERRRUN, which are in the system code page.
    EXPECT_EQ(SplitLogcatChunk(pending, "\xE4\xBD\xA0\n"), QStringList{"你"});
    EXPECT_EQ(SplitLogcatChunk(pending, "LUA_ERRRUN \xC4\xE3\n"), QStringList{"LUA_ERRRUN 你"});
}

// The variable tab is a plain list until the debugger hands over its own.
TEST(OutputWndTest, VariableListCanBeReplaced)
{
    COutputWnd pane;
    pane.ActivateTab(COutputWnd::kVariableTab);
    EXPECT_EQ(pane.ActiveTab(), COutputWnd::kVariableTab);
    auto* own = new QListWidget;
    pane.SetVariableList(own);
    EXPECT_EQ(pane.VariableList(), own);
    pane.ActivateTab(COutputWnd::kVariableTab);
    EXPECT_EQ(pane.ActiveTab(), COutputWnd::kVariableTab);
    pane.ActivateTab(COutputWnd::kFindTab);
    EXPECT_EQ(pane.ActiveTab(), COutputWnd::kFindTab);
}

// A right-click shows the active tab's menu with its entries enabled by the list's state.
TEST(OutputWndTest, RightClickShowsTheActiveTabsMenu)
{
    COutputWnd pane;
    pane.resize(600, 300);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    const auto menuAt = [&](QWidget* list, QPoint at = QPoint(10, 5)) {
        QWidget* viewport = static_cast<QAbstractScrollArea*>(list)->viewport();
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &e);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QStringList entries;
        if (menu) {
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    entries << a->text() + (a->isEnabled() ? "" : " -");
            entries.prepend(menu->objectName());
            menu->close();
        }
        return entries;
    };
    pane.AddOutputLine("row");
    pane.ActivateTab(COutputWnd::kOutputTab);
    // Copy needs a row under the pointer.
    EXPECT_EQ(menuAt(pane.OutputList()), (QStringList{"输出列表信息的操作", "复制(&C)", "保存到txt文件(&S)", "清空(&E)"}));
    // The row's very first pixel line counts as the row too.
    EXPECT_EQ(menuAt(pane.OutputList(), QPoint(10, 0)), (QStringList{"输出列表信息的操作", "复制(&C)", "保存到txt文件(&S)", "清空(&E)"}));
    const QPoint below(10, pane.OutputList()->viewport()->height() - 5);
    EXPECT_EQ(menuAt(pane.OutputList(), below), (QStringList{"输出列表信息的操作", "复制(&C) -", "保存到txt文件(&S)", "清空(&E)"}));
    pane.ActivateTab(COutputWnd::kFindTab);
    EXPECT_EQ(menuAt(pane.FindList()), (QStringList{"编辑界面跳转指定行", "跳至引用(&J) -", "复制(&C) -", "全部清空(&D) -"}));
    pane.ActivateTab(COutputWnd::kLogcatTab);
    EXPECT_EQ(menuAt(pane.LogcatList()), (QStringList{"menu537", "开户LogCat日志", "关闭LogCat日志 -", "清空日志"}));
}
