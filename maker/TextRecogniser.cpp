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
    qint64 dots = 0; // set dots of the matrix
    qint64 ink = 0;  // set dots of the whole glyph, from the count
};

struct Item {
    QString text;
    QPoint at;
};

struct Prepared {
    std::vector<Candidate> entries;
    int widest = 0;
    qint64 mostInk = 0;
};

// A glyph to compare: its encoding and where its set dots lie.
struct Probe {
    EncodedGlyph glyph;
    std::vector<std::pair<int, int>> dots; // column, row
    qint64 ink = 0;
};

// N of a count "0.0.N"; -1 when the text is not of that form.
qint64 CountValue(const QString& count)
{
    if (!count.startsWith(QLatin1String("0.0.")) || count.size() > 4 + 18)
        return -1;
    qint64 n = 0;
    for (qsizetype i = 4; i < count.size(); ++i) {
        if (count[i] < u'0' || count[i] > u'9')
            return -1;
        n = n * 10 + (count[i].unicode() - u'0');
    }
    return count.size() > 4 ? n : -1;
}

// Whether two glyphs' ink is near enough for the similarity: the smaller at least that share of the
// larger. Blank dots that agree do not make up for ink that is missing or extra.
bool InkAgrees(qint64 a, qint64 b, double similarity)
{
    return double(std::min(a, b)) + 1e-9 >= similarity * double(std::max(a, b));
}

Probe MakeProbe(EncodedGlyph glyph)
{
    Probe p;
    for (int x = 0; x < glyph.grid.columns; ++x)
        for (int y = 0; y < glyph.grid.rows; ++y)
            if (glyph.grid.At(x, y))
                p.dots.emplace_back(x, y);
    p.ink = std::max<qint64>(CountValue(glyph.entry.count), 0);
    p.glyph = std::move(glyph);
    return p;
}

// The score of a glyph against an entry, or -1 when the entry cannot reach the similarity. The
// share of equal dots is the larger box less the dots set in only one matrix; only the glyph's set
// dots are visited, so the cost does not grow with the entry's length.
double Score(const Probe& p, const Candidate& c, double similarity, RecognitionWork* work)
{
    if (work)
        ++work->comparisons;
    if (!InkAgrees(p.ink, c.ink, similarity))
        return -1;
    if (p.glyph.entry.SameGlyph(c.entry))
        return 1.0;
    const qint64 w = std::max(p.glyph.grid.columns, c.grid.columns), h = std::max(p.glyph.grid.rows, c.grid.rows);
    if (w == 0 || h == 0)
        return -1;
    const qint64 area = w * h;
    const qint64 glyphDots = qint64(p.dots.size());
    // At least the difference of the two dot counts differs.
    if (double(area - std::abs(glyphDots - c.dots)) / double(area) + 1e-9 < similarity)
        return -1;
    qint64 both = 0;
    for (const auto& [x, y] : p.dots)
        both += c.grid.At(x, y);
    if (work)
        work->dotsCompared += glyphDots;
    const qint64 equal = area - (glyphDots + c.dots - 2 * both);
    return std::min(double(equal) / double(area), 0.999999);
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
                                 const QString& colour, double similarity, std::vector<std::vector<Item>>& lines,
                                 RecognitionWork* work)
{
    if (screen.isNull())
        return QStringLiteral("错误:无法读取屏幕");
    if (!(similarity >= 0.5 && similarity <= 1.0))
        return QStringLiteral("错误:相似度应在0.5~1.0之间");
    const auto values = ParseRegionText(regionText);
    if (!values)
        return QStringLiteral("错误:范围格式不正确,应为x1,y1,x2,y2");
    // Clamped in 64 bits: the numbers may lie anywhere in the int range.
    const qint64 left = std::max<qint64>(values->x1, 0), top = std::max<qint64>(values->y1, 0);
    const qint64 right = std::min<qint64>(values->x2, screen.width()), bottom = std::min<qint64>(values->y2, screen.height());
    if (values->x2 <= values->x1 || values->y2 <= values->y1 || right <= left || bottom <= top)
        return QStringLiteral("错误:范围不在屏幕之内");
    const QRect region(int(left), int(top), int(right - left), int(bottom - top));
    if (dictionary.size() > kMaxDictionaryFileBytes)
        return DictionaryReadError(DictBytes::TooLarge);
    const DictReadResult read = ParseDictionary(dictionary);
    Prepared prepared;
    for (const DictEntry& e : read.entries) {
        if (e.text.isEmpty())
            continue;
        Candidate c{e, DecodeMatrix(e.matrix, MatrixRows(e.height))};
        c.dots = std::count(c.grid.dots.begin(), c.grid.dots.end(), uint8_t(1));
        const qint64 counted = CountValue(e.count);
        c.ink = counted >= 0 ? counted : c.dots;
        prepared.widest = std::max(prepared.widest, c.grid.columns);
        prepared.mostInk = std::max(prepared.mostInk, c.ink);
        prepared.entries.push_back(std::move(c));
    }
    if (prepared.entries.empty())
        return NoUsableEntryError();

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
                const Probe g = MakeProbe(RunGlyph(row, i, last, box));
                if (last > i && g.glyph.grid.columns > prepared.widest)
                    break;
                // A longer run only adds ink: once no entry holds enough, none will.
                if (double(prepared.mostInk) + 1e-9 < similarity * double(g.ink))
                    break;
                for (size_t k = 0; k < prepared.entries.size(); ++k) {
                    const double s = Score(g, prepared.entries[k], similarity, work);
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
                      double similarity, RecognitionWork* work)
{
    std::vector<std::vector<Item>> lines;
    if (auto error = Recognise(screen, dictionary, region, colour, similarity, lines, work))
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
    if (auto error = Recognise(screen, dictionary, region, colour, similarity, lines, nullptr))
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

QString DictionaryReadError(DictBytes failure)
{
    switch (failure) {
    case DictBytes::CannotOpen:
        return QStringLiteral("错误:字库文件无法打开");
    case DictBytes::TooLarge:
        return QStringLiteral("错误:字库文件过大");
    case DictBytes::Read:
    case DictBytes::Failed:
        break;
    }
    return QStringLiteral("错误:字库文件无法读取");
}

QString NoUsableEntryError()
{
    return QStringLiteral("错误:字库中没有可用的字");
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
