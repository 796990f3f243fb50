#include "tooltip/HtmlMarkup.h"

#include "platform/LeadingInteger.h"

#include <algorithm>

namespace htmlmarkup {

RunAndTag NextRunAndTag(const QString& text, int pos)
{
    RunAndTag out;
    const int n = int(text.size());
    pos = std::clamp(pos, 0, n);
    const int lt = int(text.indexOf(QLatin1Char('<'), pos));
    if (lt < 0) {
        out.run = text.mid(pos);
        out.pos = n;
        return out;
    }
    out.run = text.mid(pos, lt - pos);
    if (lt == n - 1 || text.at(lt + 1) == QLatin1Char('<')) {
        out.run += QLatin1Char('<');
        out.pos = std::min(n, lt + 2);
        return out;
    }
    const int gt = int(text.indexOf(QLatin1Char('>'), lt + 1));
    if (gt < 0) {
        // A "<" without ">" is dropped; scanning goes on after it.
        out.pos = lt + 1;
        return out;
    }
    if (gt == lt + 1) {
        // "<>" is no tag; the ">" starts the next run.
        out.pos = gt;
        return out;
    }
    out.tag = text.mid(lt + 1, gt - lt - 1);
    out.pos = gt + 1;
    return out;
}

void SplitTag(const QString& tag, QString* name, QString* attributes)
{
    int i = 0;
    const int n = int(tag.size());
    while (i < n && tag.at(i) != QLatin1Char(' ') && tag.at(i) != QLatin1Char('='))
        ++i;
    *name = tag.left(i);
    while (i < n && tag.at(i) == QLatin1Char(' '))
        ++i;
    *attributes = tag.mid(i);
}

static bool IsNameStart(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.';
}

bool NextAttribute(const QString& attributes, int* pos, QString* name, QString* value)
{
    const int n = int(attributes.size());
    int i = std::clamp(*pos, 0, n);
    while (i < n && !IsNameStart(attributes.at(i)))
        ++i;
    if (i >= n) {
        *pos = n;
        return false;
    }
    const int start = i;
    while (i < n && attributes.at(i) != QLatin1Char(' ') && attributes.at(i) != QLatin1Char('='))
        ++i;
    *name = attributes.mid(start, i - start);
    value->clear();
    while (i < n && attributes.at(i) == QLatin1Char(' '))
        ++i;
    if (i < n && attributes.at(i) == QLatin1Char('=')) {
        while (i < n && (attributes.at(i) == QLatin1Char(' ') || attributes.at(i) == QLatin1Char('=')))
            ++i;
        if (i < n && (attributes.at(i) == QLatin1Char('\'') || attributes.at(i) == QLatin1Char('"'))) {
            const QChar q = attributes.at(i);
            const int close = int(attributes.indexOf(q, i + 1));
            const int end = close < 0 ? n : close;
            *value = attributes.mid(i + 1, end - i - 1);
            i = close < 0 ? n : close + 1;
        } else {
            const int sp = int(attributes.indexOf(QLatin1Char(' '), i));
            const int end = sp < 0 ? n : sp;
            *value = attributes.mid(i, end - i);
            i = end;
        }
    }
    *pos = i;
    return true;
}

const std::map<QString, QString>& EntityTable()
{
    static const std::map<QString, QString> table = {
        {QStringLiteral("&amp;"), QStringLiteral("&")},
        {QStringLiteral("&bull;"), QString(QChar(0x2022))},
        {QStringLiteral("&copy;"), QString(QChar(0x00A9))},
        {QStringLiteral("&euro;"), QString(QChar(0x20AC))},
        {QStringLiteral("&gt;"), QStringLiteral(">")},
        {QStringLiteral("&iquest;"), QString(QChar(0x00BF))},
        {QStringLiteral("&lt;"), QStringLiteral("<<")},
        {QStringLiteral("&nbsp;"), QStringLiteral(" ")},
        {QStringLiteral("&para;"), QString(QChar(0x00B6))},
        {QStringLiteral("&pound;"), QString(QChar(0x00A3))},
        {QStringLiteral("&quot;"), QStringLiteral("\"")},
        {QStringLiteral("&reg;"), QString(QChar(0x00AE))},
        {QStringLiteral("&trade;"), QString(QChar(0x2122))},
    };
    return table;
}

QString ExpandEntities(const QString& text, bool newlineAsBreak)
{
    QString out = text;
    if (out.contains(QLatin1Char('&')))
        for (const auto& [entity, replacement] : EntityTable())
            out.replace(entity, replacement);
    out.remove(QLatin1Char('\r'));
    if (newlineAsBreak) {
        out.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        out.replace(QLatin1Char('\t'), QStringLiteral("<t>"));
    } else {
        out.remove(QLatin1Char('\n'));
        out.remove(QLatin1Char('\t'));
    }
    return out;
}

const std::map<QString, COLORREF>& FixedColourNames()
{
    struct Entry {
        const char* name;
        quint32 rgb;
    };
    static const Entry entries[] = {
        {"aliceblue", 0xF0F8FF}, {"antiquewhite", 0xFAEBD7}, {"aqua", 0x00FFFF}, {"aquamarine", 0x7FFFD4},
        {"azure", 0xF0FFFF}, {"beige", 0xF5F5DC}, {"bisque", 0xFFE4C4}, {"black", 0x000000},
        {"blanchedalmond", 0xFFEBCD}, {"blue", 0x0000FF}, {"blueviolet", 0x8A2BE2}, {"brown", 0xA52A2A},
        {"burlywood", 0xDEB887}, {"cadetblue", 0x5F9EA0}, {"chartreuse", 0x7FFF00}, {"chocolate", 0xD2691E},
        {"coral", 0xFF7F50}, {"cornflowerblue", 0x6495ED}, {"cornsilk", 0xFFF8DC}, {"crimson", 0xDC143C},
        {"cyan", 0x00FFFF}, {"darkblue", 0x00008B}, {"darkcyan", 0x008B8B}, {"darkgoldenrod", 0xB8860B},
        {"darkgray", 0xA9A9A9}, {"darkgreen", 0x006400}, {"darkkhaki", 0xBDB76B}, {"darkmagenta", 0x8B008B},
        {"darkolivegreen", 0x556B2F}, {"darkorange", 0xFF8C00}, {"darkorchid", 0x9932CC}, {"darkred", 0x8B0000},
        {"darksalmon", 0xE9967A}, {"darkseagreen", 0x8FBC8F}, {"darkslateblue", 0x483D8B},
        {"darkslategray", 0x2F4F4F}, {"darkturquoise", 0x00CED1}, {"darkviolet", 0x9400D3}, {"deeppink", 0xFF1493},
        {"deepskyblue", 0x00BFFF}, {"dimgray", 0x696969}, {"dodgerblue", 0x1E90FF}, {"firebrick", 0xB22222},
        {"floralwhite", 0xFFFAF0}, {"forestgreen", 0x228B22}, {"fuchsia", 0xFF00FF}, {"gainsboro", 0xDCDCDC},
        {"ghostwhite", 0xF8F8FF}, {"gold", 0xFFD700}, {"goldenrod", 0xDAA520}, {"gray", 0x808080},
        {"green", 0x008000}, {"greenyellow", 0xADFF2F}, {"honeydew", 0xF0FFF0}, {"hotpink", 0xFF69B4},
        {"indianred", 0xCD5C5C}, {"indigo", 0x4B0082}, {"ivory", 0xFFFFF0}, {"khaki", 0xF0E68C},
        {"lavender", 0xE6E6FA}, {"lavenderblush", 0xFFF0F5}, {"lawngreen", 0x7CFC00}, {"lemonchiffon", 0xFFFACD},
        {"lightblue", 0xADD8E6}, {"lightcoral", 0xF08080}, {"lightcyan", 0xE0FFFF},
        {"lightgoldenrodyellow", 0xFAFAD2}, {"lightgreen", 0x90EE90}, {"lightgrey", 0xD3D3D3},
        {"lightpink", 0xFFB6C1}, {"lightsalmon", 0xFFA07A}, {"lightseagreen", 0x20B2AA}, {"lightskyblue", 0x87CEFA},
        {"lightslategray", 0x778899}, {"lightsteelblue", 0xB0C4DE}, {"lightyellow", 0xFFFFE0}, {"lime", 0x00FF00},
        {"limegreen", 0x32CD32}, {"linen", 0xFAF0E6}, {"magenta", 0xFF00FF}, {"maroon", 0x800000},
        {"mediumaquamarine", 0x66CDAA}, {"mediumblue", 0x0000CD}, {"mediumorchid", 0xBA55D3},
        {"mediumpurple", 0x9370DB}, {"mediumseagreen", 0x3CB371}, {"mediumslateblue", 0x7B68EE},
        {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC}, {"mediumvioletred", 0xC71585},
        {"midnightblue", 0x191970}, {"mintcream", 0xF5FFFA}, {"mistyrose", 0xFFE4E1}, {"moccasin", 0xFFE4B5},
        {"navajowhite", 0xFFDEAD}, {"navy", 0x000080}, {"oldlace", 0xFDF5E6}, {"olive", 0x808000},
        {"olivedrab", 0x6B8E23}, {"orange", 0xFFA500}, {"orangered", 0xFF4500}, {"orchid", 0xDA70D6},
        {"palegoldenrod", 0xEEE8AA}, {"palegreen", 0x98FB98}, {"paleturquoise", 0xAFEEEE},
        {"palevioletred", 0xDB7093}, {"papayawhip", 0xFFEFD5}, {"peachpuff", 0xFFDAB9}, {"peru", 0xCD853F},
        {"pink", 0xFFC0CB}, {"plum", 0xDDA0DD}, {"powderblue", 0xB0E0E6}, {"purple", 0x800080},
        {"red", 0xFF0000}, {"rosybrown", 0xBC8F8F}, {"royalblue", 0x4169E1}, {"saddlebrown", 0x8B4513},
        {"salmon", 0xFA8072}, {"sandybrown", 0xF4A460}, {"seagreen", 0x2E8B57}, {"seashell", 0xFFF5EE},
        {"sienna", 0xA0522D}, {"silver", 0xC0C0C0}, {"skyblue", 0x87CEEB}, {"slateblue", 0x6A5ACD},
        {"slategray", 0x708090}, {"snow", 0xFFFAFA}, {"springgreen", 0x00FF7F}, {"steelblue", 0x4682B4},
        {"tan", 0xD2B48C}, {"teal", 0x008080}, {"thistle", 0xD8BFD8}, {"tomato", 0xFF6347},
        {"turquoise", 0x40E0D0}, {"violet", 0xEE82EE}, {"wheat", 0xF5DEB3}, {"white", 0xFFFFFF},
        {"whitesmoke", 0xF5F5F5}, {"yellow", 0xFFFF00}, {"yellowgreen", 0x9ACD32},
    };
    static const std::map<QString, COLORREF> table = [] {
        std::map<QString, COLORREF> m;
        for (const Entry& e : entries)
            m[QString::fromLatin1(e.name)] = MakeRgb(int((e.rgb >> 16) & 0xFF), int((e.rgb >> 8) & 0xFF), int(e.rgb & 0xFF));
        return m;
    }();
    return table;
}

int LeadingInteger(const QString& text)
{
    return std::clamp(ReadLeadingInteger(text), -kMaxMarkupLength, kMaxMarkupLength);
}

qint64 CIntegerLiteral(const QString& text)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && text.at(i).isSpace())
        ++i;
    bool neg = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        neg = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i + 1 < n && text.at(i) == QLatin1Char('0') && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    } else if (i < n && text.at(i) == QLatin1Char('0')) {
        base = 8;
    }
    qint64 v = 0;
    for (; i < n; ++i) {
        const int d = DigitValue(text.at(i), base);
        if (d < 0)
            break;
        v = std::min<qint64>(v * base + d, 0xFFFFFFFFll);
    }
    return neg ? -v : v;
}

int FindTag(const QString& text, const QString& openTag, int from, int limit)
{
    // Only matches that start before the limit fit into the searched part.
    const QStringView view = limit < 0 ? QStringView(text) : QStringView(text).left(std::min<qsizetype>(qsizetype(limit) + openTag.size() - 1, text.size()));
    int p = std::max(0, from);
    while (true) {
        p = int(view.indexOf(openTag, p));
        if (p < 0)
            return -1;
        if (p == 0 || text.at(p - 1) != QLatin1Char('<'))
            return p;
        ++p;
    }
}

int FindTableEnd(const QString& text, int start)
{
    static const QString open = QStringLiteral("<table");
    static const QString close = QStringLiteral("</table");
    int depth = 1;
    int p = start + int(open.size());
    const int n = int(text.size());
    int c = -1;
    while (p < n) {
        // The next close is searched again only once it has been passed, and opens only before
        // it, so that the whole scan reads the text once.
        if (c < p)
            c = int(text.indexOf(close, p));
        if (c < 0)
            return n;
        const int o = FindTag(text, open, p, c);
        if (o >= 0) {
            ++depth;
            p = o + int(open.size());
            continue;
        }
        if (--depth == 0)
            return c;
        p = c + int(close.size());
    }
    return n;
}

int FindOutsideTables(const QString& text, const QString& openTag, int from)
{
    static const QString open = QStringLiteral("<table");
    int p = std::max(0, from);
    int hit = -1;
    while (true) {
        // A hit found earlier stays the next one until a skipped table passes it.
        if (hit < p) {
            hit = FindTag(text, openTag, p);
            if (hit < 0)
                return -1;
        }
        const int table = FindTag(text, open, p, hit);
        if (table < 0)
            return hit;
        // A nested table starts before the hit: skip it whole.
        const int end = FindTableEnd(text, table);
        if (end >= int(text.size()))
            return -1;
        p = end + 1;
    }
}

int HAlignOf(const QString& v, int current)
{
    if (v.isEmpty() || v == QLatin1String("left"))
        return 0;
    if (v == QLatin1String("center"))
        return 1;
    if (v == QLatin1String("right"))
        return 2;
    return current;
}

int VAlignOf(const QString& v, int current)
{
    if (v.isEmpty() || v == QLatin1String("baseline"))
        return 3;
    if (v == QLatin1String("middle") || v == QLatin1String("vcenter"))
        return 1;
    if (v == QLatin1String("top"))
        return 0;
    if (v == QLatin1String("bottom"))
        return 2;
    return current;
}

int BorderStyleOf(const QString& v, int current)
{
    if (v.isEmpty() || v == QLatin1String("none"))
        return 0;
    if (v == QLatin1String("solid"))
        return 1;
    if (v == QLatin1String("dashed"))
        return 2;
    if (v == QLatin1String("dotted"))
        return 3;
    if (v == QLatin1String("double"))
        return 6;
    return current;
}

} // namespace htmlmarkup
