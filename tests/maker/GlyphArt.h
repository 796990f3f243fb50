// Pictures drawn as text for the recognition tests: '#' is a white dot, anything else black.
#pragma once

#include <QImage>
#include <QStringList>
#include <algorithm>

namespace glyphart {

inline QImage Art(const QStringList& rows, QRgb on = 0xFFFFFFFFu, QRgb off = 0xFF000000u)
{
    int w = 0;
    for (const QString& r : rows)
        w = std::max(w, int(r.size()));
    QImage image(w, int(rows.size()), QImage::Format_RGB32);
    image.fill(off);
    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == u'#')
                image.setPixel(x, y, on);
    return image;
}

// Draws a picture into another at a point, dots only.
inline void Stamp(QImage& target, const QImage& glyph, int x0, int y0, QRgb on = 0xFFFFFFFFu)
{
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x)
            if ((glyph.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF && target.rect().contains(x0 + x, y0 + y))
                target.setPixel(x0 + x, y0 + y, on);
}

} // namespace glyphart
