#include "DictEntryPrint.h"
#include "GlyphArt.h"
#include "maker/Glyphs.h"

#include <gtest/gtest.h>
#include <random>

using glyphart::Art;

namespace {

struct Encoded {
    const char* matrix;
    const char* count;
    const char* height;
};

void ExpectEntry(const DictEntry& e, const Encoded& want, const char* name)
{
    EXPECT_EQ(e.matrix, QString::fromLatin1(want.matrix)) << name;
    EXPECT_EQ(e.count, QString::fromLatin1(want.count)) << name;
    EXPECT_EQ(e.height, QString::fromLatin1(want.height)) << name;
}

// Multiple extraction exactly as the maker page describes it, one crop of the whole remaining
// picture per glyph: the oracle for the fast SplitShapes.
struct LiteralSplitter {
    int U = 0, D = 0, R = 0;
    bool up = true, down = true, right = true;

    static bool White(const QImage& k, int x, int y) { return IsWhite(k.pixel(x, y)); }
    void ScanTopRow(const QImage& k, int x0, int x1, int y)
    {
        up = false;
        if (y < 0 || x1 >= k.width())
            return;
        for (int x = x0; x < x1; ++x)
            up = up || White(k, x, y);
    }
    void ScanBottomRow(const QImage& k, int x0, int x1, int y)
    {
        down = false;
        if (y >= k.height() || x1 >= k.width())
            return;
        for (int x = x0; x < x1; ++x)
            down = down || White(k, x, y);
    }
    void ScanRightColumn(const QImage& k, int x, int y0, int y1)
    {
        right = false;
        if (y1 >= k.height() || y0 < 0 || x >= k.width())
            return;
        if (!up && White(k, x, y0))
            up = true;
        if (!down && White(k, x, y1))
            down = true;
        for (int y = y0; y <= y1; ++y)
            right = right || White(k, x, y);
    }
    void Grow(const QImage& k, int a, int b)
    {
        up = down = right = true;
        int prevU = U, prevD = D, prevR = R;
        for (;;) {
            const bool wasUp = up;
            if (!up && !down && !right)
                return;
            if (up) {
                ++U;
                if (b - U < 0)
                    --U;
            }
            if (down) {
                ++D;
                if (b + D >= k.height())
                    --D;
            }
            if (right) {
                ++R;
                if (a + R >= k.width())
                    --R;
            }
            if (U == prevU && D == prevD && R == prevR)
                return;
            if (wasUp && U != prevU) {
                ScanTopRow(k, a, a + R, b - U);
                prevU = U;
            }
            if (down && D != prevD) {
                ScanBottomRow(k, a, a + R, b + D);
                prevD = D;
            }
            ScanRightColumn(k, a + R, b - U, b + D);
            prevR = R;
        }
    }
    std::vector<QImage> Split(const QImage& binarised)
    {
        std::vector<QImage> glyphs;
        QImage w = CropToWhite(binarised);
        while (!w.isNull()) {
            QImage k = w.copy();
            U = D = R = 0;
            int seedY = 0;
            while (!White(k, 0, seedY))
                ++seedY;
            Grow(k, 0, seedY);
            const QRect box(QPoint(0, seedY - U), QPoint(R, seedY + D));
            const QImage e = k.copy(box);
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    k.setPixel(x, y, 0xFF000000u);
            glyphs.push_back(CropToWhite(e));
            w = CropToWhite(k);
        }
        return glyphs;
    }
};

} // namespace

TEST(GlyphsTest, EncodesGlyphsColumnByColumn)
{
    struct Case {
        const char* name;
        QStringList art;
        Encoded want;
    };
    QStringList tall;
    for (int i = 0; i < 15; ++i)
        tall << (i < 11 ? "#." : "##");
    const Case cases[] = {
        {"口", {"###", "#.#", "#.#", "#.#", "###"}, {"FC7E", "0.0.12", "5"}},
        {"one pixel", {"#"}, {"8", "0.0.1", "1"}},
        {"15 rows", tall, {"FFE", "0.0.19", "15"}}, // 11 dots of column 0, filler; all 19 dots counted
        {"two columns", {"##", "#."}, {"E", "0.0.3", "2"}},
        // the leftmost dots lie below row 11 only: the matrix starts at the first column above
        {"left foot", {".#", ".#", ".#", ".#", ".#", ".#", ".#", ".#", ".#", ".#", ".#", "##"}, {"FFE", "0.0.13", "12"}},
    };
    for (const Case& c : cases)
        ExpectEntry(EncodeGlyph(Art(c.art)).entry, c.want, c.name);
}

TEST(GlyphsTest, CropsToTheWhiteBoundingBox)
{
    const QImage image = Art({".....", "..#..", ".....", "...#."});
    EXPECT_EQ(WhiteBounds(image), QRect(2, 1, 2, 3));
    EXPECT_EQ(CropToWhite(image).size(), QSize(2, 3));
    EXPECT_TRUE(CropToWhite(Art({"...", "..."})).isNull());
    EXPECT_TRUE(CropToWhite(QImage()).isNull());
}

TEST(GlyphsTest, ExtractsShapesLeftToRightAndListsEachGlyphOnce)
{
    const QImage picture = Art({
        "..........",
        ".###..#...",
        ".#.#..#...",
        ".#.#..#...",
        ".#.#......",
        ".###..###.",
        "......#.#.",
        "......###.",
    });
    const std::vector<DictEntry> multiple = ExtractGlyphs(picture, true, {});
    ASSERT_EQ(multiple.size(), 3u);
    ExpectEntry(multiple[0], {"FC7E", "0.0.12", "5"}, "口");
    ExpectEntry(multiple[1], {"E", "0.0.3", "3"}, "stick"); // the top shape of the shared column first
    ExpectEntry(multiple[2], {"F78", "0.0.8", "3"}, "ring");

    const std::vector<DictEntry> single = ExtractGlyphs(picture, false, {});
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].height, "7");
    EXPECT_EQ(single[0].count, "0.0.23");

    // The same shape twice is listed once; a glyph of the dictionary comes with its text.
    const QImage twice = Art({"###.###", "#.#.#.#", "#.#.#.#", "#.#.#.#", "###.###"});
    const std::vector<DictEntry> dictionary = {{"口", "FC7E", "0.0.12", "5"}};
    const std::vector<DictEntry> named = ExtractGlyphs(twice, true, dictionary);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0], dictionary[0]);
    EXPECT_TRUE(ExtractGlyphs(Art({"..", ".."}), true, {}).empty());
}

TEST(GlyphsTest, BoxesTakeNeighbourDotsTheyReach)
{
    // The bar's box grows right and down while its right column meets white, and so takes in the
    // neighbour's dot at (2, 1).
    const std::vector<Shape> shapes = SplitShapes(Art({"##...", "..#..", "....#"}));
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].box, QRect(0, 0, 3, 2));
    EXPECT_EQ(shapes[1].box, QRect(4, 2, 1, 1));
}

TEST(GlyphsTest, FastSplittingGivesTheLiteralAlgorithmsGlyphs)
{
    std::mt19937 random(2024);
    for (int round = 0; round < 300; ++round) {
        const int w = 1 + int(random() % 40), h = 1 + int(random() % 30);
        const int density = 5 + int(random() % 60);
        QImage picture(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picture.setPixel(x, y, int(random() % 100) < density ? 0xFFFFFFFFu : 0xFF000000u);
        const std::vector<QImage> want = LiteralSplitter().Split(picture);
        const std::vector<Shape> got = SplitShapes(picture);
        ASSERT_EQ(got.size(), want.size()) << "round " << round;
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(got[i].glyph, want[i]) << "round " << round << " glyph " << i;
            EXPECT_EQ(got[i].glyph.size(), got[i].box.size());
        }
    }
}

TEST(GlyphsTest, DecodesMatricesAndDrawsThePreviewGrid)
{
    const DotGrid grid = DecodeMatrix(QStringLiteral("FC7E"), MatrixRows(QStringLiteral("5")));
    EXPECT_EQ(grid.columns, 3);
    EXPECT_TRUE(grid.At(1, 0));
    EXPECT_FALSE(grid.At(1, 2));
    EXPECT_TRUE(grid.At(2, 4));
    EXPECT_EQ(DecodeMatrix(QStringLiteral("f-C"), 2).dots, (std::vector<uint8_t>{1, 1, 0, 0})); // lower case skipped
    struct Rows {
        const char* height;
        int rows;
    };
    for (const Rows& r : {Rows{"5", 5}, Rows{"15", 11}, Rows{"", 11}, Rows{"0", 11}, Rows{"x", 11}})
        EXPECT_EQ(MatrixRows(QString::fromLatin1(r.height)), r.rows) << r.height;

    const QImage preview = PreviewGrid(QStringLiteral("FC7E"), 5);
    ASSERT_EQ(preview.size(), QSize(24, 40));
    EXPECT_EQ(preview.pixel(4, 4), qRgb(0, 0, 0));           // set dot
    EXPECT_EQ(preview.pixel(12, 20), qRgb(0x80, 0x80, 0x80)); // unset dot (1, 2)
    EXPECT_EQ(preview.pixel(8, 5), qRgb(255, 255, 255));      // grid line
    EXPECT_EQ(preview.pixel(5, 16), qRgb(255, 255, 255));
    // 200 digits, 11 rows: 72 columns, 576 pixels
    EXPECT_EQ(PreviewGrid(QString(200, u'F'), 11).width(), 576);
    EXPECT_TRUE(PreviewGrid(QStringLiteral("F"), 11).isNull());
}
