#include "maker/TextRecogniser.h"

#include "maker/ColourRules.h"
#include "maker/DictFile.h"
#include "maker/Glyphs.h"
#include "platform/LeadingInteger.h"

#include <algorithm>
#include <climits>

namespace {

struct Candidate {
    DictEntry entry;
    DotGrid grid;
};

struct Item {
    QString text;
    QPoint at;
};

struct Prepared {
    std::vector<Candidate> entries;
    int widest = 0;
};

double Score(const EncodedGlyph& g, const Candidate& c)
{
    if (g.entry.SameGlyph(c.entry))
        return 1.0;
    const int w = std::max(g.grid.columns, c.grid.columns), h = std::max(g.grid.rows, c.grid.rows);
    if (w == 0 || h == 0)
        return 0.0;
    int equal = 0;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            equal += g.grid.At(x, y) == c.grid.At(x, y);
    return std::min(double(equal) / (double(w) * h), 0.999999);
}

// The glyph of shapes first..last of a line, drawn together.
EncodedGlyph RunGlyph(const std::vector<const Shape*>& line, size_t first, size_t last, QRect& box)
{
    box = QRect();
    for (size_t i = first; i <= last; ++i)
        box = box.united(line[i]->box);
    QImage image(box.size(), QImage::Format_RGB32);
    image.fill(0xFF000000u);
    for (size_t i = first; i <= last; ++i) {
        const Shape& s = *line[i];
        const QPoint o = s.box.topLeft() - box.topLeft();
        for (int y = 0; y < s.glyph.height(); ++y) {
            const QRgb* in = reinterpret_cast<const QRgb*>(s.glyph.constScanLine(y));
            QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(o.y() + y)) + o.x();
            for (int x = 0; x < s.glyph.width(); ++x)
                if (IsWhite(in[x]))
                    out[x] = 0xFFFFFFFFu;
        }
    }
    return EncodeGlyph(image);
}

// The matched items of every line, in reading order; an error text when the request is bad.
std::optional<QString> Recognise(const QImage& screen, const QByteArray& dictionary, const QString& regionText,
                                 const QString& colour, double similarity, std::vector<std::vector<Item>>& lines)
{
    if (screen.isNull())
        return QStringLiteral("错误:无法读取屏幕");
    if (!(similarity >= 0.5 && similarity <= 1.0))
        return QStringLiteral("错误:相似度应在0.5~1.0之间");
    const auto values = ParseRegionText(regionText);
    if (!values)
        return QStringLiteral("错误:范围格式不正确,应为x1,y1,x2,y2");
    const QRect region = QRect(QPoint(values->x1, values->y1), QPoint(values->x2 - 1, values->y2 - 1)).intersected(screen.rect());
    if (values->x2 <= values->x1 || values->y2 <= values->y1 || region.isEmpty())
        return QStringLiteral("错误:范围不在屏幕之内");
    const DictReadResult read = ParseDictionary(dictionary);
    Prepared prepared;
    for (const DictEntry& e : read.entries) {
        if (e.text.isEmpty())
            continue;
        Candidate c{e, DecodeMatrix(e.matrix, MatrixRows(e.height))};
        prepared.widest = std::max(prepared.widest, c.grid.columns);
        prepared.entries.push_back(std::move(c));
    }
    if (prepared.entries.empty())
        return QStringLiteral("错误:字库中没有可用的字");

    const QImage binarised = Binarize(screen.copy(region), ParseColourDescription(colour.trimmed()));
    const std::vector<Shape> shapes = SplitShapes(binarised);
    std::vector<const Shape*> order;
    for (const Shape& s : shapes)
        order.push_back(&s);
    std::stable_sort(order.begin(), order.end(), [](const Shape* a, const Shape* b) { return a->box.top() < b->box.top(); });
    std::vector<std::vector<const Shape*>> rows;
    int rowBottom = INT_MIN;
    for (const Shape* s : order) {
        if (rows.empty() || s->box.top() > rowBottom) {
            rows.emplace_back();
            rowBottom = INT_MIN;
        }
        rows.back().push_back(s);
        rowBottom = std::max(rowBottom, s->box.bottom());
    }
    constexpr size_t kLongestRun = 32;
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(), [](const Shape* a, const Shape* b) { return a->box.left() < b->box.left(); });
        std::vector<Item> items;
        for (size_t i = 0; i < row.size();) {
            double best = -1;
            size_t bestEntry = 0, bestLast = i;
            QRect bestBox;
            for (size_t last = i; last < row.size() && last - i < kLongestRun; ++last) {
                QRect box;
                const EncodedGlyph g = RunGlyph(row, i, last, box);
                if (last > i && g.grid.columns > prepared.widest)
                    break;
                for (size_t k = 0; k < prepared.entries.size(); ++k) {
                    const double s = Score(g, prepared.entries[k]);
                    if (s > best + 1e-12 || (s > best - 1e-12 && k < bestEntry)) {
                        best = s;
                        bestEntry = k;
                        bestLast = last;
                        bestBox = box;
                    }
                }
            }
            if (best + 1e-9 >= similarity) {
                items.push_back({prepared.entries[bestEntry].entry.text, bestBox.topLeft() + region.topLeft()});
                i = bestLast + 1;
            } else {
                ++i;
            }
        }
        if (!items.empty())
            lines.push_back(std::move(items));
    }
    return std::nullopt;
}

} // namespace

std::optional<RegionValues> ParseRegionText(const QString& text)
{
    const QStringList parts = text.split(u',');
    if (text.isEmpty() || parts.size() != 4)
        return std::nullopt;
    return RegionValues{ReadLeadingInteger(parts[0]), ReadLeadingInteger(parts[1]), ReadLeadingInteger(parts[2]), ReadLeadingInteger(parts[3])};
}

std::optional<double> ParseSimilarity(const QString& text)
{
    static const QStringList accepted = {"1.0", "1", "0.9", "0.8", "0.7", "0.6", "0.5"};
    const QString t = text.trimmed();
    if (!accepted.contains(t))
        return std::nullopt;
    return t.toDouble();
}

QString RecogniseText(const QImage& screen, const QByteArray& dictionary, const QString& region, const QString& colour,
                      double similarity)
{
    std::vector<std::vector<Item>> lines;
    if (auto error = Recognise(screen, dictionary, region, colour, similarity, lines))
        return *error;
    QStringList out;
    for (const auto& line : lines) {
        QString text;
        for (const Item& item : line)
            text += item.text;
        out << text;
    }
    return out.join(QStringLiteral("\r\n"));
}

QString FindTextOnScreen(const QImage& screen, const QByteArray& dictionary, const QString& region, const QString& text,
                         const QString& colour, double similarity)
{
    if (text.isEmpty())
        return QStringLiteral("错误:没有要找的字");
    std::vector<std::vector<Item>> lines;
    if (auto error = Recognise(screen, dictionary, region, colour, similarity, lines))
        return *error;
    for (const auto& line : lines) {
        QString joined;
        std::vector<size_t> owner; // item of each UTF-16 unit
        for (size_t i = 0; i < line.size(); ++i) {
            joined += line[i].text;
            owner.resize(size_t(joined.size()), i);
        }
        const qsizetype at = joined.indexOf(text);
        if (at >= 0) {
            const QPoint p = line[owner[size_t(at)]].at;
            return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
        }
    }
    return QStringLiteral("-1,-1");
}

QString CutAtCharacterBoundary(const QString& text, qsizetype maxUnits)
{
    if (text.size() <= maxUnits)
        return text;
    qsizetype n = std::max<qsizetype>(maxUnits, 0);
    if (n > 0 && text[n - 1].isHighSurrogate())
        --n;
    return text.left(n);
}
