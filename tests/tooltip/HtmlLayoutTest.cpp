// Layout and painting of tooltip markup: line records, wrapping, alignment, rules, tabs,
// breaks, links, and that painting stays inside the measured size.
#include "QuvTest.h"
#include "TooltipTestSupport.h"

#include <QFile>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <sys/stat.h>

using namespace tooltiptest;

namespace {

struct Layout : ::testing::Test {
    void SetUp() override { UseTestFont(d); }
    int Advance(const QString& s) { return QFontMetrics(d.TextFont(96)).horizontalAdvance(s); }
    int LineHeight() { return QFontMetrics(d.TextFont(96)).height(); }
    CPPHtmlDrawer d;
};

// Column of the first and last dark pixel in a band of rows.
std::pair<int, int> DarkSpan(const QImage& img, int top, int bottom)
{
    int l = INT_MAX, r = -1;
    for (int y = top; y < bottom && y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (IsDark(img.pixel(x, y))) {
                l = std::min(l, x);
                r = std::max(r, x);
            }
    return {l, r};
}

} // namespace

TEST_F(Layout, MeasuresOneLineWithoutWrapWidth)
{
    const QString text = QStringLiteral("word ").repeated(60);
    const QSize s = d.MeasureMarkup(text);
    ASSERT_EQ(d.Lines().size(), 1u);
    EXPECT_EQ(s.width(), Advance(text) + 1);
    EXPECT_EQ(s.height(), LineHeight() + 1);
    EXPECT_EQ(d.Lines()[0].breaks, 60);
}

TEST_F(Layout, EmptyAndTagOnlyTextsMeasureZero)
{
    for (const char* t : {"", "<b></b>", "<nosuch><font color=red>"}) {
        EXPECT_EQ(d.MeasureMarkup(QString::fromLatin1(t)), QSize(0, 0)) << t;
        EXPECT_TRUE(d.Text().isEmpty()) << t;
    }
}

TEST_F(Layout, WrapsAfterTheLastBreakCharacterThatFits)
{
    d.SetMaxWidth(120);
    const QString text = QStringLiteral("alpha beta-gamma delta,epsilon zeta eta theta iota kappa lambda");
    const QSize s = d.MeasureMarkup(text);
    ASSERT_GT(d.Lines().size(), 2u);
    EXPECT_LE(s.width(), 121);
    // Every line but the last is ended by wrapping and fits the width.
    for (size_t i = 0; i + 1 < d.Lines().size(); ++i) {
        if (d.Lines()[i].width == 0)
            continue;
        EXPECT_LE(d.Lines()[i].width, 120) << i;
    }
    // The break character stays on the first line: "alpha beta-" fits, "alpha beta-gamma delta," may not.
    const int firstWidth = d.Lines()[0].width;
    const int withHyphen = Advance(QStringLiteral("alpha beta-"));
    EXPECT_GE(firstWidth, withHyphen);
    EXPECT_EQ(d.Lines()[0].justify, 1);
}

TEST_F(Layout, LongWordsAreCutByCharactersOnlyOnAnEmptyLine)
{
    d.SetMaxWidth(60);
    // Alone: the word is cut so that each line holds what fits, at least one character.
    d.MeasureMarkup(QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
    ASSERT_GT(d.Lines().size(), 2u);
    int total = 0;
    for (const HtmlLine& l : d.Lines())
        total += l.width;
    EXPECT_GE(total, Advance(QStringLiteral("abcdefghijklmnopqrstuvwxyz")) - 2);
    for (const HtmlLine& l : d.Lines())
        EXPECT_LE(l.width, 60);

    // After a short word the long word first moves to the next line.
    d.MeasureMarkup(QStringLiteral("ab <b>abcdefghijklmnopqrstuvwxyz</b>"));
    ASSERT_GT(d.Lines().size(), 2u);
    EXPECT_EQ(d.Lines()[0].width, Advance(QStringLiteral("ab ")));

    // A width narrower than one character still ends: one character per line.
    d.SetMaxWidth(1);
    d.MeasureMarkup(QStringLiteral("wide"));
    EXPECT_GE(d.Lines().size(), 4u);
}

TEST_F(Layout, AlignmentAndJustification)
{
    d.SetMaxWidth(150);
    const QString words = QStringLiteral("aa bbbb cc dddddd eee ff gggg hh iiiii jj kkk");
    // Centred: a short last line starts at (W - w) / 2.
    QSize s;
    QImage img = Render(d, QStringLiteral("<center>") + words + QStringLiteral("</center>"), &s);
    const int lh = LineHeight();
    const size_t lines = d.Lines().size();
    ASSERT_GE(lines, 2u);
    const HtmlLine last = d.Lines()[lines - 1].width ? d.Lines()[lines - 1] : d.Lines()[lines - 2];
    const int lastRow = int(lines - 1);
    const auto span = DarkSpan(img, lastRow * lh, lastRow * lh + lh);
    const int expectedStart = (s.width() - last.width) / 2;
    EXPECT_NEAR(span.first, expectedStart, 2);

    // Justified: wrapped lines reach the right edge; the last line stays left.
    img = Render(d, QStringLiteral("<justify>") + words + QStringLiteral("</justify>"), &s);
    const auto first = DarkSpan(img, 0, lh);
    EXPECT_NEAR(first.first, 0, 2);
    EXPECT_GE(first.second, s.width() - 4);
    const int lastLine = int(d.Lines().size()) - 1;
    const auto tail = DarkSpan(img, lastLine * lh, lastLine * lh + lh);
    EXPECT_LT(tail.second, s.width() - 10);
    EXPECT_NEAR(tail.first, 0, 2);
}

TEST_F(Layout, RulesTabsAndBreaks)
{
    // A percentage rule measures 1 pixel plus its share; its line is at least thickness + 8 high.
    d.MeasureMarkup(QStringLiteral("<hr width=50% size=10>"));
    ASSERT_GE(d.Lines().size(), 1u);
    EXPECT_EQ(d.Lines()[0].percent, 50);
    EXPECT_EQ(d.Lines()[0].width, 1);
    EXPECT_GE(d.Lines()[0].height, 18);

    struct Case {
        const char* markup;
        int width;
    } widths[] = {
        {"<t>", 32},
        {"<t=2>", 64},
        {"<t 2>", 32},   // the count needs "=" right after the name
        {"<t=0>", 0},
        {"<t=-5>", 0},   // negative counts do not move back
        {"<hr width=40>", 40},
    };
    for (const Case& c : widths) {
        d.MeasureMarkup(QString::fromLatin1(c.markup) + QStringLiteral("<br>"));
        ASSERT_FALSE(d.Lines().empty()) << c.markup;
        EXPECT_EQ(d.Lines()[0].width, c.width) << c.markup;
    }
    // From an x between stops the tab goes to the next stop.
    const int w = Advance(QStringLiteral("ab"));
    ASSERT_LT(w, 32);
    d.MeasureMarkup(QStringLiteral("ab<t>x<br>"));
    EXPECT_EQ(d.Lines()[0].width, 32 + Advance(QStringLiteral("x")));

    const int lh = LineHeight();
    struct Breaks {
        const char* markup;
        int height;
    } breaks[] = {
        {"a<br>b", 2 * lh},
        {"a<br=2>b", 3 * lh},
        {"a</br>b", 2 * lh},
        {"a<br 3>b", 2 * lh},
        {"a<br=999999>b", (kMaxMarkupCount + 1) * lh},
    };
    for (const Breaks& b : breaks)
        EXPECT_EQ(d.MeasureMarkup(QString::fromLatin1(b.markup)).height(), b.height + 1) << b.markup;

    d.SetNewlineAsBreak(false);
    EXPECT_EQ(d.MeasureMarkup(QStringLiteral("ab\ncd")).width(), Advance(QStringLiteral("abcd")) + 1);
}

TEST_F(Layout, TagsChangeColoursAndNestingFollowsTheStack)
{
    // Closing the font while "i" is on top restores nothing; closing "i" restores the red saved
    // when it opened, so the text after it stays red.
    QSize s;
    QImage img = Render(d, QStringLiteral("<font color=#FF0000>A<i>B</font>C</i>DDDD"), &s);
    const int x0 = Advance(QStringLiteral("ABC"));
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = x0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80)
                ++red;
        }
    EXPECT_GT(red, 10);

    // Tag names in capitals are not tags; a colour name in capitals keeps the colour.
    img = Render(d, QStringLiteral("<FONT color=red>X</FONT><font color=RED>X</font>"), &s);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            EXPECT_FALSE(qRed(c) > 200 && qGreen(c) < 80) << x << "," << y;
        }

    // A background colour paints behind the text; "transparent" does not.
    img = Render(d, QStringLiteral("<font bkgnd=#00FF00>ab</font><font bkgnd=transparent>cd</font>"), &s);
    EXPECT_GT(CountPixels(img, 0xFF00FF00, QRect(0, 0, Advance(QStringLiteral("ab")), s.height())), 20);
    EXPECT_EQ(CountPixels(img, 0xFF00FF00, QRect(Advance(QStringLiteral("ab")) + 1, 0, 200, s.height())), 0);
}

TEST_F(Layout, FontColourDoesNotCrossATable)
{
    QSize s;
    const QImage img = Render(d, QStringLiteral("<font color=#FF0000>red<table><tr><td>cell</td></tr></table>after</font>"), &s);
    const int lh = LineHeight();
    // Red pixels only in the first line.
    for (int y = lh + 1; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            ASSERT_FALSE(qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80) << x << "," << y;
        }
    EXPECT_GT(InkBox(img, 0xFFFFFFFF, QRect(0, 0, s.width(), lh)).width(), 5);
}

TEST_F(Layout, ImageFilesThatAreNotPlainFilesAreNeverOpened)
{
    // Opening a pipe (or a terminal) named by the markup would block until someone writes to it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const char* markups[] = {
        "<bmp file=%1>",
        "<ilst file=%1 cx=4 speed=2>",
        "<icon file=%1>",
        "<table background=\"file:%1\" width=20 height=20><tr><td>x</td></tr></table>",
    };
    for (const char* m : markups) {
        QSize s;
        EXPECT_TRUE(quvtest::ReturnsWithoutAWriter(pipe, [&] { Render(d, QString::fromLatin1(m).arg(pipe), &s); })) << m;
    }

    // A plain file is read.
    QImage red(6, 6, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString plain = dir.filePath(QStringLiteral("red.bmp"));
    ASSERT_TRUE(red.save(plain, "BMP"));
    QSize s;
    const QImage img = Render(d, QStringLiteral("<bmp file=%1>").arg(plain), &s);
    EXPECT_EQ(CountPixels(img, 0xFFFF0000), 36);
}

TEST_F(Layout, PaintingStaysInsideTheMeasuredSize)
{
    const char* markups[] = {
        "<b>Header</b><br><hr color=#C3C3C3><indent>\r\nline one of the body</indent>\r\n<indent>\r\nline two</indent>",
        "<center>centred</center> and <right>right</right> <justify>justified words in a paragraph that wraps</justify>",
        "<font bkgnd=yellow>back</font> <span class=cpp-comment>comment</span> <a href=\"http://x\">link</a>",
        "text<table border=1 cellpadding=3 bgcolor=#EEEEEE><tr><td>a</td><td colspan=2>bb</td></tr><tr><td rowspan=2>c</td><td>d</td><td>e</td></tr></table>tail",
        "<h1>Big</h1><sub>sub</sub><sup>sup</sup><pre>pre</pre><code>code</code>",
        "a<t>b<t=3>c<br=2>d<hr width=30% size=3>e",
    };
    for (int maxWidth : {0, 90, 212}) {
        d.SetMaxWidth(maxWidth);
        for (const char* m : markups) {
            QSize s;
            const int margin = 20;
            const QImage img = Render(d, QString::fromLatin1(m), &s, margin);
            const QRect ink = InkBox(img);
            if (ink.isNull())
                continue;
            // A glyph may overhang its advance by a pixel (the left bearing of "j").
            EXPECT_GE(ink.left(), margin - 1) << m << " w=" << maxWidth;
            EXPECT_GE(ink.top(), margin) << m << " w=" << maxWidth;
            EXPECT_LE(ink.right(), margin + s.width()) << m << " w=" << maxWidth;
            EXPECT_LE(ink.bottom(), margin + s.height() - 1) << m << " w=" << maxWidth;
        }
    }
}

TEST_F(Layout, LinksRecordHotAreasAndReactToMouse)
{
    std::vector<int> notes;
    d.SetHotLinkNotify([&](int o) { notes.push_back(o); });
    std::vector<QUrl> opened;
    d.SetUrlOpener([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    std::vector<std::pair<QString, qintptr>> messages;
    d.SetLinkHandler([&](const QString& t, qintptr p) { messages.push_back({t, p}); });

    const QString markup = QStringLiteral("<a href=\"https://example.org/a\">one</a> <a msg=\"ping\">two</a> "
                                          "<a href=\"file:///etc/passwd\">three</a> <a href='calc.exe'>four</a>");
    QSize s;
    Render(d, markup, &s);
    ASSERT_EQ(d.HotAreas().size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(d.HotAreas()[size_t(i)].ordinal, i);
    const HtmlHotArea a0 = d.HotAreas()[0], a1 = d.HotAreas()[1];
    EXPECT_EQ(a0.left, 0);
    EXPECT_EQ(a0.right, Advance(QStringLiteral("one")));
    EXPECT_EQ(a1.left, Advance(QStringLiteral("one ")));

    // Moving over link 0, then link 1, then off all links.
    EXPECT_TRUE(d.TrackHotArea(QPoint(a0.left + 1, a0.top + 1)));
    EXPECT_TRUE(d.TrackHotArea(QPoint(a0.left + 2, a0.top + 2)));
    EXPECT_TRUE(d.TrackHotArea(QPoint(a1.left + 1, a1.top + 1)));
    EXPECT_FALSE(d.TrackHotArea(QPoint(s.width() + 50, 0)));
    EXPECT_FALSE(d.TrackHotArea(QPoint(s.width() + 60, 0)));
    EXPECT_EQ(notes, (std::vector<int>{0, 1, -2}));

    for (int i = 0; i < 4; ++i)
        d.ActivateHotArea(i, 77);
    // Only the web address is opened; a file address and a bare program name never are.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://example.org/a"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, QStringLiteral("ping"));
    EXPECT_EQ(messages[0].second, 77);
    EXPECT_EQ(d.LastLinkParam(), 77);
}

TEST_F(Layout, HoverRuleColoursTheHotLink)
{
    // With the built-in sheet a link is drawn in the surrounding colour, the hot one in blue.
    QSize s;
    QImage img = Render(d, QStringLiteral("<a href=\"http://x\">LINK</a>"), &s);
    auto bluish = [](const QImage& im) {
        int n = 0;
        for (int y = 0; y < im.height(); ++y)
            for (int x = 0; x < im.width(); ++x)
                n += (qBlue(im.pixel(x, y)) > 200 && qRed(im.pixel(x, y)) < 80) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(bluish(img), 0);
    d.TrackHotArea(QPoint(2, 2));
    EXPECT_EQ(d.HotLink(), 0);
    img = Render(d, QStringLiteral("<a href=\"http://x\">LINK</a>"), &s);
    EXPECT_GT(bluish(img), 10);
}

TEST_F(Layout, DegenerateMarkupNeverHangsOrCrashes)
{
    const QString huge = QStringLiteral("x").repeated(5000);
    const QString markups[] = {
        QStringLiteral("<"),
        QStringLiteral("<<<<<<"),
        QStringLiteral("<b"),
        QStringLiteral("a<b c='unterminated"),
        QStringLiteral("<table"),
        QStringLiteral("<table><tr><td"),
        QStringLiteral("<table><tr><td colspan=999999 rowspan=999999>x</td></tr></table>"),
        QStringLiteral("<table><tr><td colspan=-5 rowspan=0>x</td><td width=99999999999>y</td></tr></table>"),
        QStringLiteral("<table cellpadding=999999 cellspacing=999999 border=999999><tr><td>x</td></tr></table>"),
        QStringLiteral("<table><tr></tr><tr><td></td></tr></table>"),
        QStringLiteral("<table>").repeated(300) + QStringLiteral("<tr><td>deep"),
        QStringLiteral("<table><tr><td>").repeated(5000) + QStringLiteral("deeper than the stack"),
        QStringLiteral("<hr width=1000000>").repeated(3000),
        QStringLiteral("<hr size=4096><br=256>").repeated(3000),
        (QStringLiteral("<table>") + QStringLiteral("<tr><td height=1000000>x</td></tr>").repeated(16) + QStringLiteral("</table>")).repeated(200),
        QStringLiteral("<tr><td>no table</td></tr></table></table>"),
        QStringLiteral("<br=99999999><t=99999999><hr width=99999999 size=99999999>"),
        QStringLiteral("<hr width=-50% size=-3><hr width=0>"),
        QStringLiteral("<indent size=99999999>text</indent><indent size=-99999>text</indent>"),
        QStringLiteral("<ilst cx=0 cy=0 speed=1><ilst index=-1><bmp file=/nonexistent.bmp width=999999%>"),
        QStringLiteral("<bmp srcdll=evil.so iddll=1><icon handle=12345><ilst srcdll=x.so iddll=2 speed=3>"),
        QStringLiteral("<string idres=-1><string iddll=5 srcdll=lib.so>"),
        QStringLiteral("<font size=99999999 color=#><span class=>x</span>"),
        QStringLiteral("</b></i></font></table></tr></td>x"),
        QStringLiteral("<b>").repeated(2000) + QStringLiteral("x"),
        huge,
        QStringLiteral("&&&&;;;&amp;&lt;&lt&gt"),
        QStringLiteral("<table background=\"idres:5\" bgeffect=metal width=5 height=5><tr><td bgeffect=hardbump>x</td></tr></table>"),
    };
    for (int maxWidth : {0, 1, 50}) {
        d.SetMaxWidth(maxWidth);
        for (const QString& m : markups) {
            const QSize s = d.MeasureMarkup(m);
            EXPECT_GE(s.width(), 0);
            EXPECT_GE(s.height(), 0);
            if (s.width() > 0 && s.height() > 0 && qint64(s.width()) * s.height() < 20'000'000) {
                QImage img = WhiteCanvas(s.width(), s.height());
                QPainter p(&img);
                d.DrawMarkup(p, QRect(QPoint(0, 0), s));
            }
            // A draw into a rectangle narrower than measured must not read past the records.
            QImage small = WhiteCanvas(10, 10);
            QPainter p(&small);
            d.DrawMarkup(p, QRect(0, 0, 3, 3));
        }
    }
}
