// Small shared pieces of the rich tooltip library: colour values in the 0x00BBGGRR layout that
// markup and callers use, integer helpers with the rounding the layout arithmetic relies on.
#pragma once

#include <QColor>
#include <QtGlobal>
#include <cstdint>

using COLORREF = quint32;

constexpr COLORREF MakeRgb(int r, int g, int b)
{
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
constexpr int RedOf(COLORREF c) { return int(c & 0xFF); }
constexpr int GreenOf(COLORREF c) { return int((c >> 8) & 0xFF); }
constexpr int BlueOf(COLORREF c) { return int((c >> 16) & 0xFF); }

inline QColor ToQColor(COLORREF c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }
inline COLORREF FromQColor(const QColor& c) { return MakeRgb(c.red(), c.green(), c.blue()); }
// A 32-bit pixel (0xAARRGGBB) with the colour's channels and alpha 0xFF.
inline quint32 PixelOf(COLORREF c) { return 0xFF000000u | (quint32(RedOf(c)) << 16) | (quint32(GreenOf(c)) << 8) | quint32(BlueOf(c)); }
inline COLORREF ColourOfPixel(quint32 p) { return MakeRgb(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)); }

// a * b / c rounded half away from zero with a 64-bit intermediate; -1 when c is 0.
inline int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const int64_t p = int64_t(a) * int64_t(b);
    const bool neg = (p < 0) != (c < 0);
    const int64_t ap = p < 0 ? -p : p;
    const int64_t ac = c < 0 ? -int64_t(c) : int64_t(c);
    const int64_t q = (ap + ac / 2) / ac;
    const int64_t r = neg ? -q : q;
    if (r > INT32_MAX || r < INT32_MIN)
        return -1;
    return int(r);
}

// Lengths, counts and spans read from markup stay inside these limits so that no arithmetic
// overflows and no allocation or loop grows without bound.
inline constexpr int kMaxMarkupLength = 1000000;
inline constexpr int kMaxMarkupCount = 256;
inline constexpr int kMaxImageSide = 4096;
inline constexpr int kMaxTableSpan = 64;
inline constexpr int kMaxTableCells = 1 << 18;

// Layout positions and sizes saturate here, so that no amount of markup overflows them.
inline constexpr int kMaxLayoutExtent = 16000000;
// Tables nested deeper than this are laid out as plain text: the layout recurses per level.
inline constexpr int kMaxTableDepth = 32;

inline int ClampInt(int64_t v, int lo, int hi) { return int(v < lo ? lo : (v > hi ? hi : v)); }
// a + b, saturated to the layout limits.
inline int AddExtent(int a, int64_t b) { return ClampInt(int64_t(a) + b, -kMaxLayoutExtent, kMaxLayoutExtent); }
