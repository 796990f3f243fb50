#include "maker/Glyphs.h"

#include <QPainter>
#include <algorithm>

namespace {

QImage AsRgb32(const QImage& image)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
        return image;
    return image.convertToFormat(QImage::Format_RGB32);
}

inline QRgb Pixel(const QImage& image, int x, int y)
{
    return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
}

// The box growing of multiple extraction on a picture whose white pixels' bounding box is `bounds`.
// Coordinates inside the bounds, as if the picture were cropped to them.
class BoxGrower {
public:
    BoxGrower(const QImage& image, const QRect& bounds) : image_(image), bounds_(bounds) {}

    // Grows from the seed (a, b); the box is (a, b - up, a + right + 1, b + down + 1), right and bottom exclusive.
    QRect Grow(int a, int b)
    {
        const int width = bounds_.width(), height = bounds_.height();
        int prevU = 0, prevD = 0, prevR = 0;
        up_ = down_ = right_ = true;
        for (;;) {
            const bool wasUp = up_;
            if (!up_ && !down_ && !right_)
                break;
            if (up_ && b - ++U_ < 0)
                --U_;
            if (down_ && b + ++D_ >= height)
                --D_;
            if (right_ && a + ++R_ >= width)
                --R_;
            if (U_ == prevU && D_ == prevD && R_ == prevR)
                break;
            if (wasUp && U_ != prevU) {
                ScanRow(up_, a, a + R_, b - U_);
                prevU = U_;
            }
            if (down_ && D_ != prevD) {
                ScanRow(down_, a, a + R_, b + D_);
                prevD = D_;
            }
            ScanRightColumn(a + R_, b - U_, b + D_);
            prevR = R_;
        }
        return QRect(QPoint(a, b - U_), QPoint(a + R_, b + D_));
    }

private:
    bool White(int x, int y) const { return IsWhite(Pixel(image_, bounds_.left() + x, bounds_.top() + y)); }

    void ScanRow(bool& flag, int x0, int x1, int y)
    {
        flag = false;
        if (y < 0 || y >= bounds_.height() || x1 >= bounds_.width())
            return;
        for (int x = x0; x < x1 && !flag; ++x)
            flag = White(x, y);
    }

    void ScanRightColumn(int x, int y0, int y1)
    {
        right_ = false;
        if (y1 >= bounds_.height() || y0 < 0 || x >= bounds_.width())
            return;
        if (!up_ && White(x, y0))
            up_ = true;
        if (!down_ && White(x, y1))
            down_ = true;
        for (int y = y0; y <= y1 && !right_; ++y)
            right_ = White(x, y);
    }

    const QImage& image_;
    QRect bounds_;
    int U_ = 0, D_ = 0, R_ = 0;
    bool up_ = true, down_ = true, right_ = true;
};

} // namespace

QRect WhiteBounds(const QImage& input)
{
    if (input.isNull())
        return QRect();
    const QImage image = AsRgb32(input);
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (IsWhite(row[x])) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = y;
            }
        }
    }
    if (right < 0)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QImage CropToWhite(const QImage& image)
{
    const QRect box = WhiteBounds(image);
    return box.isEmpty() ? QImage() : AsRgb32(image).copy(box);
}

EncodedGlyph EncodeGlyph(const QImage& input)
{
    EncodedGlyph out;
    const QImage glyph = AsRgb32(input);
    const int h = glyph.height();
    const int rows = std::min(h, kMatrixRowCap);
    const QRect c = WhiteBounds(glyph.copy(0, 0, glyph.width(), rows));
    DotGrid& grid = out.grid;
    grid.columns = c.width();
    grid.rows = rows;
    grid.dots.assign(size_t(grid.columns) * rows, 0);
    for (int x = 0; x < c.width(); ++x)
        for (int y = 0; y < rows && c.top() + y <= c.bottom(); ++y)
            grid.dots[size_t(x) * rows + y] = IsWhite(Pixel(glyph, c.left() + x, c.top() + y));
    QString matrix;
    matrix.reserve(qsizetype(grid.dots.size() / 4 + 1));
    for (size_t i = 0; i < grid.dots.size(); i += 4) {
        int digit = 0;
        for (size_t k = 0; k < 4; ++k)
            digit = digit * 2 + (i + k < grid.dots.size() ? grid.dots[i + k] : 0);
        matrix += QLatin1Char("0123456789ABCDEF"[digit]);
    }
    int count = 0;
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(glyph.constScanLine(y));
        count += int(std::count_if(row, row + glyph.width(), IsWhite));
    }
    out.entry.matrix = matrix;
    out.entry.count = QStringLiteral("0.0.%1").arg(count);
    out.entry.height = QString::number(h);
    return out;
}

std::vector<Shape> SplitShapes(const QImage& binarised)
{
    std::vector<Shape> shapes;
    if (binarised.isNull())
        return shapes;
    QImage work = binarised.convertToFormat(QImage::Format_RGB32);
    const int w = work.width(), h = work.height();
    // White pixels per column and per row give the bounding box of what is left without a scan.
    std::vector<int> columnCount(w, 0), rowCount(h, 0);
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(work.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (IsWhite(row[x])) {
                ++columnCount[x];
                ++rowCount[y];
            }
    }
    int left = 0, top = 0;
    for (;;) {
        while (left < w && columnCount[left] == 0)
            ++left;
        if (left == w)
            break;
        while (rowCount[top] == 0)
            ++top;
        int right = w - 1, bottom = h - 1;
        while (columnCount[right] == 0)
            --right;
        while (rowCount[bottom] == 0)
            --bottom;
        const QRect bounds(QPoint(left, top), QPoint(right, bottom));
        int seedY = 0;
        while (!IsWhite(Pixel(work, left, top + seedY)))
            ++seedY;
        const QRect box = BoxGrower(work, bounds).Grow(0, seedY).translated(bounds.topLeft());
        const QImage piece = work.copy(box);
        for (int y = box.top(); y <= box.bottom(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(work.scanLine(y));
            for (int x = box.left(); x <= box.right(); ++x)
                if (IsWhite(row[x])) {
                    row[x] = 0xFF000000u;
                    --columnCount[x];
                    --rowCount[y];
                }
        }
        const QRect inner = WhiteBounds(piece);
        shapes.push_back({inner.translated(box.topLeft()), piece.copy(inner)});
    }
    return shapes;
}

std::vector<DictEntry> ExtractGlyphs(const QImage& binarised, bool multiple, const std::vector<DictEntry>& dictionary)
{
    std::vector<DictEntry> list;
    auto add = [&](const QImage& glyph) {
        DictEntry e = EncodeGlyph(glyph).entry;
        for (const DictEntry& have : list)
            if (have.SameGlyph(e))
                return;
        e.text = FindDictionaryText(dictionary, e);
        list.push_back(std::move(e));
    };
    if (!multiple) {
        const QImage glyph = CropToWhite(binarised);
        if (!glyph.isNull())
            add(glyph);
        return list;
    }
    for (const Shape& s : SplitShapes(binarised))
        add(s.glyph);
    return list;
}

int MatrixRows(const QString& height)
{
    bool ok = false;
    const int h = height.trimmed().toInt(&ok);
    return ok && h > 0 ? std::min(h, kMatrixRowCap) : kMatrixRowCap;
}

DotGrid DecodeMatrix(const QString& matrix, int rows)
{
    DotGrid grid;
    grid.rows = std::max(rows, 1);
    for (QChar ch : matrix) {
        const char16_t c = ch.unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            continue;
        for (int bit = 3; bit >= 0; --bit)
            grid.dots.push_back((digit >> bit) & 1);
    }
    grid.columns = int(grid.dots.size() / size_t(grid.rows));
    grid.dots.resize(size_t(grid.columns) * grid.rows);
    return grid;
}

QImage PreviewGrid(const QString& matrix, int rows)
{
    const DotGrid grid = DecodeMatrix(matrix, rows);
    if (grid.columns == 0)
        return QImage();
    QImage image(grid.columns * 8, grid.rows * 8, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            uchar v = grid.At(x / 8, y / 8) ? 0x00 : 0x80;
            if (x % 8 == 0 || y % 8 == 0)
                v = 0xFF;
            line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = v;
        }
    }
    return image;
}
