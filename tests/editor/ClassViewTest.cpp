#include "QuvTest.h"
#include "core/ViewTree.h"
#include "editor/ApiMng.h"
#include "editor/ClassView.h"

#include <QLineEdit>
#include <QTest>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

ApiFunction Fn(const QString& name)
{
    return {name, "", "函数原型:|" + name + "(x, y)\r\n函数说明:|" + name + " 的说明\r\n调用例子:|" + name + "(1, 2)"};
}

// A catalogue with two libraries, one of them plug-ins, and a platform that is not shown.
void FillCatalogue(bool plugins)
{
    g_apiMng.Clear();
    ApiPlatform android{"Android", {}};
    android.dlls.push_back({"系统", {{"触摸", {Fn("tap"), Fn("swipe")}}, {"tapTools", {Fn("press"), Fn("Tap2")}}}});
    if (plugins)
        android.dlls.push_back({"插件", {{"demo", {Fn("tapx")}}}});
    g_apiMng.platforms.push_back(android);
    g_apiMng.platforms.push_back({"windows", {{"系统", {{"win", {Fn("taps")}}}}}});
}

// The tree as indented lines: text, image and item data.
void Dump(QTreeWidgetItem* item, int depth, QString& out)
{
    out += QString(depth * 2, QLatin1Char(' ')) + item->text(0)
         + QStringLiteral(" [%1 %2]\n").arg(item->data(0, CClassView::kImageRole).toInt()).arg(item->data(0, CClassView::kDataRole).toInt());
    for (int i = 0; i < item->childCount(); ++i)
        Dump(item->child(i), depth + 1, out);
}

QString Dump(CViewTree* tree)
{
    QString out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        Dump(tree->topLevelItem(i), 0, out);
    return out;
}

QString Current(CClassView& pane)
{
    QTreeWidgetItem* item = pane.Tree()->currentItem();
    return item ? item->text(0) : QString();
}

class ClassViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FillCatalogue(true);
        hooks.showFunctionHelp = [this](const QString& ns, const QString& name, const QString& prototype,
                                        const QString& description, const QString& code) {
            shown << QStringList{ns, name, prototype, description, code};
        };
        hooks.showDescriptionPane = [this] { ++raised; };
    }
    void TearDown() override { g_apiMng.Clear(); }

    // Types a search text into the edit (replacing it) and presses Enter.
    void Search(CClassView& pane, const QString& text)
    {
        if (pane.SearchEdit()->text() != text) {
            pane.SearchEdit()->selectAll();
            QTest::keyClicks(pane.SearchEdit(), text);
        }
        QTest::keyClick(pane.SearchEdit(), Qt::Key_Return);
    }

    CClassView::Hooks hooks;
    QList<QStringList> shown;
    int raised = 0;
};

} // namespace

TEST_F(ClassViewTest, TreeMatchesTheGoldenDump)
{
    CClassView pane(hooks);
    const std::string golden = ReadFileBytes(SourceDir() + "/tests/editor/golden/api_tree.txt");
    EXPECT_EQ(Dump(pane.Tree()).toStdString(), golden);

    // Without plug-ins there is no plug-in root.
    FillCatalogue(false);
    pane.FillApiTree();
    pane.FillPluginTree();
    EXPECT_EQ(pane.Tree()->topLevelItemCount(), 1);
}

// Enter in the search edit walks the matches and wraps; namespaces are found before their
// functions, the search is case-sensitive, key codes are never found, and a text that differs
// only in letter case goes on where the last search was.
TEST_F(ClassViewTest, SearchSequence)
{
    CClassView pane(hooks);
    pane.resize(300, 500);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    const struct {
        const char* typed;
        const char* selected;
    } steps[] = {
        {"tap", "tap"}, {"tap", "tapTools"}, {"tap", "tapx"}, {"tap", "tap"},
        {"TAP", "tapTools"},  // same text but for case: the walk goes on
        {"Tap", "tapx"},
        {"Tap2", "Tap2"},
        {"A (29)", "QUV库-android版"}, // typing moves to the root; key codes are not searched
    };
    for (const auto& s : steps) {
        Search(pane, QString::fromUtf8(s.typed));
        EXPECT_EQ(Current(pane), s.selected) << s.typed;
    }

    // Clicking a result makes the next search go on after it.
    Search(pane, "tap");
    EXPECT_EQ(Current(pane), "tap");
    QTreeWidgetItem* tools = pane.Tree()->topLevelItem(0)->child(0)->child(1);
    ASSERT_EQ(tools->text(0), "tapTools");
    pane.Tree()->setCurrentItem(tools);
    Search(pane, "tap");
    EXPECT_EQ(Current(pane), "tapx");
}

// A rebuild in the middle of a search starts the search afresh on the new items.
TEST_F(ClassViewTest, RefreshMidSearch)
{
    CClassView pane(hooks);
    Search(pane, "tap");
    Search(pane, "tap");
    EXPECT_EQ(Current(pane), "tapTools");
    pane.FillApiTree();
    pane.FillPluginTree();
    Search(pane, "tap");
    EXPECT_EQ(Current(pane), "tap");
    Search(pane, "tap");
    EXPECT_EQ(Current(pane), "tapTools");
}

// Selecting a function shows its help; other items show nothing.
TEST_F(ClassViewTest, SelectingAFunctionShowsItsHelp)
{
    CClassView pane(hooks);
    QTreeWidgetItem* ns = pane.Tree()->topLevelItem(0)->child(0)->child(0);
    pane.Tree()->setCurrentItem(ns);
    EXPECT_TRUE(shown.isEmpty());
    pane.Tree()->setCurrentItem(ns->child(1));
    const ApiExampleSections s = SplitExampleSections(Fn("swipe").example);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], (QStringList{"触摸", "swipe", s.prototype, s.description, s.code}));
    EXPECT_FALSE(s.prototype.isEmpty());
    EXPECT_EQ(raised, 1);
}
