// The super tooltip's markup from request records, and its default look.
#include "TooltipTestSupport.h"

#include "tooltip/XSuperTooltip.h"

#include <QWidget>

namespace {

struct Super : ::testing::Test {
    void SetUp() override
    {
        owner.resize(200, 100);
        ASSERT_TRUE(tip.Create(&owner));
        tip.SetFadeSetting([] { return false; });
        tip.SetDefaultStyle();
    }
    SuperTooltipInfo Info()
    {
        SuperTooltipInfo i;
        i.window = &owner;
        return i;
    }
    QWidget owner;
    CXSuperTooltip tip;
};

} // namespace

TEST_F(Super, MarkupOfRequests)
{
    const QString font0 = QStringLiteral("<font color=#000000>");
    struct Case {
        const char* what;
        std::function<void(SuperTooltipInfo&)> fill;
        QString markup;
    } cases[] = {
        {"initial values", [](SuperTooltipInfo&) {}, font0 + QStringLiteral("must not be empty</font>")},
        {"three lines, no header", [](SuperTooltipInfo& i) { i.body = QStringLiteral("a\n b \nc"); },
         font0 + QStringLiteral("a\r\n\r\nb\r\n\r\nc</font>")},
        {"header and two lines",
         [](SuperTooltipInfo& i) {
             i.header = QStringLiteral("H");
             i.body = QStringLiteral("A\nB");
         },
         font0 + QStringLiteral("<b>H</b>\r\n<indent>\r\nA</indent>\r\n<indent>\r\nB</indent></font>")},
        {"header rule from the begin colour",
         [](SuperTooltipInfo& i) {
             i.header = QStringLiteral("H");
             i.headerRule = 1;
             i.body = QStringLiteral("A\nB");
         },
         font0 + QStringLiteral("<b>H</b><br><hr color=#C3C3C3><b>\r\nA</b>\r\n<indent>\r\nB</indent></font>")},
        {"carriage returns become blanks, text colour in hex",
         [](SuperTooltipInfo& i) {
             i.header = QStringLiteral("a\rb");
             i.body = QStringLiteral(" ");
             i.textColour = 0x4C4C4C;
         },
         QStringLiteral("<font color=#4C4C4C><b>a b</b>\r\n</font>")},
        {"footer with rule from the end colour",
         [](SuperTooltipInfo& i) {
             i.body = QStringLiteral("x");
             i.footer = QStringLiteral("F");
             i.footerRule = 1;
             i.colourEnd = MakeRgb(0x10, 0x80, 0xFF);
         },
         font0 + QStringLiteral("x</font><br><hr color=#0C62C3>\r\n<b>F</b>\r\n")},
        {"body image: two-cell table, closing line feed",
         [](SuperTooltipInfo& i) {
             i.body = QStringLiteral("x\ny");
             i.bodyImage = 7;
         },
         font0 + QStringLiteral("<br><table><tr><td width=98><bmp idres=7></td><td width=190>x\r\n\r\ny</font></td></tr></table>\r\n")},
        {"footer image",
         [](SuperTooltipInfo& i) {
             i.body = QStringLiteral("x");
             i.footer = QStringLiteral("F");
             i.footerImage = 9;
         },
         font0 + QStringLiteral("x</font>\r\n\r\n<table>\r\n<tr>\r\n<td width=20><ilst idres=9 mask cx=16 cy=16 width=100% height=100%></td><br>\r\n<td><b>")
             + font0 + QStringLiteral("F</b></td></font></tr></table>")},
    };
    for (const Case& c : cases) {
        SuperTooltipInfo info = Info();
        c.fill(info);
        EXPECT_EQ(tip.AddTool(info), c.markup) << c.what;
    }
}

TEST_F(Super, WidthAndRefusals)
{
    SuperTooltipInfo info = Info();
    tip.AddTool(info);
    EXPECT_EQ(tip.Drawer().MaxWidth(), 212);
    info.width = 1024;
    tip.AddTool(info);
    EXPECT_EQ(tip.Drawer().MaxWidth(), 1024);
    info.bodyImage = 3;
    tip.AddTool(info);
    EXPECT_EQ(tip.Drawer().MaxWidth(), 1124);

    SuperTooltipInfo none;
    EXPECT_TRUE(tip.AddTool(none).isEmpty());
    QWidget other;
    SuperTooltipInfo empty;
    empty.window = &other;
    empty.body.clear();
    EXPECT_TRUE(tip.AddTool(empty).isEmpty());
    // Nothing was registered for the other widget: a mouse over it shows nothing.
    other.resize(50, 50);
}

TEST_F(Super, DefaultStyleFollowsTheFadeSetting)
{
    EXPECT_EQ(tip.DelayTime(CPPToolTip::kDelayShow), 60000);
    EXPECT_EQ(tip.DelayTime(CPPToolTip::kDelayInitial), 400);
    EXPECT_EQ(tip.DelayTime(CPPToolTip::kDelayFadeIn), 0);
    EXPECT_EQ(tip.DelayTime(CPPToolTip::kDelayFadeOut), 0);
    tip.SetFadeSetting([] { return true; });
    tip.SetDefaultStyle();
    EXPECT_EQ(tip.DelayTime(CPPToolTip::kDelayFadeOut), 80);
}
