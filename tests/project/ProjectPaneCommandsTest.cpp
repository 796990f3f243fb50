#include "ProjectTestSupport.h"
#include "core/CommandIds.h"
#include "core/MessageBox.h"
#include "core/ProjectFile.h"
#include "core/ViewTree.h"
#include "platform/AtomicFile.h"
#include "project/ProjectTree.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidgetItem>
#include <QWindow>
#include <cerrno>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

// A project "demo" with its start script a.t, a second script, resources, a layout file, a
// subfolder and a plug-in; the pane's hooks record what they are asked.
class PaneCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBoxRecorder::Instance().Clear();
        folder = TestTempDir() + "/demo";
        dir = folder + "/demo";
        SetCurrentProject(folder, "demo", folder + "/demo.quvproj", dir, dir + "/a.t", "a.t", dir + "/main.twin",
                          folder + "/生成", folder + "/编译", 1);
        for (const char* f : {"a.t", "b.t", "main.twin", "资源/main.png", "资源/x.png", "sub/c.t", "plugin/p.lua"})
            WriteFileBytes(dir + "/" + f, "x");
        hooks.fileSymbols = [](const QString& path) {
            TreeFileSymbols t;
            if (path.endsWith("/b.t"))
                t.functions = {{"foo(a, b)", 12}};
            return t;
        };
        hooks.openScript = [this](const QString& p) { calls << "script " + p; };
        hooks.openLayout = [this](const QString& p) { calls << "layout " + p; };
        hooks.selectInScript = [this](const QString& p, int line, const QString& text) {
            calls << QStringLiteral("select %1 %2 %3").arg(p).arg(line).arg(text);
        };
        hooks.openUrl = [this](const QUrl& url) {
            calls << "open " + url.toLocalFile();
            return true;
        };
        hooks.closeDocument = [this](const QString& p) { calls << "close " + p; };
        hooks.renameDocument = [this](const QString& a, const QString& b) { calls << "rename " + a + " " + b; };
        hooks.forgetFile = [this](const QString& p) { calls << "forget " + p; };
        hooks.showFileProperties = [this](const QString& n, const QString& p) { calls << "file " + n + " " + p; };
        hooks.showProjectProperties = [this](const QString& n, const QString& p) { calls << "project " + n + " " + p; };
        hooks.runFrameCommand = [this](int id) { calls << QStringLiteral("frame %1").arg(id); };
        hooks.frameCommandEnabled = [this](int id) { return id != ID_QD_CLEAR || !busy; };
        hooks.runNewFileDialog = [this](const QString& f) {
            calls << "new " + f;
            WriteFileBytes(f + "/n.t", "");
            return f + "/n.t";
        };
        hooks.chooseImportFile = [this] { return importSource; };
        hooks.chooseResources = [this] { return resources; };
        pane = std::make_unique<CMyProjectsManagerView>(hooks);
        pane->resize(300, 600);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        pane->FillProjectTree();
        ExpandAll();
    }
    void TearDown() override { pane.reset(); }

    void ExpandAll() { pane->Tree()->expandAll(); }
    QTreeWidgetItem* Item(const QString& rel) { return pane->FindItemByPath(dir + "/" + rel); }
    QTreeWidgetItem* Root() { return pane->Tree()->topLevelItem(0); }

    // A right-click with the mouse on an item: the menu's name and its entries, "-" marking a
    // disabled one, ">" opening a sub-menu.
    QStringList MenuAt(QTreeWidgetItem* item)
    {
        CViewTree* tree = pane->Tree();
        tree->scrollToItem(item);
        const QPoint at = tree->viewport()->mapTo(pane.get(), tree->visualItemRect(item).center());
        QTest::mousePress(pane->windowHandle(), Qt::RightButton, {}, at);
        QTest::mouseRelease(pane->windowHandle(), Qt::RightButton, {}, at);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QStringList entries;
        if (!menu)
            return entries;
        entries << menu->objectName();
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            entries << a->text() + (a->menu() ? ">" : "") + (a->isEnabled() ? "" : " -");
            if (a->menu())
                for (QAction* s : a->menu()->actions())
                    entries << ">" + s->text() + (s->isEnabled() ? "" : " -");
        }
        return entries;
    }
    // Runs a menu entry by its text from the menu a right-click on the item opened.
    void Choose(QTreeWidgetItem* item, const QString& entry)
    {
        MenuAt(item);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == entry)
                chosen = a;
        ASSERT_NE(chosen, nullptr) << entry.toStdString();
        menu->close();
        chosen->trigger();
    }
    // Types a new label into the editor a rename opened and presses Enter.
    void TypeLabel(const QString& text) { ASSERT_TRUE(TypeIntoItemEditor(pane->Tree(), text)); }

    QString folder, dir;
    QStringList calls;
    bool busy = false;
    QString importSource;
    QStringList resources;
    CMyProjectsManagerView::Hooks hooks;
    std::unique_ptr<CMyProjectsManagerView> pane;
};

} // namespace

// Each kind opens its own menu; the start script's delete and rename are disabled, and the
// frame's commands follow the frame's enabled states.
TEST_F(PaneCommandsTest, RightClickMenusByKind)
{
    busy = true;
    EXPECT_EQ(MenuAt(Root()), (QStringList{"项目管理目录右键菜单", "生成(&B)", "编译(&C)", "清理(&D) -", "打开项目(&O)", "添加(&A)>",
                                           ">新建文件(&N)", ">现有文件(&E)", "调试(&G)", "打开源文件目录(&S)", "刷新(&R)", "属性(&P)..."}));
    QApplication::activePopupWidget()->close();
    const struct {
        const char* item;
        QStringList entries;
    } cases[] = {
        {"资源", {"导入资源右键菜单", "插入资源(&I)", "打开资源目录(&O)", "刷新(&R)"}},
        {"资源/x.png", {"资源与界面操作右键菜单", "打开", "删除", "重命名"}},
        {"a.t", {"T文件下右键操作菜单", "打开(&O)", "删除(&D) -", "重命名(&R) -", "属性"}},
        {"b.t", {"T文件下右键操作菜单", "打开(&O)", "删除(&D)", "重命名(&R)", "属性"}},
        {"plugin", {"menu544", "打开插件目录 -", "打开插件窗口 -"}},
        {"main.twin", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MenuAt(Item(c.item)), c.entries) << c.item;
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }
    // The start script's item is still opened from its menu.
    Choose(Item("a.t"), "打开(&O)");
    EXPECT_EQ(calls.last(), "script " + dir + "/a.t");
    Choose(Root(), "生成(&B)");
    EXPECT_EQ(calls.last(), QStringLiteral("frame %1").arg(ID_QD_BUILD));

    // Without a project the root offers new and existing projects.
    UpdateCurrentProject([](ProjectSnapshot& p) { p.projectFolder.clear(); });
    pane->FillProjectTree();
    EXPECT_EQ(MenuAt(Root()), (QStringList{"加载项目右键菜单", "新建项目(&N)", "现有项目(&E)"}));
    QApplication::activePopupWidget()->close();

    // Without its file chooser the import entry is greyed.
    hooks.chooseImportFile = nullptr;
    pane->SetHooks(hooks);
    EXPECT_FALSE(pane->IsCommandEnabled(ID_PROJECT_ADDSCRIPT));
}

// A double-click opens what the item stands for: a symbol selects its name on its line.
TEST_F(PaneCommandsTest, DoubleClickOpensTheItem)
{
    const struct {
        QTreeWidgetItem* item;
        QString call;
    } cases[] = {
        {Item("b.t")->child(1)->child(0), "select " + dir + "/b.t 12 foo"},
        {Item("b.t"), "script " + dir + "/b.t"},
        {Item("sub/c.t"), "script " + dir + "/sub/c.t"},
        {Item("main.twin"), "layout " + dir + "/main.twin"},
        {Item("资源/x.png"), "open " + dir + "/资源/x.png"},
        {Item("plugin/p.lua"), "script " + dir + "/plugin/p.lua"},
    };
    for (const auto& c : cases) {
        calls.clear();
        CViewTree* tree = pane->Tree();
        tree->scrollToItem(c.item);
        const QPoint at = tree->visualItemRect(c.item).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        ASSERT_FALSE(calls.isEmpty()) << c.call.toStdString();
        EXPECT_EQ(calls.last(), c.call);
    }
}

// Renaming by label edit: only the rename steps change a label, the file follows a script's or a
// resource's new name, and every refusal leaves disk and tree as they were.
TEST_F(PaneCommandsTest, RenameTable)
{
    const struct {
        const char* item;
        const char* command; // the menu entry that starts the edit
        const char* typed;
        QString message;     // the one message shown, empty for none
        const char* label;   // the item's text afterwards
        const char* onDisk;  // the file that exists afterwards
    } cases[] = {
        {"b.t", "重命名(&R)", "b2", "", "b.t", "b.t"},                                  // no ".t"
        {"b.t", "重命名(&R)", "../b2.t", "文件名不能包含 / \\ 或 .. ,创建失败!", "b.t", "b.t"},
        {"b.t", "重命名(&R)", "x/b2.t", "文件名不能包含 / \\ 或 .. ,创建失败!", "b.t", "b.t"},
        {"b.t", "重命名(&R)", "main.twin", "文件名: main.twin已经存在,请重新命名!", "b.t", "b.t"},
        // main.png lies before x.png in the tree: the file on disk refuses the name.
        {"资源/x.png", "重命名", "main.png", dir + "/资源/main.png 已经存在,修改失败!", "x.png", "资源/x.png"},
        {"资源/main.png", "重命名", "m.png", "此文件不可以被修改!", "main.png", "资源/main.png"},
        {"资源/x.png", "重命名", "y.png", "", "y.png", "资源/y.png"},
        {"b.t", "重命名(&R)", "  d.t ", "", "d.t", "d.t"},
    };
    for (const auto& c : cases) {
        MessageBoxRecorder::Instance().Clear();
        calls.clear();
        QTreeWidgetItem* item = Item(c.item);
        ASSERT_NE(item, nullptr) << c.item;
        Choose(item, c.command);
        if (pane->IsEditingLabel())
            TypeLabel(c.typed);
        EXPECT_FALSE(pane->IsEditingLabel());
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), c.message.isEmpty() ? QStringList{} : QStringList{c.message}) << c.typed;
        EXPECT_EQ(item->text(0), c.label) << c.typed;
        EXPECT_TRUE(QFileInfo::exists(dir + "/" + c.onDisk)) << c.typed;
    }
    // The last rename moved the open document and showed the file's properties.
    EXPECT_EQ(calls, (QStringList{"rename " + dir + "/b.t " + dir + "/d.t", "file d.t " + dir + "/d.t"}));
    EXPECT_FALSE(QFileInfo::exists(dir + "/b.t"));

    // A target that exists on disk already, and a source that has gone, keep the old name.
    WriteFileBytes(dir + "/e.t", "keep");
    MessageBoxRecorder::Instance().Clear();
    Choose(Item("d.t"), "重命名(&R)");
    TypeLabel("e.t"); // e.t is not in the tree yet
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("%1/e.t 已经存在,修改失败!").arg(dir)});
    EXPECT_EQ(ReadFileBytes(dir + "/e.t"), "keep");
    EXPECT_TRUE(QFileInfo::exists(dir + "/d.t"));
    QFile::remove(dir + "/d.t");
    MessageBoxRecorder::Instance().Clear();
    QTreeWidgetItem* gone = Item("d.t");
    Choose(gone, "重命名(&R)");
    TypeLabel("f.t");
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{"重命名 d.t 失败!"});
    EXPECT_EQ(gone->text(0), "d.t");

    // Ctrl+C while a label is edited copies the label as it was; a selection is copied as usual.
    QTreeWidgetItem* start = Item("sub/c.t");
    ASSERT_NE(start, nullptr);
    pane->BeginLabelEdit(start);
    auto* edit = pane->Tree()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setText("typed.t");
    edit->deselect();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), start->text(0));
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "typed.t");
    QTest::keyClick(edit, Qt::Key_Escape);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(pane->IsEditingLabel());

    // A folder's new name stays in the tree only; the protected folder keeps its name.
    Choose(Item("sub"), "刷新(&R)");
    ExpandAll();
    QTreeWidgetItem* sub = Item("sub");
    pane->m_hTargetItem = sub;
    pane->BeginLabelEdit(sub);
    TypeLabel("renamed");
    EXPECT_EQ(sub->text(0), "renamed");
    EXPECT_TRUE(QFileInfo(dir + "/sub").isDir());
    QTreeWidgetItem* res = Item("资源");
    pane->BeginLabelEdit(res);
    TypeLabel("other");
    EXPECT_EQ(res->text(0), "资源");
}

// Deleting asks first; the start script and main.png are refused; a file that cannot be deleted
// keeps its item and its editor.
TEST_F(PaneCommandsTest, DeleteScriptsAndResources)
{
    MessageBoxRecorder& boxes = MessageBoxRecorder::Instance();
    Choose(Item("资源/main.png"), "删除");
    EXPECT_EQ(boxes.Texts(), QStringList{"此文件不可以被删除!"});

    boxes.Clear();
    boxes.QueueAnswer(IDNO);
    Choose(Item("b.t"), "删除(&D)");
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("是否删除 %1/b.t ").arg(dir)});
    EXPECT_TRUE(QFileInfo::exists(dir + "/b.t"));

    // A script item whose path cannot be removed (a folder now stands there).
    QFile::remove(dir + "/b.t");
    WriteFileBytes(dir + "/b.t/inside", "x");
    boxes.Clear();
    boxes.QueueAnswer(IDYES);
    Choose(Item("b.t"), "删除(&D)");
    EXPECT_EQ(boxes.Texts(), (QStringList{QStringLiteral("是否删除 %1/b.t ").arg(dir), QStringLiteral("删除 %1/b.t 失败!").arg(dir)}));
    EXPECT_NE(Item("b.t"), nullptr);
    EXPECT_FALSE(calls.contains("close " + dir + "/b.t"));

    boxes.Clear();
    boxes.QueueAnswer(IDYES);
    calls.clear();
    Choose(Item("sub/c.t"), "删除(&D)");
    EXPECT_FALSE(QFileInfo::exists(dir + "/sub/c.t"));
    EXPECT_EQ(Item("sub/c.t"), nullptr);
    EXPECT_EQ(calls, (QStringList{"close " + dir + "/sub/c.t", "forget " + dir + "/sub/c.t"}));

    boxes.Clear();
    boxes.QueueAnswer(IDYES);
    Choose(Item("资源/x.png"), "删除");
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("是否删除资源文件 %1/资源/x.png ").arg(dir)});
    EXPECT_FALSE(QFileInfo::exists(dir + "/资源/x.png"));
    EXPECT_EQ(Item("资源/x.png"), nullptr);

    // The start script is never deleted, even from a tree without the start-file mark.
    pane->m_hTargetItem = Item("a.t");
    boxes.Clear();
    pane->OnDeleteScript();
    EXPECT_EQ(boxes.Texts(), QStringList{"不能删除启动文件!"});
    EXPECT_TRUE(QFileInfo::exists(dir + "/a.t"));
}

// Importing a script copies it without replacing anything; inserting resources asks before it
// overwrites, and an overwrite replaces the file whole.
TEST_F(PaneCommandsTest, ImportAndInsertResources)
{
    MessageBoxRecorder& boxes = MessageBoxRecorder::Instance();
    const QString outside = TestTempDir() + "/outside";
    WriteFileBytes(outside + "/lib.t", "new lib");
    WriteFileBytes(outside + "/b.t", "other b");
    WriteFileBytes(outside + "/x.png", "new picture");
    WriteFileBytes(outside + "/notes.txt", "notes");

    importSource = outside + "/lib.t";
    boxes.QueueAnswer(IDNO);
    Choose(Root(), "添加(&A)");  // the sub-menu itself runs nothing
    pane->m_hTargetItem = Root();
    pane->OnAddExistingScript();
    EXPECT_FALSE(QFileInfo::exists(dir + "/lib.t"));

    boxes.Clear();
    boxes.QueueAnswer(IDYES);
    pane->m_hTargetItem = Root();
    pane->OnAddExistingScript();
    EXPECT_EQ(boxes.Texts(), QStringList{"是否导入文件:" + importSource});
    EXPECT_EQ(ReadFileBytes(dir + "/lib.t"), "new lib");
    EXPECT_NE(Item("lib.t"), nullptr);

    importSource = outside + "/b.t";
    boxes.Clear();
    boxes.QueueAnswer(IDYES);
    pane->m_hTargetItem = Root();
    pane->OnAddExistingScript();
    EXPECT_EQ(boxes.Texts().last(), QStringLiteral("路径%1/b.t已经存在,导入失败!").arg(dir));
    EXPECT_EQ(ReadFileBytes(dir + "/b.t"), "x");
    int items = 0;
    for (int i = 0; i < Root()->childCount(); ++i)
        items += Root()->child(i)->text(0) == "b.t";
    EXPECT_EQ(items, 1);

    // Resources: No keeps the old picture, Yes replaces it, a new file gets its item.
    resources = {outside + "/x.png", outside + "/notes.txt"};
    boxes.Clear();
    boxes.QueueAnswer(IDNO);
    Choose(Item("资源"), "插入资源(&I)");
    EXPECT_EQ(boxes.Texts(), QStringList{"x.png 已经存在,是否覆盖它!"});
    EXPECT_EQ(ReadFileBytes(dir + "/资源/x.png"), "x");
    EXPECT_EQ(ReadFileBytes(dir + "/资源/notes.txt"), "notes");
    QTreeWidgetItem* notes = Item("资源/notes.txt");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->data(0, kTreeIconRole).toInt(), 6);

    resources = {outside + "/x.png", outside + "/missing.png"};
    boxes.Clear();
    boxes.QueueAnswer(IDYES);
    Choose(Item("资源"), "插入资源(&I)");
    EXPECT_EQ(ReadFileBytes(dir + "/资源/x.png"), "new picture");
    EXPECT_EQ(boxes.Texts().last(), "资源导入失败!文件为：" + outside + "/missing.png\n" + SystemErrorText(ENOENT));
    EXPECT_FALSE(QFileInfo::exists(dir + "/资源/missing.png"));
}

// A new script from the root's menu goes through the new-file dialog and shows in the tree.
TEST_F(PaneCommandsTest, NewScriptFromTheMenu)
{
    MenuAt(Root());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* add = nullptr;
    for (QAction* a : menu->actions())
        if (a->menu())
            add = a->menu()->actions().value(0);
    ASSERT_NE(add, nullptr);
    menu->close();
    add->trigger();
    EXPECT_EQ(calls.value(0), "new " + dir);
    EXPECT_NE(Item("n.t"), nullptr);
}
