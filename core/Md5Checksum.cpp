#include "core/Md5Checksum.h"

#include <QFile>
#include <cstring>

namespace {

inline uint32_t RotateLeft(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Per-step shift amounts and sine-derived constants of the four rounds.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

} // namespace

CMD5Checksum::CMD5Checksum() : m_buffer{}, m_count{0, 0}, m_state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476}
{
}

void CMD5Checksum::Transform(const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLe32(block + 4 * i);
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t next = b + RotateLeft(a + f + kSine[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void CMD5Checksum::Update(const void* data, size_t count)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    size_t used = (m_count[0] >> 3) & 0x3F;
    const uint64_t bits = (uint64_t(m_count[1]) << 32 | m_count[0]) + uint64_t(count) * 8;
    m_count[0] = static_cast<uint32_t>(bits);
    m_count[1] = static_cast<uint32_t>(bits >> 32);

    if (used > 0) {
        const size_t take = std::min(count, 64 - used);
        std::memcpy(m_buffer + used, in, take);
        used += take;
        in += take;
        count -= take;
        if (used < 64)
            return;
        Transform(m_buffer);
    }
    for (; count >= 64; count -= 64, in += 64)
        Transform(in);
    if (count > 0)
        std::memcpy(m_buffer, in, count);
}

QString CMD5Checksum::Final()
{
    uint8_t length[8];
    for (int i = 0; i < 4; ++i) {
        length[i] = static_cast<uint8_t>(m_count[0] >> (8 * i));
        length[4 + i] = static_cast<uint8_t>(m_count[1] >> (8 * i));
    }
    const size_t used = (m_count[0] >> 3) & 0x3F;
    const size_t padLen = used < 56 ? 56 - used : 120 - used;
    static const uint8_t kPadding[64] = {0x80};
    Update(kPadding, padLen);
    Update(length, 8);

    static const char kHex[] = "0123456789ABCDEF";
    QString text;
    text.reserve(32);
    for (uint32_t word : m_state) {
        for (int i = 0; i < 4; ++i) {
            const uint8_t byte = static_cast<uint8_t>(word >> (8 * i));
            text.append(QLatin1Char(kHex[byte >> 4]));
            text.append(QLatin1Char(kHex[byte & 0x0F]));
        }
    }
    return text;
}

QString GetFileMD5(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    CMD5Checksum md5;
    char block[1024];
    for (;;) {
        const qint64 n = file.read(block, sizeof(block));
        if (n < 0)
            return QString();
        if (n == 0)
            break;
        md5.Update(block, static_cast<size_t>(n));
    }
    return md5.Final();
}
