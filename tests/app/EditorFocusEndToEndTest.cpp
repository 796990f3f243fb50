// Where the keyboard goes in the main window: the script editor keeps the keys across clicks on
// the ribbon, and its completion list and the list's description tip go when the editor loses the
// keyboard to a dialog. What the description tip and the hover help say of a catalogue function.
#include "WiredFrameFixture.h"

#include "core/CommandIds.h"
#include "core/ProjectState.h"
#include "editor/FindDialog.h"
#include "editor/DocManager.h"
#include "editor/InfoTip.h"
#include "editor/QDView.h"
#include "editor/ScintillaWnd.h"
#include "tooltip/XSuperTooltip.h"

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
        if (!WaitUntil([e] { return e->isVisible(); }, kEventLimitMs))
            return nullptr;
        e->viewport()->repaint();
        const QPoint end(e->viewport()->width() - 5, e->viewport()->height() - 5);
        QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, end);
        if (!WaitUntil([e] { return e->hasFocus(); }, kEventLimitMs))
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

// The completion list and the description of its item float above every window: both go when a
// dialog takes the keys, modal (选项) or not (查找/替换), and nothing of them covers its fields.
TEST_F(EditorFocusEndToEnd, CompletionListAndItsDescriptionGoWhenADialogTakesTheKeys)
{
    ASSERT_TRUE(hooks.loadStartupData());
    struct Case {
        const char* name;
        bool modal;
        std::function<void()> openDialog;
    };
    const Case cases[] = {
        {"选项", true, [this] { ClickRibbon(ID_BUTTON_QDSETTING); }},
        {"查找/替换", false, [this] { KeyToFocus(Qt::Key_F, Qt::ControlModifier); }},
    };
    CScintillaWnd* e = OpenAndClickIntoScript("x = 1\r\n");
    ASSERT_NE(e, nullptr);
    CXInfoTip* tip = FrameInfoTip();
    ASSERT_NE(tip, nullptr);
    const auto listShown = [e] {
        for (QListWidget* list : e->findChildren<QListWidget*>())
            if (list->isVisible())
                return true;
        return false;
    };
    for (const Case& c : cases) {
        // A catalogue word with its list and description, a slip undone, then a save.
        TypeToFocus(QStringLiteral("ta +"));
        KeyToFocus(Qt::Key_Backspace);
        KeyToFocus(Qt::Key_Backspace);
        ASSERT_TRUE(WaitUntil([&] { return listShown() && tip->isVisible(); }, kEventLimitMs)) << c.name;
        KeyToFocus(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(listShown()) << c.name;

        // What lies over the dialog once it has the keys.
        bool listOverDialog = true;
        bool tipOverDialog = true;
        const auto look = [&](QWidget* dialog) {
            EXPECT_TRUE(WaitUntil([dialog] { return dialog->isActiveWindow(); }, kEventLimitMs)) << c.name;
            listOverDialog = listShown();
            tipOverDialog = tip->isVisible();
        };
        if (c.modal) {
            const auto answer = OnNextModal([&](QDialog* dialog) {
                look(dialog);
                dialog->reject();
            });
            c.openDialog();
        } else {
            c.openDialog();
            ASSERT_TRUE(FindDialog() && FindDialog()->isVisible()) << c.name;
            look(FindDialog());
            FindDialog()->hide();
        }
        EXPECT_FALSE(listOverDialog) << c.name;
        EXPECT_FALSE(tipOverDialog) << c.name;

        // Back in the main window (as the window manager activates it when the dialog goes) and
        // in the editor, the next line starts clean.
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get())) << c.name;
        QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, QPoint(e->viewport()->width() - 5, e->viewport()->height() - 5));
        ASSERT_TRUE(WaitUntil([e] { return e->hasFocus(); }, kEventLimitMs)) << c.name;
        KeyToFocus(Qt::Key_Return);
    }
}

// The multi-point colour search typed into a script of the program's own catalogue: the
// description beside the completion list and the hover help over the name give its offsets'
// format and its example as the catalogue writes them, with every "|" of the text.
TEST_F(EditorFocusEndToEnd, TheHelpOfFindmulticolorGivesItsFormatAndExampleAsWritten)
{
    ASSERT_TRUE(hooks.loadStartupData());
    const QString format = QStringLiteral("first 为 \"RRGGBB-RRGGBB\";offsets 为 \"dx|dy|RRGGBB-RRGGBB,...\"(图色助手复制的文本)。");
    const QString example = QStringLiteral(
        "调用例子:local x, y = findmulticolor(0, 0, 720, 1280, \"FFFFFF-000000\", \"10|0|000000-000000,0|10|FF0000-101010\", 0.9)");
    CScintillaWnd* e = OpenAndClickIntoScript("x = 1\r\n");
    ASSERT_NE(e, nullptr);
    KeyToFocus(Qt::Key_Return);
    TypeToFocus(QStringLiteral("findmulti"));
    CXInfoTip* tip = FrameInfoTip();
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(WaitUntil([tip] { return tip->isVisible(); }, kEventLimitMs));
    const QStringList lines = tip->Text().split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.value(0).startsWith(QStringLiteral("函数原型:x, y = findmulticolor("))) << tip->Text().toStdString();
    EXPECT_TRUE(lines.contains(format)) << tip->Text().toStdString();
    EXPECT_TRUE(lines.contains(example)) << tip->Text().toStdString();
    // Enter takes the item: the script now names the function.
    KeyToFocus(Qt::Key_Return);
    ASSERT_TRUE(e->Text().contains("findmulticolor"));

    auto* view = qobject_cast<CQDView*>(CDocManager::Instance()->FindView(g_strProjectDir.get() + "/demo.t", DocumentKind::Script));
    ASSERT_NE(view, nullptr);
    const long name = e->Text().indexOf("findmulticolor") + 3;
    const QPoint over(static_cast<int>(e->Call(Sci::SCI_POINTXFROMPOSITION, 0, name)) + 2,
                      static_cast<int>(e->Call(Sci::SCI_POINTYFROMPOSITION, 0, name)) + 3);
    QTest::mouseMove(e->viewport(), over);
    QTest::mouseMove(e->viewport(), over + QPoint(1, 0));
    QApplication::processEvents();
    const QString markup = view->HoverTooltip()->NextTool().text;
    EXPECT_TRUE(markup.contains(QStringLiteral("函数原型:x, y = findmulticolor("))) << markup.toStdString();
    EXPECT_TRUE(markup.contains(format)) << markup.toStdString();
}

} // namespace
