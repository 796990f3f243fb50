// Table grids: column widths and row heights from cells and spans, stretching, alignment,
// borders, backgrounds and nesting.
#include "TooltipTestSupport.h"

#include <QFontMetrics>

using namespace tooltiptest;

namespace {

struct Tables : ::testing::Test {
    void SetUp() override { UseTestFont(d); }
    const HtmlTableGrid& Grid(size_t i = 0)
    {
        EXPECT_GT(d.Tables().size(), i);
        return d.Tables()[i];
    }
    CPPHtmlDrawer d;
};

} // namespace

TEST_F(Tables, ColumnWidthsAndRowHeightsFromCellsAndSpans)
{
    struct Case {
        const char* what;
        const char* markup;
        std::vector<int> columns;
        std::vector<int> rows;
    } cases[] = {
        {"widest cell with padding 2 on both sides",
         "<table><tr><td width=50></td></tr><tr><td width=80></td></tr></table>", {84}, {4, 4}},
        {"a colspan-2 cell widens its columns by the missing amount, split evenly",
         "<table><tr><td width=26></td><td width=36></td></tr><tr><td colspan=2 width=96></td></tr></table>", {45, 55}, {4, 4}},
        {"the remainder of an odd colspan difference goes to the last column",
         "<table><tr><td width=6></td><td width=6></td></tr><tr><td colspan=2 width=17></td></tr></table>", {10, 11}, {4, 4}},
        {"a rowspan-3 cell: even share to each row, remainder to the first",
         "<table cellpadding=0><tr><td rowspan=3 height=100></td><td height=20></td></tr>"
         "<tr><td height=20></td></tr><tr><td height=20></td></tr></table>", {0, 0}, {34, 33, 33}},
        {"a span pushed past the grid by a cell from above is clipped",
         "<table cellpadding=0><tr><td rowspan=2 width=5></td><td width=5></td></tr><tr><td colspan=2 width=30></td></tr></table>",
         {5, 30}, {0, 0}},
    };
    for (const Case& c : cases) {
        d.MeasureMarkup(QString::fromLatin1(c.markup));
        const HtmlTableGrid& g = Grid();
        EXPECT_EQ(g.columnWidths, c.columns) << c.what;
        EXPECT_EQ(g.rowHeights, c.rows) << c.what;
    }
}

TEST_F(Tables, SizeCountsSpacingBordersAndGaps)
{
    // Two columns of 24 (20 + padding), cellspacing 3, border 2:
    // width 48 + 3 x 3 + 1 + 4 = 62; height 4 (one empty row of padding only... plus the text line)
    const QSize s = d.MeasureMarkup(QStringLiteral("<table cellspacing=3 border=2><tr><td width=20></td><td width=20></td></tr></table>"));
    // Cells inherit a solid border of width 1: each cell is 20 + 2 x 2 + 2 x 1 = 26 wide.
    EXPECT_EQ(Grid().columnWidths, (std::vector<int>{26, 26}));
    EXPECT_EQ(s.width(), 52 + 3 * 3 + 1 + 4 + 1);
    // A table without rows measures as the spacing minus one plus the border, never below 0.
    EXPECT_EQ(d.MeasureMarkup(QStringLiteral("x<table></table>")).height(), QFontMetrics(d.TextFont(96)).height() + 1);
}

TEST_F(Tables, DrawPassSpreadsFreeColumnsAndAlignsFixedTables)
{
    // Natural width 120 in a text 200 wide: the 80 extra pixels go to the columns without a width.
    const QString filler = QStringLiteral("<hr width=200 size=0><br>");
    QSize s;
    Render(d, filler + QStringLiteral("<table cellpadding=0><tr><td width=60></td><td>x</td><td></td></tr></table>"), &s);
    const HtmlTableGrid& g = Grid();
    ASSERT_EQ(g.columnWidths.size(), 3u);
    EXPECT_EQ(g.columnWidths[0], 60);
    const int natural = 60 + g.columnWidths[1] + g.columnWidths[2];
    EXPECT_EQ(s.width(), 201);
    // W = columns + gaps: all of the width of the text rectangle.
    EXPECT_EQ(natural + 2, s.width());

    // Every column declared: the table keeps its width and a centred table starts (avail - W) / 2 in.
    const QImage img = Render(d, filler + QStringLiteral("<table align=center cellpadding=0 bgcolor=#FF0000><tr><td width=59 height=10></td><td width=60 height=10></td></tr></table>"), &s);
    const int W = 59 + 60 + 1;
    const QRect red(InkBox(img, 0xFFFFFFFF, QRect(0, 12, s.width(), s.height())));
    EXPECT_EQ(red.left(), (s.width() - W) / 2);
    EXPECT_EQ(red.width(), W);
}

TEST_F(Tables, BordersBackgroundsAndVerticalAlignment)
{
    QSize s;
    // border=2: a 2-pixel table border, light upper-left, dark lower-right; cells sunken 1-pixel borders.
    QImage img = Render(d, QStringLiteral("<table border=2 bordercolorlight=#00FF00 bordercolordark=#0000FF cellpadding=3>"
                                          "<tr><td width=10 bgcolor=#FF0000></td></tr></table>"), &s, 5);
    const int W = s.width() - 1, H = s.height() - 1;
    EXPECT_EQ(img.pixel(5, 5 + H / 2), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(6, 5 + H / 2), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(5 + W / 2, 5), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(5 + W - 1, 5 + H / 2), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(5 + W - 2, 5 + H / 2), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(5 + W / 2, 5 + H - 1), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(5 + W, 5 + H / 2), 0xFFFFFFFFu);
    // The cell's own frame: dark on its top-left (inside the table border), light on its bottom-right.
    EXPECT_EQ(img.pixel(7, 8), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(8, 8), qRgb(255, 0, 0));

    // bgcolor on a table fills the table and, by inheritance, every cell.
    img = Render(d, QStringLiteral("<table bgcolor=#00FF00><tr><td width=8></td><td width=8></td></tr></table>"), &s);
    EXPECT_EQ(CountPixels(img, 0xFF00FF00, QRect(0, 0, s.width() - 1, s.height() - 1)), (s.width() - 1) * (s.height() - 1));

    // valign=middle: content 20 high in a row 60 high starts 20 down.
    const int lh = QFontMetrics(d.TextFont(96)).height();
    img = Render(d, QStringLiteral("<table cellpadding=0><tr><td height=60 valign=middle><hr width=10 size=%1 color=#0000FF></td></tr></table>")
                        .arg(10),
                 &s);
    const QRect blue = InkBox(img, 0xFFFFFFFF, QRect(0, 0, s.width(), s.height()));
    ASSERT_FALSE(blue.isNull());
    EXPECT_GE(blue.top(), 20);
    EXPECT_LT(blue.bottom(), 40 + lh);
}

TEST_F(Tables, NestedTablesCountTowardTheCell)
{
    QSize s;
    const QImage img = Render(d, QStringLiteral("<table cellpadding=1><tr><td>"
                                                 "<table cellpadding=0 bgcolor=#0000FF><tr><td width=30 height=10></td></tr></table>"
                                                 "</td><td>b</td></tr></table>"), &s);
    ASSERT_EQ(d.Tables().size(), 2u);
    EXPECT_EQ(d.Tables()[1].columnWidths, (std::vector<int>{30}));
    // The outer cell holds the inner table: 30 + 2 x 1 padding.
    EXPECT_GE(d.Tables()[0].columnWidths[0], 32);
    const QRect blue = InkBox(img, 0xFFFFFFFF, QRect(0, 0, 40, s.height()));
    EXPECT_EQ(blue.left(), 1);
    EXPECT_EQ(blue.top(), 1);
}
