#include "device/VarDump.h"

#include <cstdlib>

namespace {

uchar UnitAt(const QByteArray& b, qsizetype i) { return static_cast<uchar>(b[i]); }
char16_t UnitAt(const QString& s, qsizetype i) { return s[i].unicode(); }

// The length of the well-formed UTF-8 character at i, or 1 for any other byte. The device writes
// UTF-8, and the separator bytes (continuation bytes) also occur inside characters such as 楦
// (E6 A5 A6): a separator is only looked for where a character may start.
qsizetype CharLength(const QByteArray& b, qsizetype i)
{
    const uchar c = UnitAt(b, i);
    qsizetype len = 0;
    uchar lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else
        return 1;
    if (i + len > b.size())
        return 1;
    for (qsizetype k = 1; k < len; ++k) {
        const uchar u = UnitAt(b, i + k);
        if (k == 1 ? (u < lo || u > hi) : (u < 0x80 || u > 0xBF))
            return 1;
    }
    return len;
}
qsizetype CharLength(const QString&, qsizetype) { return 1; }

// The two readers differ only in their unit type and how a field becomes text.
template <typename Text, typename Unit>
std::optional<qsizetype> ReadField(const Text& dump, qsizetype pos, Unit endA, Unit endB, Text* out)
{
    const qsizetype n = dump.size();
    for (qsizetype i = pos; i + 1 < n; i += CharLength(dump, i)) {
        if (UnitAt(dump, i) == endA && UnitAt(dump, i + 1) == endB) {
            *out = dump.mid(pos, i - pos);
            return i + 2;
        }
    }
    return std::nullopt;
}

template <typename Text, typename Unit, typename Decode>
std::optional<qsizetype> ReadArray(const Text& dump, qsizetype pos, Unit a9, Unit aa, Unit a5, Unit a6,
                                   QStringList* elements, Decode decode)
{
    const qsizetype n = dump.size();
    if (pos + 1 >= n || UnitAt(dump, pos) != a9 || UnitAt(dump, pos + 1) != aa)
        return std::nullopt;
    pos += 2;
    while (pos < n) {
        if (pos + 1 < n && UnitAt(dump, pos) == a9 && UnitAt(dump, pos + 1) == aa)
            return pos + 2;
        Text field;
        const auto next = ReadField<Text, Unit>(dump, pos, a5, a6, &field);
        if (!next)
            return std::nullopt;
        elements->append(decode(field));
        pos = *next;
    }
    return std::nullopt;
}

QString Decode8(const QByteArray& b) { return QString::fromUtf8(b); }
QString DecodeW(const QString& s) { return s; }

// Records from pos on, with the field and list readers of one dump form.
template <typename FieldReader, typename ArrayReader>
std::vector<DebugVariable> ReadRecords(qsizetype pos, FieldReader readField, ArrayReader readArray)
{
    std::vector<DebugVariable> out;
    for (;;) {
        DebugVariable v;
        auto next = readField(pos, &v.name);
        if (!next)
            break;
        next = readField(*next, &v.type);
        if (!next) {
            out.push_back(v); // the row keeps its name; type and value stay empty
            break;
        }
        v.isArray = v.type == kArrayTypeName;
        next = v.isArray ? readArray(*next, &v.elements) : readField(*next, &v.value);
        if (!next) {
            v.elements.clear();
            out.push_back(v);
            break;
        }
        if (v.isArray && !v.elements.isEmpty())
            v.value = v.elements.first();
        out.push_back(v);
        pos = *next;
    }
    return out;
}

} // namespace

std::optional<qsizetype> ReadDumpField8(const QByteArray& dump, qsizetype pos, QString* field)
{
    QByteArray raw;
    const auto next = ReadField<QByteArray, uchar>(dump, pos, 0xA5, 0xA6, &raw);
    if (next)
        *field = QString::fromUtf8(raw);
    return next;
}

std::optional<qsizetype> ReadDumpArray8(const QByteArray& dump, qsizetype pos, QStringList* elements)
{
    return ReadArray<QByteArray, uchar>(dump, pos, 0xA9, 0xAA, 0xA5, 0xA6, elements, Decode8);
}

std::optional<qsizetype> ReadDumpFieldW(const QString& dump, qsizetype pos, QString* field)
{
    return ReadField<QString, char16_t>(dump, pos, u'\u00A5', u'\u00A6', field);
}

std::optional<qsizetype> ReadDumpArrayW(const QString& dump, qsizetype pos, QStringList* elements)
{
    return ReadArray<QString, char16_t>(dump, pos, u'\u00A9', u'\u00AA', u'\u00A5', u'\u00A6', elements, DecodeW);
}

std::optional<DeviceVariableDump> ParseDeviceDump(const QByteArray& dump)
{
    DeviceVariableDump out;
    QString lineText;
    auto pos = ReadDumpField8(dump, 0, &out.file);
    if (!pos)
        return std::nullopt;
    pos = ReadDumpField8(dump, *pos, &lineText);
    if (!pos)
        return std::nullopt;
    out.line = std::atoi(lineText.toLatin1().constData());
    out.records = ReadRecords(
        *pos, [&](qsizetype p, QString* f) { return ReadDumpField8(dump, p, f); },
        [&](qsizetype p, QStringList* e) { return ReadDumpArray8(dump, p, e); });
    return out;
}

std::vector<DebugVariable> ParseRunnerDump(const QString& dump)
{
    const qsizetype zero = dump.indexOf(QChar(0));
    const QString text = zero < 0 ? dump : dump.left(zero);
    return ReadRecords(
        0, [&](qsizetype p, QString* f) { return ReadDumpFieldW(text, p, f); },
        [&](qsizetype p, QStringList* e) { return ReadDumpArrayW(text, p, e); });
}
