#include "QuvTest.h"
#include "core/ProjectFile.h"
#include "core/ViewTree.h"
#include "project/ProjectTree.h"

#include <QFile>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

QStringList Children(QTreeWidgetItem* item)
{
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i)
        out << QStringLiteral("%1 %2").arg(item->child(i)->text(0)).arg(item->child(i)->data(0, kTreeKindRole).toInt());
    return out;
}

class ProjectTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = TestTempDir() + "/demo";
        dir = folder + "/demo";
        SetCurrentProject(folder, "demo", folder + "/demo.quvproj", dir, dir + "/a.t", "a.t", dir + "/main.twin",
                          folder + "/生成", folder + "/编译", 1);
        UpdateCurrentProject([](ProjectSnapshot& p) { p.platform = 1; });
        hooks.parseSymbols = [this](const QString& p) { parsed << p; };
        hooks.fileSymbols = [this](const QString& p) { return symbols.value(p); };
    }
    void File(const QString& rel, const std::string& bytes = "x") { WriteFileBytes(dir + "/" + rel, bytes); }

    QString folder, dir;
    QStringList parsed;
    QHash<QString, TreeFileSymbols> symbols;
    CMyProjectsManagerView::Hooks hooks;
};

} // namespace

TEST_F(ProjectTreeTest, ExampleProjectInKindAndNameOrder)
{
    for (const char* f : {"b.t", "a.t", "x.tll", "main.twin", "A.T", "notes.txt", "资源/p.png", "资源/data.txt", "资源/sub/q.png",
                          "plugin/p.lua", "plugin/readme.md", "sub/A.T", "sub/c.lua", "sub/y.tll", "sub/z.tll", "sub/ui.twin",
                          "sub/inner/d.t", ".git/e.t", "w.tll"})
        File(f);
    CMyProjectsManagerView pane(hooks);
    pane.FillProjectTree();
    CViewTree* tree = pane.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), "项目管理-demo");
    EXPECT_EQ(Children(root), (QStringList{"plugin 1033", "a.t 1032", "b.t 1032", "界面 1029", "TLL 1027", "sub 1026", "资源 1026"}));
    EXPECT_EQ(Children(root->child(0)), QStringList{"p.lua 1033"});
    EXPECT_EQ(Children(root->child(3)), QStringList{"main.twin 1034"});
    EXPECT_EQ(Children(root->child(4)), (QStringList{"w.tll 1035", "x.tll 1035"}));
    EXPECT_EQ(Children(root->child(5)), (QStringList{"A.T 1032", "c.lua 1032", "TLL 1027", "TLL 1027", "inner 1026"}));
    EXPECT_EQ(Children(root->child(6)), (QStringList{"data.txt 1030", "p.png 1030"}));
    EXPECT_EQ(root->child(6)->child(0)->data(0, kTreeIconRole).toInt(), 6);
    EXPECT_EQ(root->child(6)->child(1)->data(0, kTreeIconRole).toInt(), 5);
    // Symbol groups for the scripts and plug-ins of the source folder only.
    EXPECT_EQ(Children(root->child(1)), (QStringList{"全局变量 1041", "自定义功能 1042"}));
    EXPECT_EQ(root->child(5)->child(0)->childCount(), 0);
    parsed.sort();
    EXPECT_EQ(parsed, (QStringList{dir + "/a.t", dir + "/b.t", dir + "/plugin/p.lua"}));
    EXPECT_EQ(pane.GetItemFullPath(root->child(5)->child(1)), dir + "/sub/c.lua");
    EXPECT_EQ(pane.GetItemFullPath(root), dir);
    EXPECT_EQ(pane.FindItemByPath(dir + "/sub/inner/d.t")->text(0), "d.t");
    EXPECT_EQ(pane.FindItemByPath(dir + "/main.twin"), root->child(3)->child(0));

    // A layout file outside an Android project is not listed.
    UpdateCurrentProject([](ProjectSnapshot& p) { p.platform = 0; });
    pane.FillProjectTree();
    EXPECT_FALSE(Children(tree->topLevelItem(0)).contains("界面 1029"));
    UpdateCurrentProject([](ProjectSnapshot& p) { p.platform = 1; });

    // A link back up the folder tree is listed once and not followed round the loop.
    ASSERT_TRUE(QFile::link(dir + "/sub", dir + "/sub/inner/up"));
    pane.FillProjectTree();
    QTreeWidgetItem* up = pane.FindItemByPath(dir + "/sub/inner/up");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->childCount(), 0);
    QFile::remove(dir + "/sub/inner/up");

    // Without a project: the placeholder root alone.
    UpdateCurrentProject([](ProjectSnapshot& p) { p.projectFolder = QString(); });
    pane.FillProjectTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "未加载任何项目");
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 0);
}

// Saving refreshes the groups of the saved file (found by its full path), only when it changed,
// keeping their expanded state; plug-ins list their qualified names only.
TEST_F(ProjectTreeTest, SymbolGroupsFollowSaves)
{
    File("a.t", "a = 1\n");
    File("sub/a.t", "other\n");
    File("plugin/p.lua", "p\n");
    symbols[dir + "/a.t"] = {{{"a", 1}}, {{"f(x)", 3}}};
    symbols[dir + "/plugin/p.lua"] = {{{"init", 1}, {"demo.init", 2}}, {{"run()", 4}, {"demo.run()", 5}}};
    CMyProjectsManagerView pane(hooks);
    pane.FillProjectTree();
    QTreeWidgetItem* script = pane.FindItemByPath(dir + "/a.t");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(Children(script->child(0)), QStringList{"a 0"});
    EXPECT_EQ(script->child(1)->child(0)->data(0, kTreeLineRole).toInt(), 3);
    QTreeWidgetItem* plugin = pane.FindItemByPath(dir + "/plugin/p.lua");
    EXPECT_EQ(Children(plugin->child(0)), QStringList{"demo.init 0"});
    EXPECT_EQ(Children(plugin->child(1)), QStringList{"demo.run() 0"});

    parsed.clear();
    pane.UpdateFileSymbols(dir + "/a.t"); // unchanged
    EXPECT_TRUE(parsed.isEmpty());

    script->setExpanded(true);
    script->child(1)->setExpanded(true);
    File("a.t", "a = 1\nb = 2\n");
    symbols[dir + "/a.t"] = {{{"a", 1}, {"b", 2}}, {{"f(x)", 3}}};
    pane.UpdateFileSymbols(dir + "/a.t");
    EXPECT_EQ(parsed, QStringList{dir + "/a.t"});
    EXPECT_EQ(Children(script->child(0)), (QStringList{"a 0", "b 0"}));
    EXPECT_TRUE(script->isExpanded());
    EXPECT_FALSE(script->child(0)->isExpanded());
    EXPECT_TRUE(script->child(1)->isExpanded());

    // A script of the same name in a subfolder leaves the source folder's script alone.
    symbols[dir + "/sub/a.t"] = {{{"other", 1}}, {}};
    pane.UpdateFileSymbols(dir + "/sub/a.t");
    EXPECT_EQ(Children(script->child(0)), (QStringList{"a 0", "b 0"}));
    EXPECT_EQ(parsed.last(), dir + "/sub/a.t");
}
