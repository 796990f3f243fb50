// Fixed rendering conditions for the tooltip tests: a font loaded from its file, 96 dpi and
// white canvases, so that sizes and pixels are the same on every machine.
#pragma once

#include "tooltip/PPHtmlDrawer.h"
#include "tooltip/TooltipTimers.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <map>

namespace tooltiptest {

// Timers that fire only when a test triggers them.
class FakeTimers : public TooltipTimers {
public:
    void Start(int id, int ms) override { running[id] = ms; }
    void Stop(int id) override { running.erase(id); }
    bool IsRunning(int id) const override { return running.count(id) != 0; }
    void Trigger(int id) { Fire(id); }
    int Period(int id) const { return running.count(id) ? running.at(id) : -1; }
    std::map<int, int> running;
};

inline QString TestFontFamily()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("DejaVu Sans") : families.first();
    }();
    return family;
}

// A drawer that draws in the test font at 9 points (12 pixels at 96 dpi).
inline void UseTestFont(CPPHtmlDrawer& d, int points = 9)
{
    const QString family = TestFontFamily();
    d.SetTextFontSource([family, points] { return TooltipTextFont{family, points, false}; });
}

inline QImage WhiteCanvas(int w, int h, QRgb fill = 0xFFFFFFFF)
{
    QImage img(std::max(1, w), std::max(1, h), QImage::Format_ARGB32);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    img.fill(fill);
    return img;
}

// Measures the markup and draws it at (margin, margin) of a white canvas with that margin
// around the measured size.
inline QImage Render(CPPHtmlDrawer& d, const QString& markup, QSize* measured = nullptr, int margin = 0)
{
    const QSize s = d.MeasureMarkup(markup, 96);
    if (measured)
        *measured = s;
    QImage img = WhiteCanvas(s.width() + 2 * margin, s.height() + 2 * margin);
    QPainter p(&img);
    d.DrawMarkup(p, QRect(margin, margin, s.width(), s.height()));
    p.end();
    return img;
}

inline bool IsDark(QRgb c) { return qRed(c) < 128 && qGreen(c) < 128 && qBlue(c) < 128; }
inline bool IsWhite(QRgb c) { return (c & 0xFFFFFF) == 0xFFFFFF; }

// Bounding box of the pixels that are not the background colour.
inline QRect InkBox(const QImage& img, QRgb background = 0xFFFFFFFF, QRect within = QRect())
{
    const QRect area = within.isNull() ? img.rect() : within.intersected(img.rect());
    int l = INT_MAX, t = INT_MAX, r = -1, b = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x);
                b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

inline int CountPixels(const QImage& img, QRgb colour, QRect within = QRect())
{
    const QRect area = within.isNull() ? img.rect() : within.intersected(img.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += (img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    return n;
}

} // namespace tooltiptest
