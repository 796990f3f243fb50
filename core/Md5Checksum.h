// MD5 message digest (RFC 1321).
//  - CMD5Checksum: Update() with any number of byte blocks, then Final() gives the 16 digest bytes as
//    32 upper-case hexadecimal characters. One object serves one digest.
//  - GetFileMD5(path): the digest of a whole file, read in 1,024-byte blocks; an empty text when the file
//    cannot be opened or a read fails. Never throws.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

class CMD5Checksum {
public:
    CMD5Checksum();
    virtual ~CMD5Checksum() = default;

    void Update(const void* data, size_t count);
    QString Final();

private:
    void Transform(const uint8_t block[64]);

    uint8_t m_buffer[64];
    uint32_t m_count[2]; // bit count, low half first
    uint32_t m_state[4];
};

QString GetFileMD5(const QString& path);
