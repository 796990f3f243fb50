// A rectangle kept as its four edges (left, top, right, bottom; right and bottom exclusive), which
// may stand inverted while the user drags one edge past the other. The range selector and the
// screen cutter keep their selections this way.
#pragma once

#include <QPoint>
#include <QRect>
#include <algorithm>
#include <cstdlib>

struct EdgeRect {
    int left = 0, top = 0, right = 0, bottom = 0;

    static EdgeRect FromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // Left and top the smaller edges, the size unsigned.
    EdgeRect Normalized() const
    {
        const int l = std::min(left, right), t = std::min(top, bottom);
        return {l, t, l + std::abs(Width()), t + std::abs(Height())};
    }
    // Inside when left <= x < right and top <= y < bottom (never for an inverted rectangle).
    bool Contains(const QPoint& p) const { return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    void Offset(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // The normalised rectangle as a QRect (x, y, width, height).
    QRect ToQRect() const
    {
        const EdgeRect n = Normalized();
        return {n.left, n.top, n.Width(), n.Height()};
    }
    bool operator==(const EdgeRect&) const = default;
};
