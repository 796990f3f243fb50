#include "device/DebugFrames.h"

#include <QtEndian>
#include <cstring>

namespace {
void PutInt(QByteArray& out, qsizetype at, int32_t v)
{
    qToLittleEndian<int32_t>(v, reinterpret_cast<uchar*>(out.data() + at));
}

int32_t GetInt(const QByteArray& in, qsizetype at)
{
    return qFromLittleEndian<int32_t>(reinterpret_cast<const uchar*>(in.constData() + at));
}

// UTF-8 text of a zero-padded field: up to the first zero byte or the field's end.
QString FieldUtf8(const char* p, qsizetype n)
{
    const void* zero = std::memchr(p, 0, static_cast<size_t>(n));
    const qsizetype len = zero ? static_cast<const char*>(zero) - p : n;
    return QString::fromUtf8(p, len);
}
} // namespace

QByteArray EncodeDebugHeader(const DebugMsgHeader& header)
{
    QByteArray out(kDebugHeaderSize, '\0');
    PutInt(out, 0, header.type);
    PutInt(out, 4, header.size);
    PutInt(out, 8, header.tag);
    return out;
}

std::optional<DebugMsgHeader> DecodeDebugHeader(const QByteArray& bytes)
{
    if (bytes.size() < kDebugHeaderSize)
        return std::nullopt;
    return DebugMsgHeader{GetInt(bytes, 0), GetInt(bytes, 4), GetInt(bytes, 8)};
}

QByteArray EncodeBreakpointPacket(const std::vector<BreakpointEntry>& entries)
{
    QByteArray out(kBreakpointPacketSize, '\0');
    int count = 0;
    for (const BreakpointEntry& e : entries) {
        if (count == kBreakpointPacketEntries)
            break;
        const QByteArray path = e.file.toUtf8();
        if (path.size() >= kBreakpointFileField)
            continue;
        const qsizetype at = 4 + count * kBreakpointEntrySize;
        PutInt(out, at, e.line);
        std::memcpy(out.data() + at + 4, path.constData(), static_cast<size_t>(path.size()));
        ++count;
    }
    PutInt(out, 0, count);
    return out;
}

std::optional<std::vector<BreakpointEntry>> DecodeBreakpointPacket(const QByteArray& packet)
{
    if (packet.size() != kBreakpointPacketSize)
        return std::nullopt;
    const int32_t count = GetInt(packet, 0);
    if (count < 0 || count > kBreakpointPacketEntries)
        return std::nullopt;
    std::vector<BreakpointEntry> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const qsizetype at = 4 + i * kBreakpointEntrySize;
        out.push_back({FieldUtf8(packet.constData() + at + 4, kBreakpointFileField), GetInt(packet, at)});
    }
    return out;
}

QByteArray EncodeFileFrame(const QString& fileName, const QByteArray& bytes, int32_t tag)
{
    QByteArray out = EncodeDebugHeader({kDebugMsgFile, static_cast<int32_t>(bytes.size()), tag});
    QByteArray name = fileName.left(std::max<qsizetype>(0, fileName.size() - 4)).toUtf8();
    // The field keeps a terminating zero; a longer name is cut on a character boundary.
    if (name.size() >= kDebugFileNameField) {
        name.truncate(kDebugFileNameField - 1);
        qsizetype lead = name.size() - 1;
        while (lead > 0 && (static_cast<uchar>(name[lead]) & 0xC0) == 0x80)
            --lead;
        const uchar c = static_cast<uchar>(name[lead]);
        const qsizetype len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (lead + len > name.size())
            name.truncate(lead);
    }
    QByteArray field(kDebugFileNameField, '\0');
    std::memcpy(field.data(), name.constData(), static_cast<size_t>(name.size()));
    out += field;
    out += bytes;
    return out;
}

std::optional<DebugFileFrame> DecodeFileBody(const QByteArray& body)
{
    if (body.size() < kDebugFileNameField)
        return std::nullopt;
    return DebugFileFrame{FieldUtf8(body.constData(), kDebugFileNameField), body.mid(kDebugFileNameField)};
}

QByteArray EncodePausedBody(int line, const QString& file)
{
    QByteArray out(4, '\0');
    PutInt(out, 0, line);
    out += file.toUtf8();
    out += '\0';
    return out;
}

std::optional<DebugPausedAt> DecodePausedBody(const QByteArray& body)
{
    if (body.size() < 4)
        return std::nullopt;
    return DebugPausedAt{GetInt(body, 0), FieldUtf8(body.constData() + 4, body.size() - 4)};
}

QByteArray EncodeDebugFrame(int32_t type, int32_t tag, const QByteArray& body)
{
    return EncodeDebugHeader({type, static_cast<int32_t>(body.size()), tag}) + body;
}
