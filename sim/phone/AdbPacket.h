// Messages of the debug bridge transport: a 24-byte little-endian header and its payload.
// AdbPacketDecoder turns a byte stream into messages; EncodeAdbPacket does the reverse.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace adbsim {

enum AdbCommand : uint32_t {
    A_CNXN = 0x4e584e43,
    A_AUTH = 0x48545541,
    A_OPEN = 0x4e45504f,
    A_OKAY = 0x59414b4f,
    A_CLSE = 0x45534c43,
    A_WRTE = 0x45545257,
};

struct AdbPacket {
    uint32_t command = 0;
    uint32_t arg0 = 0;
    uint32_t arg1 = 0;
    QByteArray data;
};

QByteArray EncodeAdbPacket(const AdbPacket& p);

class AdbPacketDecoder {
public:
    // Largest payload accepted from the peer; a bigger announced length is a protocol error.
    explicit AdbPacketDecoder(uint32_t maxPayload) : maxPayload_(maxPayload) {}
    void Feed(const QByteArray& bytes) { buffer_.append(bytes); }
    // The next complete message, if any. Sets Failed() on a malformed header.
    std::optional<AdbPacket> Next();
    bool Failed() const { return failed_; }

private:
    QByteArray buffer_;
    uint32_t maxPayload_;
    bool failed_ = false;
};

} // namespace adbsim
