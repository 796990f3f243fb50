// The panes in the program's own wiring: the API library's search shows a function's help in the
// description pane, the project tree opens a function where it is defined and renames a script
// with its editor, and the properties pane writes the project file.
#include "WiredFrameFixture.h"
#include "core/CommandIds.h"
#include "core/ProjectFile.h"
#include "core/ViewTree.h"
#include "editor/CatalogueLoading.h"
#include "editor/ChildFrame.h"
#include "editor/ClassView.h"
#include "editor/DocManager.h"
#include "editor/FunDecWnd.h"
#include "editor/QDView.h"
#include "editor/ScintillaWnd.h"
#include "project/ProjectTree.h"
#include "project/PropertiesWnd.h"

#include <QDockWidget>
#include <QLineEdit>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>

using namespace quvtest;

namespace {

template <class Pane>
Pane* PaneWidget(CMainFrame* frame, int id)
{
    return qobject_cast<Pane*>(frame->Pane(id)->widget());
}

} // namespace

TEST_F(WiredFrameTest, PanesWorkTogetherOnAProject)
{
    const QString file = WriteDemoProject("\xEF\xBB\xBF" "function main()\r\n    go(1, 2)\r\nend\r\n",
                                          {{"lib.t", "\xEF\xBB\xBF-- lib\r\nfunction go(a, b)\r\n    return a\r\nend\r\n"}});
    LoadCatalogues();
    ASSERT_TRUE(frame->Services().openProject(file)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    QCoreApplication::processEvents(); // the API tree is rebuilt on the interface thread
    const QString dir = g_strProjectDir;

    // Search "tap" with Enter: the function is selected and its help shown.
    auto* library = PaneWidget<CClassView>(frame.get(), ID_VIEW_CLASSVIEW);
    ASSERT_NE(library, nullptr);
    library->SearchEdit()->setFocus();
    QTest::keyClicks(library->SearchEdit(), "tap");
    QTest::keyClick(library->SearchEdit(), Qt::Key_Return);
    QTreeWidgetItem* found = library->Tree()->currentItem();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->text(0), "tap");
    auto* description = PaneWidget<CQDFunDecWnd>(frame.get(), ID_VIEW_DECFUNWNDS);
    ASSERT_NE(description, nullptr);
    EXPECT_TRUE(description->PageHtml().contains("tap(")) << description->PageHtml().toStdString();
    EXPECT_TRUE(frame->Pane(ID_VIEW_DECFUNWNDS)->isVisible());

    // Double-click the function in the project tree: its script opens with the name selected.
    auto* tree = PaneWidget<CMyProjectsManagerView>(frame.get(), ID_VIEW_PROJFILE);
    ASSERT_NE(tree, nullptr);
    frame->Pane(ID_VIEW_PROJFILE)->show();
    frame->Pane(ID_VIEW_PROJFILE)->raise();
    QTreeWidgetItem* libItem = tree->FindItemByPath(dir + "/lib.t");
    ASSERT_NE(libItem, nullptr);
    QTreeWidgetItem* function = libItem->child(1)->child(0);
    ASSERT_NE(function, nullptr);
    EXPECT_TRUE(function->text(0).startsWith("go("));
    tree->Tree()->expandAll();
    ASSERT_TRUE(WaitUntil([&] { return tree->Tree()->isVisible(); }, 5000));
    const QPoint at = tree->Tree()->visualItemRect(function).center();
    QTest::mouseClick(tree->Tree()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->Tree()->viewport(), Qt::LeftButton, {}, at);
    auto* view = qobject_cast<CQDView*>(CDocManager::Instance()->FindView(dir + "/lib.t", DocumentKind::Script));
    ASSERT_NE(view, nullptr);
    CScintillaWnd* e = view->Editor();
    const long from = e->Call(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const long to = e->Call(QsciScintillaBase::SCI_GETSELECTIONEND);
    EXPECT_EQ(e->Text().mid(from, to - from), QByteArray("go"));

    // Rename the script by label edit: its editor follows.
    tree->m_hTargetItem = libItem;
    tree->BeginLabelEdit(libItem);
    ASSERT_TRUE(TypeIntoItemEditor(tree->Tree(), "tools.t"));
    EXPECT_TRUE(QFileInfo::exists(dir + "/tools.t"));
    EXPECT_FALSE(QFileInfo::exists(dir + "/lib.t"));
    CChildFrame* child = CDocManager::Instance()->FindChild(dir + "/tools.t", DocumentKind::Script);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetEditorView()->Editor()->GetFilePath(), dir + "/tools.t");

    // Edit 版本号 in the project's properties: the project file holds it.
    QTreeWidgetItem* root = tree->Tree()->topLevelItem(0);
    QTest::mouseClick(tree->Tree()->viewport(), Qt::LeftButton, {}, tree->Tree()->visualItemRect(root).center());
    auto* properties = PaneWidget<CPropertiesWnd>(frame.get(), ID_VIEW_PROPERTIESWND);
    ASSERT_NE(properties, nullptr);
    QTreeWidgetItem* version = nullptr;
    for (QTreeWidgetItemIterator it(properties->Grid()); *it; ++it)
        if ((*it)->text(0) == "版本号")
            version = *it;
    ASSERT_NE(version, nullptr);
    properties->Grid()->editItem(version, 1);
    ASSERT_TRUE(TypeIntoItemEditor(properties->Grid(), "3.1"));
    EXPECT_EQ(ReadProjectFileValue(file, "ProjInfo", "Version"), "3.1");
}
