// Drawing toolbox of the rich tooltips: background effects (gradients and palette textures),
// 3-D frames and styled lines, tiling, and pictures with colour styles, a transparent colour,
// per-pixel alpha and a soft drop shadow.
//
// Every drawing operation paints through a QPainter. Operations that work on the pixels under
// them (blends, shadows, masked pictures) need the painter to be open on a QImage; on another
// device they draw nothing. Only a translation may be set on the painter.
#pragma once

#include "tooltip/CeXDib.h"
#include "tooltip/TooltipTypes.h"

#include <QImage>
#include <QRect>
#include <QSize>

class QPainter;

class CPPDrawManager {
public:
    enum Effect {
        kEffectSolid = 0,
        kEffectHGradient = 1,
        kEffectVGradient = 2,
        kEffectHCGradient = 3,
        kEffectVCGradient = 4,
        kEffect3HGradient = 5,
        kEffect3VGradient = 6,
        kEffectNoise = 7,
        kEffectDiagShade = 8,
        kEffectHShade = 9,
        kEffectVShade = 10,
        kEffectHBump = 11,
        kEffectVBump = 12,
        kEffectSoftBump = 13,
        kEffectHardBump = 14,
        kEffectMetal = 15,
        kEffectTransparent = -1,
    };
    enum ImageStyle {
        kStyleGrey = 0x0001,
        kStyleDarker = 0x0002,
        kStyleLighter = 0x0004,
        kStyleOneColour = 0x0008,
        kStyleShadow = 0x0100,
        kStyleBlurShadow = 0x0200,
        kStyleInvert = 0x8000,
    };
    enum LineStyle { kLineSolid = 1, kLineDash = 2, kLineDot = 3, kLineDashDot = 4, kLineDashDotDot = 5, kLineDouble = 6 };

    CPPDrawManager() = default;
    virtual ~CPPDrawManager() = default;

    void FillBackground(QPainter& dc, int effect, const QRect& rect, COLORREF begin, COLORREF middle, COLORREF end,
                        int granularity, int tintPercent);
    void FillTwoColourBands(QPainter& dc, const QRect& rect, COLORREF first, COLORREF second, bool horizontal);
    // Outline from (left, top) to (right, bottom), both corners on the outline.
    void PaintFrame(QPainter& dc, int left, int top, int right, int bottom, COLORREF topLeft, COLORREF bottomRight,
                    int lineStyle, int width);
    void PaintLine(QPainter& dc, int x1, int y1, int x2, int y2, COLORREF colour, int lineStyle, int width);
    void TileFromImage(QPainter& dc, int x, int y, int width, int height, const QImage& source, int sourceX, int sourceY,
                       int tileWidth, int tileHeight);

    bool PaintBitmap(QPainter& dc, int x, int y, int width, int height, const QImage& bitmap, bool useTransparent,
                     COLORREF transparent, int style, bool withShadow, int shadowDx, int shadowDy, int blurWidth,
                     int blurHeight, COLORREF colour);
    // An icon is a picture whose alpha channel is its mask.
    void PaintIcon(QPainter& dc, int x, int y, int width, int height, const QImage& icon, int style, bool withShadow,
                   int shadowDx, int shadowDy, int blurWidth, int blurHeight, COLORREF colour);
    void PaintStripCell(QPainter& dc, int x, int y, int width, int height, const QImage& strip, int index, int cellWidth,
                        int cellHeight, bool useTransparent, COLORREF transparent, int style, bool withShadow, int shadowDx,
                        int shadowDy, int blurWidth, int blurHeight, COLORREF colour);

    void BlendCopy(QPainter& dc, int x, int y, int width, int height, const QImage& source, int percent);
    void BlendCopyByAlpha(QPainter& dc, int x, int y, int width, int height, const QImage& source);
    void PaintShadow(QPainter& dc, int x, int y, int width, int height, const QImage& shadow, bool blurred, int blurWidth,
                     int blurHeight);

    // Styled 32-bit copy (0xAARRGGBB, alpha bytes as in the source; a source without an alpha
    // channel reads as alpha 0). Null when the picture cannot be made.
    QImage ApplyImageStyle(const QImage& bitmap, int width, int height, int style, bool useTransparent,
                           COLORREF transparent, COLORREF colour);
    bool HasAlpha() const { return m_hasAlpha; }

    static QSize MeasureBitmap(const QImage& bitmap) { return bitmap.size(); }
    static QSize MeasureIcon(const QImage& icon) { return icon.size(); }
    static QImage ResizeIcon(const QImage& icon, int width, int height);

    static COLORREF ComplementColour(COLORREF c);
    static COLORREF ScaleColourDown(COLORREF c, double factor);
    static COLORREF ScaleColourUp(COLORREF c, double factor);
    // Per channel (wa * a + wb * b) truncated; alpha byte 0. Pixels are 0xAARRGGBB.
    static quint32 MixPixels(quint32 a, quint32 b, double weightA, double weightB);

    // The texture noise comes from a generator with the range 0..32767; seeding it makes
    // textures reproducible.
    void SeedRandom(quint32 seed) { m_random = seed; }
    int NextRandom();

    // The palette texture of the last textured fill.
    const CCeXDib& EffectDib() const { return m_effectDib; }

private:
    void BuildTexture(int effect, int width, int height, COLORREF begin, COLORREF middle, COLORREF end, int granularity,
                      int tintPercent);
    void PaintStyled(QPainter& dc, int x, int y, int width, int height, const QImage& copy, bool useTransparent,
                     COLORREF transparent, int style, bool withShadow, int shadowDx, int shadowDy, int blurWidth,
                     int blurHeight, COLORREF colour, bool alphaIsMask);
    QImage StyleCore(const QImage& bitmap, int width, int height, int style, bool useTransparent, COLORREF transparent,
                     COLORREF colour, bool alphaIsMask);

    CCeXDib m_effectDib;
    bool m_hasAlpha = false;
    quint32 m_random = 1;
};
