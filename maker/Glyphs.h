// Glyphs of a binarised picture (white dots on black) and their dot-matrix encoding.
//  - CropToWhite: the bounding box of the white pixels (exactly FFFFFF), or a null image.
//  - EncodeGlyph: the dictionary form of one cropped glyph: its top min(height, 11) rows cropped
//    again and read column by column, four dots to a hexadecimal digit (unset filler dots at the
//    end); the count covers every row, the height is the full height.
//  - SplitShapes: the shapes of a picture, taken by their leftmost column (then top to bottom):
//    from the topmost pixel of the leftmost white column a box grows up, down and right while its
//    edges meet white; the box is cut out (everything in it, neighbours' dots included) and cleared.
//  - ExtractGlyphs: single (all white as one glyph) or multiple extraction, each glyph once, named
//    from the dictionary when it holds the same glyph.
#pragma once

#include "maker/DictEntry.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

// Rows of an encoded matrix: min(height, 11).
constexpr int kMatrixRowCap = 11;

inline bool IsWhite(QRgb pixel)
{
    return (pixel & 0xFFFFFFu) == 0xFFFFFFu;
}

// The white pixels' bounding box; an empty rectangle when there is none.
QRect WhiteBounds(const QImage& image);
QImage CropToWhite(const QImage& image);

struct DotGrid {
    int columns = 0;
    int rows = 0;
    std::vector<uint8_t> dots; // column by column
    bool At(int x, int y) const { return x < columns && y < rows && dots[size_t(x) * rows + y] != 0; }
};

// The entry (without text) and its dots.
struct EncodedGlyph {
    DictEntry entry;
    DotGrid grid;
};
EncodedGlyph EncodeGlyph(const QImage& glyph);

// A shape of SplitShapes: its glyph (cropped) and where that glyph lies in the picture.
struct Shape {
    QRect box;
    QImage glyph;
};
std::vector<Shape> SplitShapes(const QImage& binarised);

std::vector<DictEntry> ExtractGlyphs(const QImage& binarised, bool multiple, const std::vector<DictEntry>& dictionary);

// The row count of an entry's matrix from its height text: min(height, 11); 11 when the height is
// not a positive number.
int MatrixRows(const QString& height);
// The dots of a matrix text: digits 0..9 and A..F give four dots each, anything else is skipped;
// columns = dots / rows.
DotGrid DecodeMatrix(const QString& matrix, int rows);
// The preview of a matrix: each dot an 8 x 8 square, set black, unset grey, with white grid lines
// at every eighth row and column. Null when there is no whole column.
QImage PreviewGrid(const QString& matrix, int rows);
