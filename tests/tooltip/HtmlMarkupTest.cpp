// The vocabulary of the tooltip markup: tokenizer, attributes, entities, colours, lengths and
// style sheets.
#include "TooltipTestSupport.h"

#include "tooltip/HtmlMarkup.h"

using namespace htmlmarkup;
using namespace tooltiptest;

TEST(HtmlTokenizer, CutsRunsAndTags)
{
    struct Case {
        const char* text;
        int pos;
        const char* run;
        const char* tag;
        int next;
    } cases[] = {
        {"plain text", 0, "plain text", "", 10},
        {"ab<b>cd", 0, "ab", "b", 5},
        {"ab<b>cd", 5, "cd", "", 7},
        {"a<<b", 0, "a<", "", 3},         // doubled "<" is one literal "<"
        {"a<", 0, "a<", "", 2},           // "<" as the last character
        {"a<b c", 0, "a", "", 2},         // "<" without ">" is dropped
        {"a<>b", 0, "a", "", 2},          // "<>" is no tag; ">" starts the next run
        {"a<>b", 2, ">b", "", 4},
        {"<font color=red>x", 0, "", "font color=red", 16},
        {"x", 5, "", "", 1},              // a position past the end is clamped
    };
    for (const Case& c : cases) {
        const RunAndTag rt = NextRunAndTag(QString::fromUtf8(c.text), c.pos);
        EXPECT_EQ(rt.run, QString::fromUtf8(c.run)) << c.text << " @" << c.pos;
        EXPECT_EQ(rt.tag, QString::fromUtf8(c.tag)) << c.text << " @" << c.pos;
        EXPECT_EQ(rt.pos, c.next) << c.text << " @" << c.pos;
    }
}

TEST(HtmlTokenizer, SplitsTagsAndReadsAttributes)
{
    QString name, attrs;
    SplitTag(QStringLiteral("br=3"), &name, &attrs);
    EXPECT_EQ(name, "br");
    EXPECT_EQ(attrs, "=3");
    SplitTag(QStringLiteral("font   color=red size=2"), &name, &attrs);
    EXPECT_EQ(name, "font");
    EXPECT_EQ(attrs, "color=red size=2");
    SplitTag(QStringLiteral("/b"), &name, &attrs);
    EXPECT_EQ(name, "/b");
    EXPECT_TRUE(attrs.isEmpty());

    struct Pair {
        QString name, value;
    };
    auto all = [](const QString& text) {
        std::vector<Pair> out;
        QString n, v;
        int pos = 0;
        while (NextAttribute(text, &pos, &n, &v))
            out.push_back({n, v});
        return out;
    };
    auto a = all(QStringLiteral("color = = red  face='Times New' href=\"x y\" mask cx=16"));
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a[0].name, "color");
    EXPECT_EQ(a[0].value, "red");
    EXPECT_EQ(a[1].value, "Times New");
    EXPECT_EQ(a[2].value, "x y");
    EXPECT_EQ(a[3].name, "mask");
    EXPECT_TRUE(a[3].value.isEmpty());
    EXPECT_EQ(a[4].value, "16");
    // An unterminated quote runs to the end; junk before names is skipped.
    a = all(QStringLiteral("==+ href='abc"));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].value, "abc");
}

TEST(HtmlEntities, ExpandInTableOrder)
{
    struct Case {
        const char* in;
        const char* out;
        bool newlineAsBreak;
    } cases[] = {
        {"a&lt;b", "a<<b", true},
        {"&amp;lt;", "<<", true}, // "&amp;" first, then the "&lt;" it formed
        {"&nbsp;&quot;&gt;", " \">", true},
        {"&copy;&euro;&trade;&bull;", "\u00A9\u20AC\u2122\u2022", true},
        {"&unknown; &#65;", "&unknown; &#65;", true},
        {"a\r\nb\tc", "a<br>b<t>c", true},
        {"a\r\nb\tc", "abc", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandEntities(QString::fromUtf8(c.in), c.newlineAsBreak), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(EntityTable().size(), 13u);
}

TEST(HtmlColours, NamesAndValues)
{
    EXPECT_EQ(FixedColourNames().size(), 140u);
    for (const char* absent : {"darkgrey", "darkslategrey", "dimgrey", "grey", "lightgray", "lightslategrey", "slategrey"})
        EXPECT_EQ(FixedColourNames().count(QString::fromLatin1(absent)), 0u) << absent;
    EXPECT_EQ(FixedColourNames().at(QStringLiteral("lightgrey")), MakeRgb(0xD3, 0xD3, 0xD3));
    EXPECT_EQ(FixedColourNames().at(QStringLiteral("cornflowerblue")), MakeRgb(0x64, 0x95, 0xED));

    CPPHtmlDrawer d;
    const COLORREF keep = 0x123456;
    struct Case {
        const char* text;
        COLORREF expected;
    } cases[] = {
        {"", keep},
        {"#FF8000", MakeRgb(255, 128, 0)},
        {"#ff8000", MakeRgb(255, 128, 0)},
        {"#F80", keep},       // only six digits are a colour
        {"#GG0000", keep},
        {"#0x1234", keep},    // six characters, but not six digits
        {"# 1234F", keep},
        {"255", 0x0000FF},    // a number is used as it is: pure red
        {"0xFF0000", 0xFF0000},
        {"010", 8},           // octal
        {"red", MakeRgb(255, 0, 0)},
        {"Red", keep},        // names are lower case only
        {"nosuchcolour", keep},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d.ParseColorValue(QString::fromLatin1(c.text), keep), c.expected) << c.text;
    // The desktop colours are names too.
    for (const char* name : {"window", "infobackground", "buttonface", "threedlightshadow", "inactivecaptiontext"})
        EXPECT_NE(d.ColorByName(QString::fromLatin1(name), 0xABCDEF), 0xABCDEFu) << name;

    d.SetDisabledColor(0x777777);
    d.EnableColors(false);
    EXPECT_EQ(d.ColorByName(QStringLiteral("red"), keep), 0x777777u);
}

TEST(HtmlLengths, ToPixelsAt96Dpi)
{
    CPPHtmlDrawer d;
    d.MeasureMarkup(QString(), 96);
    struct Case {
        const char* text;
        int current;
        bool html;
        int expected;
    } cases[] = {
        {"", 17, true, 17},
        {"65%", 20, true, 13},
        {"3", 0, true, 12},     // HTML size 3
        {"7", 0, true, 36},
        {"3", 0, false, 3},     // no HTML sizes
        {"12", 0, true, 12},
        {"-3", 0, true, -3},
        {"+3", 0, true, 12},
        {"10pt", 0, true, 13},
        {"1in", 0, false, 96},
        {"1cm", 0, false, 37},
        {"2mm", 0, false, 7},
        {"1pc", 0, false, 16},
        {"5px", 0, false, 5},
        {"-5px", 0, false, 5},  // with a unit the sign is ignored
        {"0x10", 0, false, 16},
        {"010", 0, false, 8},
        {"abc", 9, false, 0},   // malformed reads as 0
        {"99999999999", 0, false, kMaxMarkupLength},
        {"-99999999999px", 0, false, kMaxMarkupLength},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d.ToPixels(QString::fromLatin1(c.text), c.current, c.html), c.expected) << c.text;
}

TEST(HtmlStyleSheet, ParsesRulesAndDeclarations)
{
    CPPHtmlDrawer d;
    EXPECT_EQ(d.FindRule(QStringLiteral("H1")), QStringLiteral("font-size: 14pt; color:black; font-family:Verdana; font-weight:bold"));
    EXPECT_TRUE(d.FindRule(QStringLiteral("a:hover")).contains(QStringLiteral("color:blue")));
    EXPECT_TRUE(d.FindRule(QStringLiteral("pre")).contains(QStringLiteral("\"Courier\"")));

    // A later rule replaces an earlier one whole; "#x" is stored as "x"; unterminated rules end the parse.
    d.ParseStyleSheet(QStringLiteral("h1 {color:red; margin:7}\nh1{font-size:3}\n#x {color:blue}\nbroken {color:green"));
    EXPECT_EQ(d.FindRule(QStringLiteral("h1")), QStringLiteral("font-size:3"));
    EXPECT_EQ(d.FindRule(QStringLiteral("x")), QStringLiteral("color:blue"));
    EXPECT_TRUE(d.FindRule(QStringLiteral("broken")).isEmpty());
    EXPECT_TRUE(d.FindRule(QStringLiteral("body")).isEmpty());

    HtmlState s;
    d.ApplyDeclarations(QStringLiteral("COLOR: RED; TEXT-ALIGN: CENTER; Font-Weight: Bold; text-decoration: underline, overline"), s);
    EXPECT_EQ(s.textColor, MakeRgb(255, 0, 0));
    EXPECT_EQ(s.hAlign, 1);
    EXPECT_EQ(s.weight, 700);
    EXPECT_EQ(s.underline, 1);
    EXPECT_EQ(s.overline, 1);
    d.ApplyDeclarations(QStringLiteral("text-decoration:"), s);
    EXPECT_EQ(s.underline + s.overline + s.strikeOut, 0);

    HtmlState b;
    b.borderWidth = 4;
    d.ApplyDeclarations(QStringLiteral("border-width:thick"), b);
    EXPECT_EQ(b.borderWidth, 5);
    EXPECT_EQ(b.borderStyle, 1);
    HtmlState c;
    d.ApplyDeclarations(QStringLiteral("border-style:dotted"), c);
    EXPECT_EQ(c.borderWidth, 1);
    EXPECT_EQ(c.borderStyle, 3);
    d.ApplyDeclarations(QStringLiteral("border-width:0"), c);
    EXPECT_EQ(c.borderStyle, 0);

    HtmlState f;
    f.height = 20;
    d.ApplyDeclarations(QStringLiteral("font-size:65%; font-weight:650x; background-color:#102030; margin:5; padding:3"), f);
    EXPECT_EQ(f.height, 13);
    EXPECT_EQ(f.weight, 650);
    EXPECT_EQ(f.bkMode, 2);
    EXPECT_EQ(f.bkColor, MakeRgb(0x10, 0x20, 0x30));
    EXPECT_EQ(f.cellPadding, 5);
    EXPECT_EQ(f.cellSpacing, 3);
    d.ApplyDeclarations(QStringLiteral("background-color:transparent"), f);
    EXPECT_EQ(f.bkMode, 1);
}

TEST(HtmlState, PopRestoresOnlyAMatchingTop)
{
    CPPHtmlDrawer d;
    d.ResetState();
    d.State().name = QStringLiteral("bold");
    d.State().weight = 400;
    d.PushState();
    d.State().weight = 800;
    d.State().name = QStringLiteral("italic");
    EXPECT_FALSE(d.PopState());
    EXPECT_EQ(d.State().weight, 800);
    EXPECT_TRUE(d.State().name.isEmpty());
    d.State().name = QStringLiteral("bold");
    EXPECT_TRUE(d.PopState());
    EXPECT_EQ(d.State().weight, 400);
}
