#include "AdbPacket.h"

#include <QtEndian>

namespace adbsim {

static uint32_t Checksum(const QByteArray& data)
{
    uint32_t sum = 0;
    for (char c : data)
        sum += static_cast<uint8_t>(c);
    return sum;
}

QByteArray EncodeAdbPacket(const AdbPacket& p)
{
    QByteArray out(24, '\0');
    auto* h = reinterpret_cast<uchar*>(out.data());
    qToLittleEndian<uint32_t>(p.command, h);
    qToLittleEndian<uint32_t>(p.arg0, h + 4);
    qToLittleEndian<uint32_t>(p.arg1, h + 8);
    qToLittleEndian<uint32_t>(static_cast<uint32_t>(p.data.size()), h + 12);
    qToLittleEndian<uint32_t>(Checksum(p.data), h + 16);
    qToLittleEndian<uint32_t>(p.command ^ 0xffffffffu, h + 20);
    out.append(p.data);
    return out;
}

std::optional<AdbPacket> AdbPacketDecoder::Next()
{
    if (failed_ || buffer_.size() < 24)
        return std::nullopt;
    const auto* h = reinterpret_cast<const uchar*>(buffer_.constData());
    AdbPacket p;
    p.command = qFromLittleEndian<uint32_t>(h);
    p.arg0 = qFromLittleEndian<uint32_t>(h + 4);
    p.arg1 = qFromLittleEndian<uint32_t>(h + 8);
    const uint32_t length = qFromLittleEndian<uint32_t>(h + 12);
    const uint32_t magic = qFromLittleEndian<uint32_t>(h + 20);
    if (magic != (p.command ^ 0xffffffffu) || length > maxPayload_) {
        failed_ = true;
        return std::nullopt;
    }
    if (static_cast<uint32_t>(buffer_.size()) < 24 + length)
        return std::nullopt;
    p.data = buffer_.mid(24, length);
    buffer_.remove(0, 24 + length);
    return p;
}

} // namespace adbsim
