// An 8-bit palette picture: the canvas of the background textures. Rows are addressed from the
// bottom (row 0 is the lowest line), as the texture formulas count them.
#pragma once

#include "tooltip/TooltipTypes.h"

#include <QImage>

class QPainter;

class CCeXDib {
public:
    virtual ~CCeXDib() = default;

    // Releases the old picture and makes a width x height one with a 256-entry palette.
    // False when the size is empty or the picture cannot be allocated.
    bool Allocate(int width, int height);
    void Release();

    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    bool IsValid() const { return !m_image.isNull(); }

    void SetPaletteEntry(int index, COLORREF colour);
    COLORREF PaletteEntry(int index) const;
    // Moves every palette entry toward the colour by percent (above 100 counts as 100).
    void TintPalette(COLORREF colour, int percent);

    // Pixel value (a palette index) at column x of row r counted from the bottom.
    uchar* RowFromBottom(int r) { return m_image.scanLine(m_image.height() - 1 - r); }
    uchar PixelAt(int x, int rFromBottom) const { return m_image.constScanLine(m_image.height() - 1 - rFromBottom)[x]; }

    // Copies the picture to (x, y) of the target.
    void Render(QPainter& dc, int x, int y) const;
    const QImage& Image() const { return m_image; }

private:
    QImage m_image;
};
