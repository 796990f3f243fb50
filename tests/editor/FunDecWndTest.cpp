#include "QuvTest.h"
#include "editor/FunDecWnd.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

const QString kBlue = "<span style='color:blue'>%1</span>";
const QString kTeal = "<span style='color:Teal'>%1</span>";
const QString kRed = "<span style='color:red'>%1</span>";
const QString kGreen = "<span style='color:Green'>%1</span>";

QString Example(const QString& inner)
{
    return "<a ID=FunctionExample target=_blank >" + inner + "</a> ";
}

QString Row(const QString& name, const QString& meaning)
{
    return "<tr><td width=\"10%\" style=\" padding:2px 0;color:#06C; \">" + name + "</td><td>" + meaning + "</td></tr>";
}

QString Params(const QString& rows)
{
    return "<a id=FunctionParamsDescription class=textBox target=_blank>\t\t\t\t\t\t<table width=\"100%\" border=\"0\" "
           "cellpadding=\"0\" cellspacing=\"0\">\t\t\t\t\t\t" + rows + "</table></a>";
}

} // namespace

TEST(FunctionHelpHtml, ExampleCodeColouring)
{
    const struct {
        const char* code;
        QString html;
    } cases[] = {
        {"tap(100)", "tap(" + kTeal.arg("100") + ")"},
        {"100 + x1", "100 + x1"},                                  // first character; digit after a letter
        {"s = \"a 12\"", "s = " + kRed.arg("\"a 12\"")},           // number inside a string
        {"x = 5 // 7 left", "x = " + kTeal.arg("5") + " " + kGreen.arg("// 7 left")},
        {"elseif", kBlue.arg("else") + kBlue.arg("if")},
        {"a\r\n2", "a<br/>" + kTeal.arg("2")},
        {"c = #ff00ff", "c = " + kTeal.arg("#ff00ff")},
        // Markup in a catalogue text is shown as text; an escaped "<" still ends a number's left side.
        {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(" + kTeal.arg("1") + ")&gt;"},
        {"a<3 & b", "a&lt;" + kTeal.arg("3") + " &amp; b"},
        {"end\r\n", kBlue.arg("end") + "<br/>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RenderFunctionHelp("", "", QString::fromUtf8(c.code)).example, Example(c.html)) << c.code;
}

TEST(FunctionHelpHtml, PrototypeAndDescriptionRows)
{
    const FunctionHelpHtml one = RenderFunctionHelp("var tap(变量 x)", "点击屏幕", "");
    EXPECT_EQ(one.function, "<a ID=Function target=_blank >" + kBlue.arg("var ") + "tap(" + kBlue.arg("变量 ") + "x)</a> ");
    EXPECT_EQ(one.description, "<a id=FunctionDescription class=textBox target=_blank>点击屏幕</a>");
    EXPECT_EQ(one.parameters, Params(""));

    const FunctionHelpHtml rows = RenderFunctionHelp("f(<b>)", "说明\r\nx:横坐标\r\n只有说明\ry:a:b", "");
    EXPECT_EQ(rows.function, "<a ID=Function target=_blank >f(&lt;b&gt;)</a> ");
    EXPECT_EQ(rows.description, "<a id=FunctionDescription class=textBox target=_blank>说明</a>");
    EXPECT_EQ(rows.parameters, Params(Row("x", "横坐标") + Row("", "只有说明") + Row("y", "a:b")));
}

// The page shows the last call only; the copy button puts the example's plain text on the
// clipboard and says so.
TEST(FunctionHelpHtml, PageAndCopyButton)
{
    CQDFunDecWnd pane;
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    pane.ShowFunctionHelp("ns", "first", "first()", "一", "first()\r\nsecond(2)");
    pane.ShowFunctionHelp("ns", "tap", "tap(x)", "点击", "tap(1)\r\n-- done");
    EXPECT_FALSE(pane.PageHtml().contains("first"));
    EXPECT_TRUE(pane.PageHtml().contains(Example("tap(" + kTeal.arg("1") + ")<br/>-- done")));
    MessageBoxRecorder::Instance().Clear();
    QTest::mouseClick(pane.CopyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "tap(1)\n-- done");
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{"复制成功!"});
}
