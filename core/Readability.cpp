#include "core/Readability.h"

#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {
double Linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c)
{
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}
} // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& wanted, const QColor& background, double minimum)
{
    if (ContrastRatio(wanted, background) >= minimum)
        return wanted;
    // Towards the end of the scale that is further from the background.
    const bool lighten = ContrastRatio(Qt::white, background) >= ContrastRatio(Qt::black, background);
    const QColor hsl = wanted.toHsl();
    for (int step = 1; step <= 50; ++step) {
        const double l = std::clamp(hsl.lightnessF() + (lighten ? step : -step) * 0.02, 0.0, 1.0);
        const QColor c = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), static_cast<float>(l)).toRgb();
        if (ContrastRatio(c, background) >= minimum)
            return c;
    }
    return lighten ? QColor(Qt::white) : QColor(Qt::black);
}

void SetReadableBackground(QWidget* widget, const QColor& background)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, ReadableOn(p.color(QPalette::WindowText), background));
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}
