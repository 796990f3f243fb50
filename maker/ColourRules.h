// Colour rules of the character dictionaries: a colour description such as
// "FF0000-101010|00FF00-000000" names the colours that count as the characters' dots, each with
// the largest difference per channel it allows. Binarising turns every pixel that matches a rule
// white and every other pixel black.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

// Both values as 0xRRGGBB.
struct ColourRule {
    uint32_t colour = 0;
    uint32_t offset = 0;
    bool operator==(const ColourRule&) const = default;
};

// The rules of a description in order. An empty description stands for "000000-000000"; reading
// stops at the first piece without "-", keeping the rules before it.
std::vector<ColourRule> ParseColourDescription(const QString& description);

// Does the pixel lie within the offset of a rule's colour in all three channels (bounds included)?
bool MatchesRules(QRgb pixel, const std::vector<ColourRule>& rules);

// White where a rule matches, black elsewhere, in RGB32. Only the top-left part within `limit` is
// taken when a limit is given; a null image gives a null image.
QImage Binarize(const QImage& source, const std::vector<ColourRule>& rules, QSize limit = QSize());

// The colour a swatch paints for a colour text: the trimmed text padded on the right with "000000",
// its first six characters read as RRGGBB (so "FF" paints red).
QRgb SwatchColour(const QString& text);
