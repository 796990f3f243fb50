// The script editor in the program's own wiring: find references lists editor and disk matches
// in the output pane's find list, a double-click goes to one, and go-to-definition and the back
// key move between files.
#include "WiredFrameFixture.h"
#include "app/AppWiring.h"
#include "core/AppGlobals.h"
#include "core/CommandIds.h"
#include "core/MainFrame.h"
#include "core/ProjectState.h"
#include "core/QDApp.h"
#include "core/Settings.h"
#include "editor/DocManager.h"
#include "editor/QDView.h"
#include "editor/ScintillaWnd.h"
#include "project/OutputWnd.h"

#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace quvtest;

namespace {

using Sci = QsciScintillaBase;

class EditorEndToEndTest : public WiredFrameTest {
protected:
    CQDView* View(const QString& path)
    {
        return qobject_cast<CQDView*>(CDocManager::Instance()->FindView(path, DocumentKind::Script));
    }
    QWidget* ActiveView() const { return frame->MdiArea()->activeSubWindow()->widget(); }
    static void Settle(CScintillaWnd* e)
    {
        e->viewport()->repaint();
        QApplication::processEvents();
    }
    static void PutCaretOn(CScintillaWnd* e, const QByteArray& text)
    {
        e->Call(Sci::SCI_GOTOPOS, static_cast<unsigned long>(e->Text().indexOf(text) + 1));
        e->setFocus();
        ASSERT_TRUE(WaitUntil([e] { return e->hasFocus(); }, 5000));
    }

};

TEST_F(EditorEndToEndTest, FindReferencesGoToDefinitionAndBack)
{
    const QString file = WriteDemoProject("function main()\r\n    helper(1)\r\nend\r\n",
                                          {{"lib.t", "\xEF\xBB\xBF-- lib\r\nfunction helper(n)\r\n            return n\r\nend\r\n"},
                                           {"ui.xml", "<a>helper</a>"},
                                           {"sub/deep.t", "helper"}});
    ASSERT_TRUE(frame->Services().openProject(file)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    const QString dir = g_strProjectDir;
    const QString demo = dir + "/demo.t";
    const QString lib = dir + "/lib.t";
    ASSERT_TRUE(frame->Services().openScriptFile(demo));
    CQDView* demoView = View(demo);
    ASSERT_NE(demoView, nullptr);
    CScintillaWnd* e = demoView->Editor();
    // An edit not saved yet is searched as the editor holds it.
    e->Call(Sci::SCI_DOCUMENTEND);
    e->CallText(Sci::SCI_ADDTEXT, 8, "helper()");
    PutCaretOn(e, "helper(1)");

    QTest::keyClick(e, Qt::Key_W, Qt::ControlModifier);
    auto* output = qobject_cast<COutputWnd*>(frame->Pane(ID_VIEW_OUTPUTWND)->widget());
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(WaitUntil([output] { return output->FindList()->count() == 4; }, 5000));
    QStringList rows;
    for (int i = 0; i < output->FindList()->count(); ++i)
        rows << output->FindList()->item(i)->text();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("行号:( 2 ) -- helper -- %1").arg(demo),
                                 QStringLiteral("行号:( 4 ) -- helper -- %1").arg(demo),
                                 QStringLiteral("行号:( 2 ) -- helper -- %1").arg(lib),
                                 QStringLiteral("行号:( 1 ) -- helper -- %1").arg(dir + "/ui.xml")}));
    EXPECT_EQ(output->ActiveTab(), COutputWnd::kFindTab);
    EXPECT_FALSE(frame->Pane(ID_VIEW_OUTPUTWND)->isHidden());
    ASSERT_EQ(frame->FindResults().size(), 4);
    EXPECT_EQ(frame->FindResults()[2].start, 17) << "offset after the byte-order mark";

    // A double-click on the disk match opens the file, reformatted on opening (its stored offset
    // is stale then): the word is found again on its line and selected.
    QListWidget* list = output->FindList();
    list->setCurrentRow(2);
    const QRect rect = list->visualItemRect(list->item(2));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    CQDView* libView = View(lib);
    ASSERT_NE(libView, nullptr);
    EXPECT_EQ(ActiveView(), libView);
    CScintillaWnd* le = libView->Editor();
    const long selStart = le->Call(Sci::SCI_GETSELECTIONSTART);
    EXPECT_EQ(le->Call(Sci::SCI_LINEFROMPOSITION, selStart), 1);
    EXPECT_EQ(le->Text().mid(selStart, le->Call(Sci::SCI_GETSELECTIONEND) - selStart), QByteArray("helper"));

    // Alt+G on the call goes to the definition in the other file; Ctrl+Left there comes back.
    frame->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(demoView->parentWidget()));
    PutCaretOn(e, "helper(1)");
    const long callPlace = e->Call(Sci::SCI_GETCURRENTPOS);
    QTest::keyClick(e, Qt::Key_G, Qt::AltModifier);
    EXPECT_EQ(ActiveView(), libView);
    EXPECT_EQ(le->Call(Sci::SCI_LINEFROMPOSITION, le->Call(Sci::SCI_GETCURRENTPOS)), 1);
    le->setFocus();
    ASSERT_TRUE(WaitUntil([le] { return le->hasFocus(); }, 5000));
    QTest::keyClick(le, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(ActiveView(), demoView);
    EXPECT_EQ(e->Call(Sci::SCI_LINEFROMPOSITION, e->Call(Sci::SCI_GETCURRENTPOS)),
              e->Call(Sci::SCI_LINEFROMPOSITION, callPlace));

    // F4 lists the references of the word at the caret as well.
    PutCaretOn(e, "main()");
    QTest::keyClick(e, Qt::Key_F4);
    EXPECT_TRUE(WaitUntil([output] { return output->FindList()->count() == 1; }, 5000));
    EXPECT_EQ(output->FindList()->item(0)->text(), QStringLiteral("行号:( 1 ) -- main -- %1").arg(demo));
}

} // namespace
