// Where the keyboard goes in the main window: the script editor keeps the keys across clicks on
// the ribbon.
#include "WiredFrameFixture.h"

#include "core/CommandIds.h"
#include "core/ProjectState.h"
#include "editor/DocManager.h"
#include "editor/InfoTip.h"
#include "editor/QDView.h"
#include "editor/ScintillaWnd.h"

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMdiArea>
#include <QTest>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

using Sci = QsciScintillaBase;

class EditorFocusEndToEnd : public WiredFrameTest {
protected:
    // Opens the demo project with `script` as its start script and clicks into the editor's text
    // after its last character; returns the editor.
    CScintillaWnd* OpenAndClickIntoScript(const std::string& script)
    {
        // Wide enough for the ribbon to show every panel whole, as on a 1366 wide screen.
        frame->resize(1366, 700);
        if (!frame->Services().openProject(WriteDemoProject(script)))
            return nullptr;
        const QString path = g_strProjectDir.get() + "/demo.t";
        if (!frame->Services().openScriptFile(path))
            return nullptr;
        auto* view = qobject_cast<CQDView*>(CDocManager::Instance()->FindView(path, DocumentKind::Script));
        if (!view)
            return nullptr;
        CScintillaWnd* e = view->Editor();
        if (!WaitUntil([e] { return e->isVisible(); }, 5000))
            return nullptr;
        e->viewport()->repaint();
        const QPoint end(e->viewport()->width() - 5, e->viewport()->height() - 5);
        QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, end);
        if (!WaitUntil([e] { return e->hasFocus(); }, 5000))
            return nullptr;
        return e;
    }
    // Characters typed where the keyboard focus is, one key at a time.
    void TypeToFocus(const QString& text)
    {
        for (QChar c : text) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : frame.get();
            QTest::keyClick(target, c.toLatin1());
            // What a keystroke leaves for later runs before the next key, as between a user's keys.
            QApplication::processEvents();
        }
    }
};

// After a click on any ribbon command the editor still has the keyboard: what the user types next
// lands in the script.
TEST_F(EditorFocusEndToEnd, KeysTypedAfterARibbonClickReachTheEditor)
{
    CScintillaWnd* e = OpenAndClickIntoScript("x = 1\r\n");
    ASSERT_NE(e, nullptr);
    struct Case {
        const char* name;
        int command;
        const char* before; // typed before the click
        const char* after;  // typed after it
    };
    const Case cases[] = {
        {"注释", ID_EDIT_ADDCOMMENT, "a", "b"}, {"撤销", ID_EDIT_UNDO, "c", "d"},
        {"全文排版", ID_QD_TYPESETTING, "", "e"}, {"复制", ID_EDIT_COPY, "", "f"},
        {"全选", ID_EDIT_SELECT_ALL, "", "y"},
    };
    for (const Case& c : cases) {
        TypeToFocus(QString::fromLatin1(c.before));
        ASSERT_TRUE(frame->Ribbon()->ElementButton(c.command)->isVisible()) << c.name << ": its panel is collapsed";
        ClickRibbon(c.command);
        const QByteArray clicked = e->Text();
        TypeToFocus(QString::fromLatin1(c.after));
        EXPECT_TRUE(e->hasFocus()) << c.name;
        EXPECT_EQ(e->Text().count(c.after), clicked.count(c.after) + 1) << c.name << ": the key went nowhere";
    }
}

} // namespace
