// Background effects, frames, lines, styled pictures, blends and shadows.
#include "TooltipTestSupport.h"

#include "tooltip/PPDrawManager.h"

using namespace tooltiptest;

namespace {

QImage Paint(int w, int h, const std::function<void(QPainter&)>& f, QRgb fill = 0xFFFFFFFF)
{
    QImage img = WhiteCanvas(w, h, fill);
    QPainter p(&img);
    f(p);
    p.end();
    return img;
}

QRgb Rgb(COLORREF c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }

} // namespace

TEST(DrawEffects, HorizontalGradientOfThirtyTwoPixelsHasOneBandPerColumn)
{
    CPPDrawManager dm;
    const QImage img = Paint(32, 4, [&](QPainter& p) {
        dm.FillBackground(p, CPPDrawManager::kEffectHGradient, QRect(0, 0, 32, 4), 0x000000, 0, 0xFFFFFF, 5, 0);
    });
    // Band k is empty for even k; column x shows band 2x + 1.
    for (int x = 0; x < 32; ++x) {
        const int v = ((2 * x + 1) * 255) >> 6;
        EXPECT_EQ(img.pixel(x, 2) & 0xFFFFFF, Rgb(MakeRgb(v, v, v)) & 0xFFFFFF) << x;
    }
}

TEST(DrawEffects, CentredAndThreeColourGradients)
{
    CPPDrawManager dm;
    const COLORREF red = MakeRgb(255, 0, 0), blue = MakeRgb(0, 0, 255), green = MakeRgb(0, 255, 0);
    QImage img = Paint(128, 8, [&](QPainter& p) {
        dm.FillBackground(p, CPPDrawManager::kEffectHCGradient, QRect(0, 0, 128, 8), red, 0, blue, 0, 0);
    });
    EXPECT_EQ(img.pixel(0, 4), Rgb(red));
    // The last band of the right half is 63/64 on the way back to red.
    EXPECT_GT(qRed(img.pixel(127, 4)), 245);
    EXPECT_LT(qBlue(img.pixel(127, 4)), 8);
    EXPECT_GT(qBlue(img.pixel(63, 4)), 240);
    EXPECT_GT(qBlue(img.pixel(64, 4)), 240);

    img = Paint(8, 128, [&](QPainter& p) {
        dm.FillBackground(p, CPPDrawManager::kEffect3VGradient, QRect(0, 0, 8, 128), red, green, blue, 0, 0);
    });
    EXPECT_EQ(img.pixel(4, 0), Rgb(red));
    EXPECT_GT(qGreen(img.pixel(4, 64)), 240);
    EXPECT_GT(qBlue(img.pixel(4, 127)), 240);

    // Unknown effects and "transparent" (-1) are solid fills with the begin colour.
    for (int effect : {0, -1, 16, 999}) {
        img = Paint(10, 10, [&](QPainter& p) { dm.FillBackground(p, effect, QRect(2, 2, 6, 6), green, red, blue, 5, 0); });
        EXPECT_EQ(img.pixel(5, 5), Rgb(green)) << effect;
        EXPECT_EQ(img.pixel(1, 1), 0xFFFFFFFFu) << effect;
    }
}

TEST(DrawEffects, TexturesFollowTheirPaletteFormula)
{
    CPPDrawManager dm;
    dm.SeedRandom(42);
    const int W = 50, H = 40;
    const COLORREF begin = MakeRgb(255, 0, 0), middle = MakeRgb(0, 255, 0), end = MakeRgb(0, 0, 255);
    Paint(W, H, [&](QPainter& p) { dm.FillBackground(p, CPPDrawManager::kEffectHShade, QRect(0, 0, W, H), begin, middle, end, 0, 0); });
    const CCeXDib& dib = dm.EffectDib();
    ASSERT_EQ(dib.Width(), W);
    // Granularity 0: only a 0 or 1 step of noise on top of r * 255 / H.
    for (int r = 0; r < H; ++r)
        for (int j = 0; j < W; ++j) {
            const int v = dib.PixelAt(j, r);
            const int base = r * 255 / H;
            EXPECT_TRUE(v == base || v == base + 1) << r << "," << j;
        }
    // Palette: 0 is the end colour, 255 the begin colour, 128 close to the middle.
    EXPECT_EQ(dib.PaletteEntry(0), end);
    EXPECT_EQ(dib.PaletteEntry(255), begin);
    EXPECT_EQ(GreenOf(dib.PaletteEntry(127)), 253);

    // Tint pulls every entry toward the begin colour.
    Paint(W, H, [&](QPainter& p) { dm.FillBackground(p, CPPDrawManager::kEffectNoise, QRect(0, 0, W, H), begin, middle, end, 5, 150); });
    EXPECT_EQ(dm.EffectDib().PaletteEntry(0), begin);
}

TEST(DrawEffects, EveryTextureCopesWithTinyAndWideRectangles)
{
    CPPDrawManager dm;
    for (int effect = CPPDrawManager::kEffectNoise; effect <= CPPDrawManager::kEffectMetal; ++effect)
        for (QSize size : {QSize(1, 1), QSize(5, 1), QSize(1, 5), QSize(3, 2), QSize(40000, 1), QSize(1, 40000), QSize(64, 48)})
            for (int gran : {0, 5, 255}) {
                QImage img(1, 1, QImage::Format_ARGB32);
                QPainter p(&img);
                dm.FillBackground(p, effect, QRect(QPoint(0, 0), size), 0xFFFFFF, 0x808080, 0, gran, 5);
                EXPECT_EQ(dm.EffectDib().Width(), size.width()) << effect;
            }
}

TEST(DrawEffects, FramesAndLines)
{
    CPPDrawManager dm;
    const COLORREF a = MakeRgb(255, 0, 0), b = MakeRgb(0, 0, 255);
    QImage img = Paint(20, 20, [&](QPainter& p) { dm.PaintFrame(p, 2, 2, 12, 12, a, b, CPPDrawManager::kLineSolid, 1); });
    EXPECT_EQ(img.pixel(2, 2), Rgb(a));
    EXPECT_EQ(img.pixel(2, 11), Rgb(a));
    EXPECT_EQ(img.pixel(11, 2), Rgb(a));
    EXPECT_EQ(img.pixel(12, 2), Rgb(b));
    EXPECT_EQ(img.pixel(12, 12), Rgb(b));
    EXPECT_EQ(img.pixel(2, 12), Rgb(a));
    EXPECT_EQ(img.pixel(7, 7), 0xFFFFFFFFu);
    EXPECT_EQ(img.pixel(13, 13), 0xFFFFFFFFu);

    // Double style, width 1: two outlines two pixels apart.
    img = Paint(20, 20, [&](QPainter& p) { dm.PaintFrame(p, 2, 2, 15, 15, a, a, CPPDrawManager::kLineDouble, 1); });
    EXPECT_EQ(img.pixel(2, 8), Rgb(a));
    EXPECT_EQ(img.pixel(3, 8), 0xFFFFFFFFu);
    EXPECT_EQ(img.pixel(4, 8), Rgb(a));
    EXPECT_EQ(img.pixel(13, 8), Rgb(a));
    EXPECT_EQ(img.pixel(15, 8), Rgb(a));

    // Width below 1 draws nothing.
    img = Paint(10, 10, [&](QPainter& p) {
        dm.PaintFrame(p, 1, 1, 8, 8, a, a, 1, 0);
        dm.PaintLine(p, 0, 5, 9, 5, a, 1, 0);
    });
    EXPECT_TRUE(InkBox(img).isNull());

    // A double horizontal line gets its copy 2 x width below.
    img = Paint(20, 20, [&](QPainter& p) { dm.PaintLine(p, 2, 5, 12, 5, b, CPPDrawManager::kLineDouble, 2); });
    EXPECT_EQ(img.pixel(6, 5), Rgb(b));
    EXPECT_EQ(img.pixel(6, 9), Rgb(b));
    EXPECT_EQ(img.pixel(6, 7), 0xFFFFFFFFu);
    // A dashed line has gaps.
    img = Paint(60, 5, [&](QPainter& p) { dm.PaintLine(p, 0, 2, 60, 2, b, CPPDrawManager::kLineDash, 1); });
    const int inked = 60 - CountPixels(img, 0xFFFFFFFF, QRect(0, 2, 60, 1));
    EXPECT_GT(inked, 20);
    EXPECT_LT(inked, 58);
}

TEST(DrawEffects, ImageStylesPerPixel)
{
    CPPDrawManager dm;
    QImage src(4, 1, QImage::Format_RGB32);
    src.setPixel(0, 0, qRgb(100, 150, 200));
    src.setPixel(1, 0, qRgb(255, 0, 255)); // transparent colour
    src.setPixel(2, 0, qRgb(240, 40, 8));
    src.setPixel(3, 0, qRgb(0, 0, 0));
    struct Case {
        int style;
        quint32 p0, p1, p2;
    } cases[] = {
        {0, 0x6496C8, 0, 0xF02808},
        {CPPDrawManager::kStyleGrey, 0x8C8C8C, 0, 0x606060},
        {CPPDrawManager::kStyleDarker, 0x4B7096, 0, 0xB41E06},
        {CPPDrawManager::kStyleLighter, 0x7DBBFA, 0, 0xFF320A},
        {CPPDrawManager::kStyleOneColour, 0x112233, 0, 0x112233},
        {CPPDrawManager::kStyleInvert | CPPDrawManager::kStyleOneColour, 0xEEDDCC, 0xFFFFFF, 0xEEDDCC},
    };
    for (const Case& c : cases) {
        const QImage out = dm.ApplyImageStyle(src, 4, 1, c.style, true, MakeRgb(255, 0, 255), MakeRgb(0x11, 0x22, 0x33));
        ASSERT_FALSE(out.isNull());
        EXPECT_EQ(out.pixel(0, 0) & 0xFFFFFF, c.p0) << c.style;
        EXPECT_EQ(out.pixel(1, 0) & 0xFFFFFF, c.p1) << c.style;
        EXPECT_EQ(out.pixel(2, 0) & 0xFFFFFF, c.p2) << c.style;
        EXPECT_FALSE(dm.HasAlpha());
    }
    EXPECT_TRUE(dm.ApplyImageStyle(QImage(), 1, 1, 0, false, 0, 0).isNull());
}

TEST(DrawEffects, BitmapsUseTheirMaskOrTheirAlpha)
{
    CPPDrawManager dm;
    const COLORREF magenta = MakeRgb(255, 0, 255);
    QImage opaque(2, 1, QImage::Format_RGB32);
    opaque.setPixel(0, 0, qRgb(255, 0, 255));
    opaque.setPixel(1, 0, qRgb(0, 0, 200));
    QImage img = Paint(4, 4, [&](QPainter& p) { dm.PaintBitmap(p, 1, 1, 2, 1, opaque, true, magenta, 0, false, 0, 0, 0, 0, 0); }, 0xFF00FF00);
    EXPECT_EQ(img.pixel(1, 1), 0xFF00FF00u); // transparent colour shows the background
    EXPECT_EQ(img.pixel(2, 1), qRgb(0, 0, 200));

    // Alpha wins over the transparent colour: half-transparent magenta blends.
    QImage alpha(2, 1, QImage::Format_ARGB32);
    alpha.setPixel(0, 0, qRgba(255, 0, 255, 128));
    alpha.setPixel(1, 0, qRgba(0, 0, 0, 0));
    img = Paint(4, 4, [&](QPainter& p) { dm.PaintBitmap(p, 1, 1, 2, 1, alpha, true, magenta, 0, false, 0, 0, 0, 0, 0); }, 0xFF00FF00);
    EXPECT_TRUE(dm.HasAlpha());
    EXPECT_EQ(qRed(img.pixel(1, 1)), 128);
    EXPECT_EQ(qGreen(img.pixel(1, 1)), 127);
    EXPECT_EQ(img.pixel(2, 1), 0xFF00FF00u);

    EXPECT_FALSE(dm.PaintBitmap(*std::make_unique<QPainter>(&img), 0, 0, 1, 1, QImage(), false, 0, 0, false, 0, 0, 0, 0, 0));

    // A strip cell is drawn only for an index inside the strip.
    QImage strip(6, 2, QImage::Format_RGB32);
    strip.fill(qRgb(10, 10, 10));
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x)
            strip.setPixel(x, y, qRgb(200, 0, 0));
    img = Paint(4, 4, [&](QPainter& p) {
        dm.PaintStripCell(p, 0, 0, 2, 2, strip, 1, 2, 2, false, 0, 0, false, 0, 0, 0, 0, 0);
        dm.PaintStripCell(p, 2, 2, 2, 2, strip, 3, 2, 2, false, 0, 0, false, 0, 0, 0, 0, 0);
        dm.PaintStripCell(p, 2, 2, 2, 2, strip, 0, 0, 2, false, 0, 0, false, 0, 0, 0, 0, 0);
    });
    EXPECT_EQ(img.pixel(0, 0), qRgb(200, 0, 0));
    EXPECT_EQ(img.pixel(3, 3), 0xFFFFFFFFu);
}

TEST(DrawEffects, ShadowsAndBlends)
{
    CPPDrawManager dm;
    // A hard shadow of a grey square halves the colour under it.
    QImage shadow(4, 4, QImage::Format_ARGB32);
    shadow.fill(qRgb(128, 128, 128));
    QImage img = Paint(8, 8, [&](QPainter& p) { dm.PaintShadow(p, 2, 2, 4, 4, shadow, false, 0, 0); });
    EXPECT_EQ(img.pixel(3, 3), qRgb(128, 128, 128));
    EXPECT_EQ(img.pixel(1, 1), 0xFFFFFFFFu);

    // A blur of 4 x 4 works as 5 x 5.
    QImage spot(20, 20, QImage::Format_ARGB32);
    spot.fill(0xFFFFFFFF);
    for (int y = 6; y < 14; ++y)
        for (int x = 6; x < 14; ++x)
            spot.setPixel(x, y, qRgb(0, 0, 0));
    const QImage b4 = Paint(20, 20, [&](QPainter& p) { dm.PaintShadow(p, 0, 0, 20, 20, spot, true, 4, 4); });
    const QImage b5 = Paint(20, 20, [&](QPainter& p) { dm.PaintShadow(p, 0, 0, 20, 20, spot, true, 5, 5); });
    EXPECT_EQ(b4, b5);
    // The blurred shadow is darkest inside and fades toward its edge, symmetrically.
    EXPECT_LT(qRed(b5.pixel(10, 10)), qRed(b5.pixel(5, 10)));
    EXPECT_EQ(b5.pixel(5, 10), b5.pixel(14, 10));
    EXPECT_EQ(b5.pixel(0, 0), 0xFFFFFFFFu);

    QImage src(2, 2, QImage::Format_RGB32);
    src.fill(qRgb(0, 0, 0));
    img = Paint(2, 2, [&](QPainter& p) { dm.BlendCopy(p, 0, 0, 2, 2, src, 25); });
    EXPECT_EQ(img.pixel(0, 0), qRgb(191, 191, 191));
    img = Paint(2, 2, [&](QPainter& p) { dm.BlendCopy(p, 0, 0, 2, 2, src, 100); });
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));

    EXPECT_EQ(CPPDrawManager::ComplementColour(0x102030), 0xEFDFCFu);
    EXPECT_EQ(CPPDrawManager::ScaleColourDown(MakeRgb(200, 100, 10), 0.5), MakeRgb(100, 50, 5));
    EXPECT_EQ(CPPDrawManager::ScaleColourDown(MakeRgb(200, 100, 10), 1.5), MakeRgb(200, 100, 10));
    EXPECT_EQ(CPPDrawManager::ScaleColourUp(MakeRgb(200, 100, 10), 0.5), MakeRgb(255, 150, 15));
    EXPECT_EQ(CPPDrawManager::MixPixels(0xFF0000FFu, 0x00FF0000u, 0.5, 0.5), 0x007F007Fu);
}

TEST(DrawEffects, TilesClipAtTheRectangle)
{
    CPPDrawManager dm;
    QImage tile(3, 3, QImage::Format_RGB32);
    tile.fill(qRgb(0, 0, 255));
    tile.setPixel(0, 0, qRgb(255, 0, 0));
    const QImage img = Paint(10, 10, [&](QPainter& p) { dm.TileFromImage(p, 1, 1, 7, 5, tile, 0, 0, 3, 3); });
    EXPECT_EQ(img.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(4, 4), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(7, 4), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(7, 5), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(8, 5), 0xFFFFFFFFu);
    EXPECT_EQ(img.pixel(7, 6), 0xFFFFFFFFu);
}
