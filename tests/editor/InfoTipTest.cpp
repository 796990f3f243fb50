#include "EditorFixture.h"

#include "../tooltip/TooltipTestSupport.h"
#include "core/StringConv.h"
#include "editor/InfoTip.h"
#include "tooltip/XSuperTooltip.h"

#include <QListWidget>

namespace {

using Sci = QsciScintillaBase;
using tooltiptest::FakeTimers;

TEST(InfoTipText, WrapTipTextBreaksLinesToTheWidthLeft)
{
    const struct {
        const char* name;
        QString text;
        int textWidth, available;
        QString wrapped;
    } table[] = {
        {"fits", QStringLiteral("abcd"), 40, 100, QStringLiteral("abcd")},
        {"four per line", QStringLiteral("abcdefghij"), 100, 40, QStringLiteral("abcd\r\nefgh\r\nij")},
        {"wide characters count twice", QStringLiteral("值值值ab"), 50, 40, QStringLiteral("值值\r\n值ab")},
        {"a line end starts the count again", QStringLiteral("abc\ndefg"), 80, 40, QStringLiteral("abc\ndefg")},
        {"empty", QString(), 0, 40, QString()},
        {"text narrower than a pixel per character", QStringLiteral("abc"), 0, 2, QStringLiteral("ab\r\nc")},
        {"no room left: a character per line", QStringLiteral("abc"), 30, 0, QStringLiteral("a\r\nb\r\nc")},
    };
    for (const auto& row : table)
        EXPECT_EQ(WrapTipText(row.text, row.textWidth, row.available), row.wrapped) << row.name;
}

TEST(InfoTipText, HelpTextsFromTheCatalogueExample)
{
    // Only the mark right behind each section's label goes: every other "|" is the catalogue's own
    // text (an offset format, a colour list) and shows as written. The description's last line is
    // taken as it stands, the example's last line trimmed.
    const struct {
        const char* name;
        QString example, hover, item;
    } texts[] = {
        {"sections over several lines",
         QStringLiteral("函数原型:|tap(x, y)\r\n函数说明:|点击|\r\n  按下抬起 \r\n调用例子:|tap(1, 2)\r\n  tap(3, 4)  "),
         QStringLiteral("函数原型:tap(x, y)\n\n函数说明:点击|\n  按下抬起"),
         QStringLiteral("函数原型:tap(x, y)\n\n函数说明:点击|\n  按下抬起\n\n调用例子:tap(1, 2)\ntap(3, 4)")},
        {"bars in the prototype, the description and the example",
         QStringLiteral("函数原型:|f(a|b)\r\n函数说明:|\r\n\t\toffsets 为 \"dx|dy|RRGGBB-RRGGBB,...\"\r\n找不到返回 -1\r\n"
                        "调用例子:|f(\"10|0|000000-000000,0|10|FF0000-101010\")"),
         QStringLiteral("函数原型:f(a|b)\n\n函数说明:\noffsets 为 \"dx|dy|RRGGBB-RRGGBB,...\"\n找不到返回 -1"),
         QStringLiteral("函数原型:f(a|b)\n\n函数说明:\noffsets 为 \"dx|dy|RRGGBB-RRGGBB,...\"\n找不到返回 -1\n\n"
                        "调用例子:f(\"10|0|000000-000000,0|10|FF0000-101010\")\n")},
        {"a bar of the text right behind the mark", QStringLiteral("函数原型:||x|\r\n调用例子:||y"),
         QStringLiteral("函数原型:|x|\n\n"), QStringLiteral("函数原型:|x|\n\n\n\n调用例子:|y\n")},
        {"a label without a mark", QStringLiteral("函数原型:f()|\r\n函数说明:d|"), QStringLiteral("函数原型:f()|\n\n函数说明:d|"),
         QStringLiteral("函数原型:f()|\n\n函数说明:d|\n\n")},
        {"a label's own text inside a section",
         QStringLiteral("函数原型:|f()\r\n函数说明:|写 \"函数说明:|\" 时\r\n调用例子:|f()\r\n-- 调用例子:|"),
         QStringLiteral("函数原型:f()\n\n函数说明:写 \"函数说明:|\" 时"),
         QStringLiteral("函数原型:f()\n\n函数说明:写 \"函数说明:|\" 时\n\n调用例子:f()\n-- 调用例子:|")},
        {"the prototype alone", QStringLiteral("函数原型:|f()"), QStringLiteral("函数原型:f()\n\n"),
         QStringLiteral("函数原型:f()\n\n\n\n")},
    };
    for (const auto& t : texts) {
        EXPECT_EQ(HoverHelpText(t.example), t.hover) << t.name;
        EXPECT_EQ(CompletionItemText(t.example), t.item) << t.name;
    }

    const struct {
        const char* line;
        int column;
        const char* word;
    } words[] = {{"x = obj.count + 1", 9, "obj.count"}, {"x = obj.count + 1", 13, ""}, {"名字_1 = 2", 0, "名字_1"},
                 {"abc", 3, ""}, {"abc", -1, ""}};
    for (const auto& w : words)
        EXPECT_EQ(HoverWordAt(w.line, w.column), QByteArray(w.word)) << w.line << " " << w.column;
    EXPECT_EQ(EscapeMarkup(QStringLiteral("a<b>&c")), QStringLiteral("a&lt;b&gt;&amp;c"));
}

class InfoTipTest : public EditorTest {
protected:
    FakeTimers* infoTimers = nullptr;
    FakeTimers* debugTimers = nullptr;

    void SetUp() override
    {
        EditorTest::SetUp();
        std::vector<FakeTimers*> made;
        CreateInfoTips(frame.get(), [&made] {
            auto t = std::make_unique<FakeTimers>();
            made.push_back(t.get());
            return t;
        });
        ASSERT_EQ(made.size(), 2u);
        infoTimers = made[0];
        debugTimers = made[1];
    }
    static void Settle(CScintillaWnd* e)
    {
        e->viewport()->repaint();
        QApplication::processEvents();
    }
};

// Moving through the completion list describes each catalogue function beside the list, half a
// second after the last key; Enter hides the description.
TEST_F(InfoTipTest, CompletionItemDescriptionBesideTheList)
{
    CQDView* view = Open(File(QStringLiteral("tips.t"), ""));
    ASSERT_NE(view, nullptr);
    CScintillaWnd* e = view->Editor();
    e->setFocus();
    ASSERT_TRUE(quvtest::WaitUntil([e] { return e->hasFocus(); }, quvtest::kEventLimitMs));
    QTest::keyClicks(e, QStringLiteral("tap"));
    Settle(e);
    ASSERT_NE(e->Call(Sci::SCI_AUTOCACTIVE), 0);
    CXInfoTip* tip = FrameInfoTip();
    ASSERT_NE(tip, nullptr);
    QListWidget* list = e->AutoCompletionList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->currentItem()->text(), QStringLiteral("tap"));
    ASSERT_TRUE(infoTimers->IsRunning(CInfoTipWindow::kTimerShow));
    EXPECT_EQ(infoTimers->Period(CInfoTipWindow::kTimerShow), 500);
    EXPECT_FALSE(tip->isVisible()) << "not before the delay";
    infoTimers->Trigger(CInfoTipWindow::kTimerShow);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->Text(), QStringLiteral("函数原型:tap(x, y)\n\n函数说明:点击\n\n调用例子:tap(1, 2)\n"));
    const QRect listRect = view->GetAutoCompletionRect();
    EXPECT_EQ(tip->pos(), QPoint(listRect.right(), listRect.top()));
    EXPECT_FALSE(tip->isActiveWindow());

    QTest::keyClick(e, Qt::Key_Down);
    Settle(e);
    ASSERT_EQ(list->currentItem()->text(), QStringLiteral("tapHold"));
    infoTimers->Trigger(CInfoTipWindow::kTimerShow);
    EXPECT_TRUE(tip->Text().startsWith(QStringLiteral("函数原型:tapHold(x, y, ms)")));

    QTest::keyClick(e, Qt::Key_Return);
    Settle(e);
    EXPECT_FALSE(tip->isVisible());
    EXPECT_FALSE(tip->HasTool(view));
}

// While a debug run is paused, the value of the variable under the mouse shows at the mouse, kept
// on the screen, and goes when the mouse moves on.
TEST_F(InfoTipTest, DebugValueUnderTheMouse)
{
    CQDView* view = Open(File(QStringLiteral("debug.t"), "count = count + 1\r\n"));
    ASSERT_NE(view, nullptr);
    CScintillaWnd* e = view->Editor();
    frame->m_bDebugging = true;
    QStringList asked;
    frame->Services().variableValue = [&asked](const QString& name) {
        asked << name;
        return name == QStringLiteral("count") ? QStringLiteral("count = 41") : QString();
    };
    CXInfoTipDebug* tip = FrameDebugTip();
    ASSERT_NE(tip, nullptr);
    const QRect screen(0, 0, 800, 600);
    tip->SetScreenSource([screen](const QPoint&) { return screen; });
    QPoint cursor;
    tip->SetCursorSource([&cursor] { return cursor; });

    const QPoint over(static_cast<int>(e->Call(Sci::SCI_POINTXFROMPOSITION, 0, 2)),
                      static_cast<int>(e->Call(Sci::SCI_POINTYFROMPOSITION, 0, 2)) + 3);
    QTest::mouseMove(e->viewport(), over);
    QTest::mouseMove(e->viewport(), over + QPoint(1, 0));
    QApplication::processEvents();
    EXPECT_EQ(asked.value(0), QStringLiteral("count"));
    ASSERT_EQ(tip->ToolText(e), QStringLiteral("count = 41"));

    // A point near the screen's corner: the tip is moved inside.
    const QPoint corner(795, 595);
    tip->SetWidgetAt([e](const QPoint&) { return e->viewport(); });
    tip->RelayMouseMove(corner);
    ASSERT_TRUE(debugTimers->IsRunning(CInfoTipWindow::kTimerShow));
    cursor = corner;
    debugTimers->Trigger(CInfoTipWindow::kTimerShow);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_LE(tip->geometry().right(), screen.right());
    EXPECT_TRUE(tip->geometry().intersects(screen));
    EXPECT_FALSE(tip->mask().isEmpty());
    debugTimers->Trigger(CInfoTipWindow::kTimerWatch);
    EXPECT_TRUE(tip->isVisible()) << "the mouse is still there";
    cursor = corner + QPoint(0, 1);
    debugTimers->Trigger(CInfoTipWindow::kTimerWatch);
    EXPECT_FALSE(tip->isVisible());

    // A long value is broken to the width between the mouse and the screen's right edge.
    tip->AddTool(e->viewport(), QString(300, QLatin1Char('v')));
    tip->RelayMouseMove(QPoint(700, 100));
    debugTimers->Trigger(CInfoTipWindow::kTimerShow);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_LE(tip->width(), 100 + 40);

    // Without a debug run no value is asked for.
    frame->m_bDebugging = false;
    asked.clear();
    QTest::mouseMove(e->viewport(), over + QPoint(2, 0));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(tip->HasTool(e));
}

// Hovering over a catalogue function gives the editor a rich tooltip with its prototype and
// description (not its example).
TEST_F(InfoTipTest, HoverHelpOfCatalogueFunctions)
{
    CQDView* view = Open(File(QStringLiteral("hover.t"), "tap(1, 2)\r\nmine(3)\r\n"));
    ASSERT_NE(view, nullptr);
    CScintillaWnd* e = view->Editor();
    CXSuperTooltip* rich = view->HoverTooltip();
    ASSERT_NE(rich, nullptr);
    const auto pointAt = [e](long position) {
        return QPoint(static_cast<int>(e->Call(Sci::SCI_POINTXFROMPOSITION, 0, position)) + 2,
                      static_cast<int>(e->Call(Sci::SCI_POINTYFROMPOSITION, 0, position)) + 3);
    };
    QTest::mouseMove(e->viewport(), pointAt(1));
    QTest::mouseMove(e->viewport(), pointAt(1) + QPoint(1, 0));
    QApplication::processEvents();
    const QString markup = rich->NextTool().text;
    EXPECT_TRUE(markup.contains(QStringLiteral("函数原型:tap(x, y)"))) << markup.toStdString();
    EXPECT_TRUE(markup.contains(QStringLiteral("函数说明:点击")));
    EXPECT_FALSE(markup.contains(QStringLiteral("调用例子")));

}

// The shipped catalogue's multi-point colour search: its offsets' format and its example, which
// the image assistant's copy follows, show in the item description and the hover help as the
// catalogue writes them, bars and all; only the section labels' own marks go.
TEST_F(InfoTipTest, TheHelpOfFindmulticolorShowsTheCataloguesFormatAndExample)
{
    g_apiMng.Clear();
    ASSERT_TRUE(g_apiMng.LoadApiXml(quvtest::SourceAppDir() + QStringLiteral("/api.xml")));
    const QString prototype = QStringLiteral("函数原型:x, y = findmulticolor(x1, y1, x2, y2, first, offsets, sim)");
    const QString format = QStringLiteral("first 为 \"RRGGBB-RRGGBB\";offsets 为 \"dx|dy|RRGGBB-RRGGBB,...\"(图色助手复制的文本)。");
    const QString example = QStringLiteral(
        "调用例子:local x, y = findmulticolor(0, 0, 720, 1280, \"FFFFFF-000000\", \"10|0|000000-000000,0|10|FF0000-101010\", 0.9)");
    const QString written = g_apiMng.FindApiExample(QStringLiteral("findmulticolor"));
    ASSERT_TRUE(written.contains(format) && written.contains(QString(example).insert(5, QLatin1Char('|'))))
        << "the catalogue no longer writes them so:\n" << written.toStdString();

    CQDView* view = Open(File(QStringLiteral("colours.t"), "\r\n"));
    ASSERT_NE(view, nullptr);
    CScintillaWnd* e = view->Editor();
    e->setFocus();
    ASSERT_TRUE(quvtest::WaitUntil([e] { return e->hasFocus(); }, quvtest::kEventLimitMs));
    QTest::keyClicks(e, QStringLiteral("findmulti"));
    Settle(e);
    ASSERT_NE(e->Call(Sci::SCI_AUTOCACTIVE), 0);
    ASSERT_EQ(e->AutoCompletionList()->currentItem()->text(), QStringLiteral("findmulticolor"));
    infoTimers->Trigger(CInfoTipWindow::kTimerShow);
    CXInfoTip* tip = FrameInfoTip();
    ASSERT_TRUE(tip->isVisible());
    const QStringList lines = tip->Text().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), prototype) << tip->Text().toStdString();
    EXPECT_TRUE(lines.contains(format)) << tip->Text().toStdString();
    EXPECT_TRUE(lines.contains(example)) << tip->Text().toStdString();
    // Enter takes the item: the script now names the function.
    QTest::keyClick(e, Qt::Key_Return);
    Settle(e);
    ASSERT_TRUE(e->Text().startsWith("findmulticolor"));

    const QPoint over(static_cast<int>(e->Call(Sci::SCI_POINTXFROMPOSITION, 0, 3)) + 2,
                      static_cast<int>(e->Call(Sci::SCI_POINTYFROMPOSITION, 0, 3)) + 3);
    QTest::mouseMove(e->viewport(), over);
    QTest::mouseMove(e->viewport(), over + QPoint(1, 0));
    QApplication::processEvents();
    const QString markup = view->HoverTooltip()->NextTool().text;
    EXPECT_TRUE(markup.contains(prototype)) << markup.toStdString();
    EXPECT_TRUE(markup.contains(format)) << markup.toStdString();
}

} // namespace

namespace {

// A widget's entry goes with the widget: a later widget at the same address finds none.
TEST_F(InfoTipTest, ToolsGoWithTheirWidgets)
{
    for (CInfoTipWindow* tip : {static_cast<CInfoTipWindow*>(FrameInfoTip()), static_cast<CInfoTipWindow*>(FrameDebugTip())}) {
        auto* widget = new QWidget;
        tip->AddTool(widget, QStringLiteral("one"));
        tip->ForgetTool(widget);
        tip->AddTool(widget, QStringLiteral("two"));
        ASSERT_TRUE(tip->HasTool(widget));
        const QWidget* gone = widget;
        delete widget;
        EXPECT_FALSE(tip->HasTool(const_cast<QWidget*>(gone)));
    }
}

} // namespace
