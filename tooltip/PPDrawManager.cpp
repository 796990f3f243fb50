#include "tooltip/PPDrawManager.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Textures larger than this are filled plainly: the per-pixel work would not pay.
constexpr qint64 kMaxTexturePixels = 4 * 1024 * 1024;

QImage* TargetImage(QPainter& dc)
{
    QPaintDevice* d = dc.device();
    if (d && d->devType() == QInternal::Image)
        return static_cast<QImage*>(d);
    return nullptr;
}

// The target pixels under (x, y, w, h) in painter coordinates as 0xAARRGGBB; outside the target 0.
QImage ReadArea(QPainter& dc, int x, int y, int w, int h)
{
    QImage* img = TargetImage(dc);
    if (!img || w <= 0 || h <= 0)
        return QImage();
    const QPoint o = dc.worldTransform().map(QPoint(0, 0));
    return img->copy(QRect(x + o.x(), y + o.y(), w, h)).convertToFormat(QImage::Format_ARGB32);
}

void WriteArea(QPainter& dc, int x, int y, const QImage& area)
{
    dc.save();
    dc.setCompositionMode(QPainter::CompositionMode_Source);
    dc.drawImage(x, y, area);
    dc.restore();
}

Qt::PenStyle PenStyleOf(int lineStyle)
{
    switch (lineStyle) {
    case CPPDrawManager::kLineDash: return Qt::DashLine;
    case CPPDrawManager::kLineDot: return Qt::DotLine;
    case CPPDrawManager::kLineDashDot: return Qt::DashDotLine;
    case CPPDrawManager::kLineDashDotDot: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
    }
}

// One pen stroke from (x1, y1) toward (x2, y2); the end point itself is not painted, so joined
// strokes do not paint their corners twice.
void Stroke(QPainter& dc, int x1, int y1, int x2, int y2, COLORREF colour, int lineStyle, int width)
{
    if (width < 1 || (x1 == x2 && y1 == y2))
        return;
    const Qt::PenStyle ps = PenStyleOf(lineStyle);
    const int lo = width / 2;
    if (ps == Qt::SolidLine && (x1 == x2 || y1 == y2)) {
        if (y1 == y2) {
            const int a = x2 > x1 ? x1 : x2 + 1;
            const int b = x2 > x1 ? x2 - 1 : x1;
            dc.fillRect(QRect(a, y1 - lo, b - a + 1, width), ToQColor(colour));
        } else {
            const int a = y2 > y1 ? y1 : y2 + 1;
            const int b = y2 > y1 ? y2 - 1 : y1;
            dc.fillRect(QRect(x1 - lo, a, width, b - a + 1), ToQColor(colour));
        }
        return;
    }
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(ToQColor(colour), width, ps, Qt::FlatCap, Qt::MiterJoin);
    dc.setPen(pen);
    const int dx = x2 - x1, dy = y2 - y1;
    const int len = std::max(std::abs(dx), std::abs(dy));
    const double ex = x2 - double(dx) / len, ey = y2 - double(dy) / len;
    dc.drawLine(QPointF(x1 + 0.5, y1 + 0.5), QPointF(ex + 0.5, ey + 0.5));
    dc.restore();
}

int Channel(quint32 p, int shift) { return int((p >> shift) & 0xFF); }

} // namespace

int CPPDrawManager::NextRandom()
{
    m_random = m_random * 214013u + 2531011u;
    return int((m_random >> 16) & 0x7FFF);
}

void CPPDrawManager::FillTwoColourBands(QPainter& dc, const QRect& rect, COLORREF first, COLORREF second, bool horizontal)
{
    const int size = horizontal ? rect.width() : rect.height();
    const int start = horizontal ? rect.left() : rect.top();
    if (size <= 0 || rect.isEmpty())
        return;
    for (int k = 0; k < 64; ++k) {
        const int r = ((64 - k) * RedOf(first) + k * RedOf(second)) >> 6;
        const int g = ((64 - k) * GreenOf(first) + k * GreenOf(second)) >> 6;
        const int b = ((64 - k) * BlueOf(first) + k * BlueOf(second)) >> 6;
        const int a = start + int((qint64(k) * size) >> 6);
        const int e = start + int((qint64(k) * size + size) >> 6);
        if (e <= a)
            continue;
        const QRect band = horizontal ? QRect(a, rect.top(), e - a, rect.height()) : QRect(rect.left(), a, rect.width(), e - a);
        dc.fillRect(band, QColor(r, g, b));
    }
}

void CPPDrawManager::FillBackground(QPainter& dc, int effect, const QRect& rect, COLORREF begin, COLORREF middle,
                                    COLORREF end, int granularity, int tintPercent)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    const QRect r = rect;
    switch (effect) {
    case kEffectHGradient:
        FillTwoColourBands(dc, r, begin, end, true);
        return;
    case kEffectVGradient:
        FillTwoColourBands(dc, r, begin, end, false);
        return;
    case kEffectHCGradient:
    case kEffect3HGradient: {
        const int mid = r.left() + r.width() / 2;
        const QRect a(r.left(), r.top(), mid - r.left(), r.height());
        const QRect b(mid, r.top(), r.left() + r.width() - mid, r.height());
        if (effect == kEffectHCGradient) {
            FillTwoColourBands(dc, a, begin, end, true);
            FillTwoColourBands(dc, b, end, begin, true);
        } else {
            FillTwoColourBands(dc, a, begin, middle, true);
            FillTwoColourBands(dc, b, middle, end, true);
        }
        return;
    }
    case kEffectVCGradient:
    case kEffect3VGradient: {
        const int mid = r.top() + r.height() / 2;
        const QRect a(r.left(), r.top(), r.width(), mid - r.top());
        const QRect b(r.left(), mid, r.width(), r.top() + r.height() - mid);
        if (effect == kEffectVCGradient) {
            FillTwoColourBands(dc, a, begin, end, false);
            FillTwoColourBands(dc, b, end, begin, false);
        } else {
            FillTwoColourBands(dc, a, begin, middle, false);
            FillTwoColourBands(dc, b, middle, end, false);
        }
        return;
    }
    default:
        break;
    }
    if (effect >= kEffectNoise && effect <= kEffectMetal && qint64(r.width()) * r.height() <= kMaxTexturePixels) {
        BuildTexture(effect, r.width(), r.height(), begin, middle, end, granularity, tintPercent);
        m_effectDib.Render(dc, r.left(), r.top());
        return;
    }
    dc.fillRect(r, ToQColor(begin));
}

void CPPDrawManager::BuildTexture(int effect, int W, int H, COLORREF begin, COLORREF middle, COLORREF end, int granularity,
                                  int tintPercent)
{
    if (!m_effectDib.Allocate(W, H))
        return;
    for (int i = 0; i < 128; ++i)
        m_effectDib.SetPaletteEntry(i, MakeRgb((RedOf(end) * (128 - i) + RedOf(middle) * i) / 128,
                                               (GreenOf(end) * (128 - i) + GreenOf(middle) * i) / 128,
                                               (BlueOf(end) * (128 - i) + BlueOf(middle) * i) / 128));
    for (int k = 0; k < 128; ++k)
        m_effectDib.SetPaletteEntry(128 + k, MakeRgb((RedOf(middle) * (127 - k) + RedOf(begin) * (k + 1)) / 128,
                                                     (GreenOf(middle) * (127 - k) + GreenOf(begin) * (k + 1)) / 128,
                                                     (BlueOf(middle) * (127 - k) + BlueOf(begin) * (k + 1)) / 128));
    m_effectDib.SetPaletteEntry(255, begin);
    m_effectDib.TintPalette(begin, std::min(tintPercent & 0xFF, 100));

    const int h = granularity & 0xFF;
    const int L = std::max(1, 32767 / std::max(2 * h, 1));
    const int R = 255 - 2 * h;
    auto n = [&] { return NextRandom() / L; };
    auto put = [&](int r, int j, int v) { m_effectDib.RowFromBottom(r)[j] = uchar(v & 0xFF); };
    auto cube = [](int s) { return s * s * s / 16384; };

    switch (effect) {
    case kEffectNoise:
        for (int r = 0; r < H; ++r)
            for (int j = 0; j < W; ++j)
                put(r, j, 128 + n() - h);
        break;
    case kEffectDiagShade:
        for (int r = 0; r < H; ++r)
            for (int j = 0; j < W; ++j)
                put(r, j, r * (R / 2) / H + (W - j) * (R / 2) / W + n());
        break;
    case kEffectHShade:
        for (int r = 0; r < H; ++r)
            for (int j = 0; j < W; ++j)
                put(r, j, r * R / H + n());
        break;
    case kEffectVShade:
        for (int r = 0; r < H; ++r)
            for (int j = 0; j < W; ++j)
                put(r, j, (W - j) * R / W + n());
        break;
    case kEffectHBump:
    case kEffectVBump:
        for (int r = 0; r < H; ++r)
            for (int j = 0; j < W; ++j) {
                const int s = effect == kEffectHBump ? 255 * r / H - 127 : 255 * (W - j) / W - 127;
                put(r, j, cube(s) * (128 - h) / 128 + 128 + n() - h);
            }
        break;
    case kEffectSoftBump:
        for (int r = 0; r < H; ++r)
            for (int j = 0; j < W; ++j) {
                const int s = 255 * r / H - 127;
                const int u = 255 * (W - j) / W - 127;
                int v = (cube(s) + cube(u)) * (128 - h) / 128 + 128;
                v = std::clamp(v, h, std::max(h, 255 - h));
                put(r, j, v + n() - h);
            }
        break;
    case kEffectHardBump: {
        for (int r = 0; r < H; ++r)
            for (int j = 0; j < W; ++j) {
                const int s = 255 * r / H - 127;
                put(r, j, cube(s) * (64 - h) * 2 / 128 + 128 + n() - h);
            }
        const int b = std::min(W / 6, 16);
        const qint64 q = qint64(H) * H / 4;
        // A picture too small for a bevel (b or q of 0) keeps the plain bump.
        if (b > 0 && q > 0) {
            for (int r = 0; r < H; ++r) {
                const qint64 t = r - H / 2;
                const qint64 v = (t * b) * t / q;
                uchar* row = m_effectDib.RowFromBottom(r);
                for (int j = 0; j < W; ++j) {
                    int value = row[j];
                    if (j - W / 2 > v + W / 2 - b)
                        value = h + 128 * (W - j) / b;
                    else if (v + j - b < 0)
                        value = (255 - h) - 128 * j / b;
                    row[j] = uchar((value + n() - h) & 0xFF);
                }
            }
        }
        break;
    }
    case kEffectMetal: {
        const int dw = std::max(1, 32767 / W), dh = std::max(1, 32767 / H);
        const int dm = std::max(1, 32767 / std::min(W, H));
        for (int k = 0; k < 200; ++k) {
            const int x0 = NextRandom() / dw;
            const int y0 = NextRandom() / dh;
            const int length = (NextRandom() / dm) / 2;
            const int value = NextRandom() / 819;
            for (int i = 0; i < length; ++i) {
                // Rows counted from the top here.
                const int ax = x0 - i, ay = y0 + i;
                if (ax > 0 && ax < W && ay >= 0 && ay < H)
                    put(H - 1 - ay, ax, value);
                const int bx = W - x0 + i, by = y0 - i;
                if (x0 + i < W && by > 0 && bx >= 0 && bx < W && by < H)
                    put(H - 1 - by, bx, value);
            }
        }
        const int s = (R - 40) / 2;
        for (int r = 0; r < H; ++r) {
            uchar* row = m_effectDib.RowFromBottom(r);
            for (int j = 0; j < W; ++j)
                row[j] = uchar((row[j] + r * s / H + (W - j) * s / W + n()) & 0xFF);
        }
        break;
    }
    default:
        break;
    }
}

void CPPDrawManager::PaintFrame(QPainter& dc, int left, int top, int right, int bottom, COLORREF topLeft,
                                COLORREF bottomRight, int lineStyle, int width)
{
    if (width < 1 || right < left || bottom < top)
        return;
    // The outline lies inside (left, top) .. (right, bottom) whatever its width: the left and
    // top sides in the first colour, the right and bottom sides (and the top-right corner) in
    // the second. A double frame repeats it 2 x width further inside.
    const int passes = lineStyle == kLineDouble ? 2 : 1;
    const bool solid = PenStyleOf(lineStyle) == Qt::SolidLine;
    for (int p = 0; p < passes; ++p) {
        const int d = p * 2 * width;
        const int l = left + d, t = top + d, r = right - d, b = bottom - d;
        if (r < l || b < t)
            break;
        const int w = std::min(width, std::min(r - l + 1, b - t + 1));
        if (solid) {
            dc.fillRect(QRect(l, t, w, b - t + 1), ToQColor(topLeft));
            dc.fillRect(QRect(l, t, std::max(0, r - l), w), ToQColor(topLeft));
            dc.fillRect(QRect(r - w + 1, t, w, b - t + 1), ToQColor(bottomRight));
            dc.fillRect(QRect(l + 1, b - w + 1, r - l, w), ToQColor(bottomRight));
            continue;
        }
        const int half = w / 2;
        Stroke(dc, l + half, b - half, l + half, t + half, topLeft, lineStyle, w);
        Stroke(dc, l + half, t + half, r - half, t + half, topLeft, lineStyle, w);
        Stroke(dc, r - half, t + half, r - half, b - half, bottomRight, lineStyle, w);
        Stroke(dc, r - half, b - half, l + half, b - half, bottomRight, lineStyle, w);
    }
}

void CPPDrawManager::PaintLine(QPainter& dc, int x1, int y1, int x2, int y2, COLORREF colour, int lineStyle, int width)
{
    if (width < 1)
        return;
    Stroke(dc, x1, y1, x2, y2, colour, lineStyle, width);
    if (lineStyle == kLineDouble) {
        const int dy = x1 != x2 ? 2 * width : 0;
        const int dx = y1 != y2 ? 2 * width : 0;
        Stroke(dc, x1 + dx, y1 + dy, x2 + dx, y2 + dy, colour, lineStyle, width);
    }
}

void CPPDrawManager::TileFromImage(QPainter& dc, int x, int y, int width, int height, const QImage& source, int sourceX,
                                   int sourceY, int tileWidth, int tileHeight)
{
    if (tileWidth <= 0 || tileHeight <= 0 || width <= 0 || height <= 0 || source.isNull())
        return;
    for (int ty = y; ty < y + height; ty += tileHeight)
        for (int tx = x; tx < x + width; tx += tileWidth) {
            const int w = std::min(tileWidth, x + width - tx);
            const int h = std::min(tileHeight, y + height - ty);
            dc.drawImage(QPoint(tx, ty), source, QRect(sourceX, sourceY, w, h));
        }
}

COLORREF CPPDrawManager::ComplementColour(COLORREF c)
{
    return MakeRgb(255 - RedOf(c), 255 - GreenOf(c), 255 - BlueOf(c));
}

COLORREF CPPDrawManager::ScaleColourDown(COLORREF c, double factor)
{
    if (factor >= 1.0)
        return c;
    return MakeRgb(int(RedOf(c) * factor), int(GreenOf(c) * factor), int(BlueOf(c) * factor));
}

COLORREF CPPDrawManager::ScaleColourUp(COLORREF c, double factor)
{
    if (factor > 1.0)
        return c;
    return MakeRgb(std::min(255, int(RedOf(c) * (1 + factor))), std::min(255, int(GreenOf(c) * (1 + factor))),
                   std::min(255, int(BlueOf(c) * (1 + factor))));
}

quint32 CPPDrawManager::MixPixels(quint32 a, quint32 b, double wa, double wb)
{
    quint32 out = 0;
    for (int shift : {0, 8, 16}) {
        const int v = std::clamp(int(wa * Channel(a, shift) + wb * Channel(b, shift)), 0, 255);
        out |= quint32(v) << shift;
    }
    return out;
}

QImage CPPDrawManager::StyleCore(const QImage& bitmap, int width, int height, int style, bool useTransparent,
                                 COLORREF transparent, COLORREF colour, bool alphaIsMask)
{
    if (bitmap.isNull() || width <= 0 || height <= 0)
        return QImage();
    QImage src = bitmap.size() == QSize(width, height) ? bitmap : bitmap.scaled(width, height);
    const bool sourceAlpha = src.hasAlphaChannel();
    QImage out = src.convertToFormat(QImage::Format_ARGB32);
    if (out.isNull())
        return QImage();
    const quint32 transPixel = PixelOf(transparent) & 0x00FFFFFFu;
    const quint32 one = PixelOf(colour) & 0x00FFFFFFu;
    for (int yy = 0; yy < height; ++yy) {
        auto* line = reinterpret_cast<quint32*>(out.scanLine(yy));
        for (int xx = 0; xx < width; ++xx) {
            quint32 c = line[xx];
            if (!sourceAlpha)
                c &= 0x00FFFFFFu; // an opaque picture has no alpha bytes of its own
            const quint32 alpha = c & 0xFF000000u;
            if (alpha && !alphaIsMask)
                m_hasAlpha = true;
            quint32 v;
            if ((useTransparent && c == transPixel) || (alphaIsMask && alpha == 0)) {
                v = 0;
            } else {
                v = c & 0x00FFFFFFu;
                int r = Channel(v, 16), g = Channel(v, 8), b = Channel(v, 0);
                if (style & kStyleGrey) {
                    const int l = int(0.299 * r + 0.587 * g + 0.114 * b);
                    r = g = b = l;
                }
                if (style & kStyleDarker) {
                    r = int(r * 0.75);
                    g = int(g * 0.75);
                    b = int(b * 0.75);
                }
                if (style & kStyleLighter) {
                    r = std::min(255, int(r * 1.25));
                    g = std::min(255, int(g * 1.25));
                    b = std::min(255, int(b * 1.25));
                }
                v = (quint32(r) << 16) | (quint32(g) << 8) | quint32(b);
                if (style & kStyleOneColour)
                    v = one;
            }
            if (style & kStyleInvert)
                v = ~v & 0x00FFFFFFu;
            line[xx] = v | alpha;
        }
    }
    return out;
}

QImage CPPDrawManager::ApplyImageStyle(const QImage& bitmap, int width, int height, int style, bool useTransparent,
                                       COLORREF transparent, COLORREF colour)
{
    return StyleCore(bitmap, width, height, style, useTransparent, transparent, colour, false);
}

void CPPDrawManager::PaintStyled(QPainter& dc, int x, int y, int width, int height, const QImage& copy, bool useTransparent,
                                 COLORREF transparent, int style, bool withShadow, int shadowDx, int shadowDy,
                                 int blurWidth, int blurHeight, COLORREF colour, bool alphaIsMask)
{
    const QImage mask = StyleCore(copy, width, height, kStyleInvert | kStyleOneColour, useTransparent, transparent,
                                  MakeRgb(255, 255, 255), alphaIsMask);
    const QImage picture = StyleCore(copy, width, height, style, useTransparent, transparent, colour, alphaIsMask);
    if (mask.isNull() || picture.isNull())
        return;
    if (alphaIsMask)
        m_hasAlpha = copy.hasAlphaChannel();
    int px = x, py = y;
    if (withShadow) {
        if (style & (kStyleShadow | kStyleBlurShadow)) {
            const QImage shadow = StyleCore(copy, width, height, kStyleInvert | kStyleOneColour, useTransparent,
                                            transparent, ComplementColour(colour), alphaIsMask);
            PaintShadow(dc, x + shadowDx, y + shadowDy, width, height, shadow, (style & kStyleBlurShadow) != 0, blurWidth,
                        blurHeight);
        } else {
            px = x + shadowDx;
            py = y + shadowDy;
        }
    }
    if (m_hasAlpha) {
        BlendCopyByAlpha(dc, px, py, width, height, picture);
        return;
    }
    QImage target = ReadArea(dc, px, py, width, height);
    if (target.isNull())
        return;
    for (int yy = 0; yy < height; ++yy) {
        auto* t = reinterpret_cast<quint32*>(target.scanLine(yy));
        const auto* m = reinterpret_cast<const quint32*>(mask.constScanLine(yy));
        const auto* p = reinterpret_cast<const quint32*>(picture.constScanLine(yy));
        for (int xx = 0; xx < width; ++xx)
            t[xx] = 0xFF000000u | ((t[xx] & m[xx]) | p[xx]);
    }
    WriteArea(dc, px, py, target);
}

bool CPPDrawManager::PaintBitmap(QPainter& dc, int x, int y, int width, int height, const QImage& bitmap,
                                 bool useTransparent, COLORREF transparent, int style, bool withShadow, int shadowDx,
                                 int shadowDy, int blurWidth, int blurHeight, COLORREF colour)
{
    m_hasAlpha = false;
    if (bitmap.isNull())
        return false;
    if (width <= 0 || height <= 0)
        return true;
    const QImage copy = bitmap.size() == QSize(width, height) ? bitmap : bitmap.scaled(width, height);
    PaintStyled(dc, x, y, width, height, copy, useTransparent, transparent, style, withShadow, shadowDx, shadowDy,
                blurWidth, blurHeight, colour, false);
    return true;
}

void CPPDrawManager::PaintIcon(QPainter& dc, int x, int y, int width, int height, const QImage& icon, int style,
                               bool withShadow, int shadowDx, int shadowDy, int blurWidth, int blurHeight, COLORREF colour)
{
    m_hasAlpha = false;
    if (icon.isNull() || width <= 0 || height <= 0)
        return;
    const QImage copy = icon.size() == QSize(width, height) ? icon : ResizeIcon(icon, width, height);
    PaintStyled(dc, x, y, width, height, copy, false, 0, style, withShadow, shadowDx, shadowDy, blurWidth, blurHeight,
                colour, true);
}

void CPPDrawManager::PaintStripCell(QPainter& dc, int x, int y, int width, int height, const QImage& strip, int index,
                                    int cellWidth, int cellHeight, bool useTransparent, COLORREF transparent, int style,
                                    bool withShadow, int shadowDx, int shadowDy, int blurWidth, int blurHeight,
                                    COLORREF colour)
{
    if (strip.isNull() || cellWidth <= 0 || cellHeight <= 0 || index < 0)
        return;
    const int columns = strip.width() / cellWidth;
    const int rows = strip.height() / cellHeight;
    if (index >= columns * rows)
        return;
    const QImage cell = strip.copy((index % columns) * cellWidth, (index / columns) * cellHeight, cellWidth, cellHeight);
    PaintBitmap(dc, x, y, width, height, cell, useTransparent, transparent, style, withShadow, shadowDx, shadowDy,
                blurWidth, blurHeight, colour);
}

void CPPDrawManager::BlendCopy(QPainter& dc, int x, int y, int width, int height, const QImage& source, int percent)
{
    if (width <= 0 || height <= 0 || source.isNull())
        return;
    const QImage src = source.copy(0, 0, width, height).convertToFormat(QImage::Format_ARGB32);
    if (percent >= 100) {
        WriteArea(dc, x, y, src);
        return;
    }
    QImage target = ReadArea(dc, x, y, width, height);
    if (target.isNull())
        return;
    const double wa = std::max(0, percent) / 100.0;
    for (int yy = 0; yy < height; ++yy) {
        auto* t = reinterpret_cast<quint32*>(target.scanLine(yy));
        const auto* s = reinterpret_cast<const quint32*>(src.constScanLine(yy));
        for (int xx = 0; xx < width; ++xx)
            t[xx] = 0xFF000000u | MixPixels(s[xx], t[xx], wa, 1.0 - wa);
    }
    WriteArea(dc, x, y, target);
}

void CPPDrawManager::BlendCopyByAlpha(QPainter& dc, int x, int y, int width, int height, const QImage& source)
{
    if (width <= 0 || height <= 0 || source.isNull())
        return;
    const QImage src = source.copy(0, 0, width, height).convertToFormat(QImage::Format_ARGB32);
    QImage target = ReadArea(dc, x, y, width, height);
    if (target.isNull())
        return;
    for (int yy = 0; yy < height; ++yy) {
        auto* t = reinterpret_cast<quint32*>(target.scanLine(yy));
        const auto* s = reinterpret_cast<const quint32*>(src.constScanLine(yy));
        for (int xx = 0; xx < width; ++xx) {
            const double wa = Channel(s[xx], 24) / 255.0;
            t[xx] = 0xFF000000u | MixPixels(s[xx], t[xx], wa, 1.0 - wa);
        }
    }
    WriteArea(dc, x, y, target);
}

void CPPDrawManager::PaintShadow(QPainter& dc, int x, int y, int width, int height, const QImage& shadow, bool blurred,
                                 int blurWidth, int blurHeight)
{
    if (width <= 0 || height <= 0 || shadow.isNull())
        return;
    QImage canvas(width, height, QImage::Format_ARGB32);
    if (canvas.isNull())
        return;
    canvas.fill(0xFFFFFFFFu);
    int bw = std::clamp(blurWidth, 1, 255), bh = std::clamp(blurHeight, 1, 255);
    {
        QPainter p(&canvas);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        if (blurred) {
            if (bw % 2 == 0)
                ++bw;
            if (bh % 2 == 0)
                ++bh;
            if (width - bw > 0 && height - bh > 0)
                p.drawImage(QRect(bw / 2, bh / 2, width - bw, height - bh), shadow);
        } else {
            p.drawImage(0, 0, shadow);
        }
    }
    // Darkness factor per pixel: the blue byte over 255, averaged over the blur window.
    std::vector<double> factor(size_t(width) * size_t(height));
    if (!blurred) {
        for (int yy = 0; yy < height; ++yy) {
            const auto* s = reinterpret_cast<const quint32*>(canvas.constScanLine(yy));
            for (int xx = 0; xx < width; ++xx)
                factor[size_t(yy) * width + xx] = Channel(s[xx], 0) / 255.0;
        }
    } else {
        const int pw = width + bw - 1, ph = height + bh - 1;
        const int ox = (bw - 1) / 2, oy = (bh - 1) / 2;
        auto padded = [&](int px, int py) -> int {
            const int sx = px - ox, sy = py - oy;
            if (sx < 0 || sy < 0 || sx >= width || sy >= height)
                return 255;
            return Channel(reinterpret_cast<const quint32*>(canvas.constScanLine(sy))[sx], 0);
        };
        // Running sums along rows, then along columns.
        std::vector<qint64> rowSums(size_t(width) * size_t(ph));
        for (int py = 0; py < ph; ++py) {
            qint64 sum = 0;
            for (int px = 0; px < bw; ++px)
                sum += padded(px, py);
            for (int xx = 0; xx < width; ++xx) {
                rowSums[size_t(py) * width + xx] = sum;
                if (xx + bw < pw)
                    sum += padded(xx + bw, py) - padded(xx, py);
            }
        }
        const double denom = double(bw) * bh * 255.0;
        for (int xx = 0; xx < width; ++xx) {
            qint64 sum = 0;
            for (int py = 0; py < bh; ++py)
                sum += rowSums[size_t(py) * width + xx];
            for (int yy = 0; yy < height; ++yy) {
                factor[size_t(yy) * width + xx] = sum / denom;
                if (yy + bh < ph)
                    sum += rowSums[size_t(yy + bh) * width + xx] - rowSums[size_t(yy) * width + xx];
            }
        }
    }
    QImage target = ReadArea(dc, x, y, width, height);
    if (target.isNull())
        return;
    for (int yy = 0; yy < height; ++yy) {
        auto* t = reinterpret_cast<quint32*>(target.scanLine(yy));
        for (int xx = 0; xx < width; ++xx) {
            const COLORREF c = ScaleColourDown(ColourOfPixel(t[xx]), factor[size_t(yy) * width + xx]);
            t[xx] = (t[xx] & 0xFF000000u) | (PixelOf(c) & 0x00FFFFFFu);
        }
    }
    WriteArea(dc, x, y, target);
}

QImage CPPDrawManager::ResizeIcon(const QImage& icon, int width, int height)
{
    if (icon.isNull() || width <= 0 || height <= 0)
        return QImage();
    return icon.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
