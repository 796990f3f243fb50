#include "maker/ColourRules.h"

#include "platform/LeadingInteger.h"

#include <cstdlib>

std::vector<ColourRule> ParseColourDescription(const QString& description)
{
    std::vector<ColourRule> rules;
    QStringView rest = description.isEmpty() ? QStringView(u"000000-000000") : QStringView(description);
    while (!rest.isEmpty()) {
        const qsizetype bar = rest.indexOf(u'|');
        const QStringView piece = bar < 0 ? rest : rest.left(bar);
        rest = bar < 0 ? QStringView() : rest.mid(bar + 1);
        const qsizetype dash = piece.indexOf(u'-');
        if (dash < 0)
            break;
        rules.push_back({static_cast<uint32_t>(ReadLeadingInteger(piece.left(dash).trimmed(), 16)) & 0xFFFFFFu,
                         static_cast<uint32_t>(ReadLeadingInteger(piece.mid(dash + 1).trimmed(), 16)) & 0xFFFFFFu});
    }
    return rules;
}

bool MatchesRules(QRgb pixel, const std::vector<ColourRule>& rules)
{
    for (const ColourRule& r : rules) {
        const int dr = std::abs(qRed(pixel) - int((r.colour >> 16) & 0xFF));
        const int dg = std::abs(qGreen(pixel) - int((r.colour >> 8) & 0xFF));
        const int db = std::abs(qBlue(pixel) - int(r.colour & 0xFF));
        if (dr <= int((r.offset >> 16) & 0xFF) && dg <= int((r.offset >> 8) & 0xFF) && db <= int(r.offset & 0xFF))
            return true;
    }
    return false;
}

QImage Binarize(const QImage& source, const std::vector<ColourRule>& rules, QSize limit)
{
    if (source.isNull())
        return QImage();
    QSize size = source.size();
    if (limit.isValid())
        size = size.boundedTo(limit);
    const QImage src = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                           ? source
                           : source.convertToFormat(QImage::Format_RGB32);
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = MatchesRules(in[x], rules) ? 0xFFFFFFFFu : 0xFF000000u;
    }
    return out;
}

QRgb SwatchColour(const QString& text)
{
    const QString six = (text.trimmed() + QStringLiteral("000000")).left(6);
    return 0xFF000000u | (static_cast<uint32_t>(ReadLeadingInteger(six, 16)) & 0xFFFFFFu);
}
