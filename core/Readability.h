// Text colours that stay readable on their background: the contrast ratio of two colours and
// the nearest colour of the same hue that reaches a given ratio (4.5:1 for normal text).
#pragma once

#include <QColor>

class QWidget;

constexpr double kReadableContrast = 4.5;

// The contrast ratio of two colours, 1 (none) to 21 (black on white), from their relative luminance.
double ContrastRatio(const QColor& a, const QColor& b);

// `wanted` when it reaches `minimum` on `background`; otherwise the same hue made lighter on a
// dark background or darker on a light one until it does (black or white at the end).
QColor ReadableOn(const QColor& wanted, const QColor& background, double minimum = kReadableContrast);

// Gives `widget` a background colour of its own and makes the skin's text colour readable on it;
// the labels and check boxes in it, which draw their text on that background, inherit both.
void SetReadableBackground(QWidget* widget, const QColor& background);
