#include "online/Aes.h"

#include <algorithm>
#include <cstring>

namespace {

const uint8_t kSbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76, 0xca, 0x82, 0xc9,
    0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0, 0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f,
    0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15, 0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07,
    0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75, 0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3,
    0x29, 0xe3, 0x2f, 0x84, 0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58,
    0xcf, 0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8, 0x51, 0xa3,
    0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2, 0xcd, 0x0c, 0x13, 0xec, 0x5f,
    0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73, 0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88,
    0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb, 0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac,
    0x62, 0x91, 0x95, 0xe4, 0x79, 0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a,
    0xae, 0x08, 0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a, 0x70,
    0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e, 0xe1, 0xf8, 0x98, 0x11,
    0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf, 0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42,
    0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};

uint8_t InvSbox(uint8_t v)
{
    static uint8_t inv[256];
    static bool made = [] {
        for (int i = 0; i < 256; ++i)
            inv[kSbox[i]] = uint8_t(i);
        return true;
    }();
    (void)made;
    return inv[v];
}

uint8_t XTime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

uint8_t Mul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return r;
}

constexpr int kNr = 14;

void AddRoundKey(uint8_t s[16], const uint8_t* w) { for (int i = 0; i < 16; ++i) s[i] ^= w[i]; }

// State bytes in column order: s[4*c + r].
void ShiftRows(uint8_t s[16], bool inverse)
{
    uint8_t t[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            t[4 * c + r] = inverse ? s[4 * ((c - r + 4) % 4) + r] : s[4 * ((c + r) % 4) + r];
    std::memcpy(s, t, 16);
}

void MixColumns(uint8_t s[16], bool inverse)
{
    for (int c = 0; c < 4; ++c) {
        uint8_t* col = s + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        if (!inverse) {
            col[0] = uint8_t(Mul(a0, 2) ^ Mul(a1, 3) ^ a2 ^ a3);
            col[1] = uint8_t(a0 ^ Mul(a1, 2) ^ Mul(a2, 3) ^ a3);
            col[2] = uint8_t(a0 ^ a1 ^ Mul(a2, 2) ^ Mul(a3, 3));
            col[3] = uint8_t(Mul(a0, 3) ^ a1 ^ a2 ^ Mul(a3, 2));
        } else {
            col[0] = uint8_t(Mul(a0, 14) ^ Mul(a1, 11) ^ Mul(a2, 13) ^ Mul(a3, 9));
            col[1] = uint8_t(Mul(a0, 9) ^ Mul(a1, 14) ^ Mul(a2, 11) ^ Mul(a3, 13));
            col[2] = uint8_t(Mul(a0, 13) ^ Mul(a1, 9) ^ Mul(a2, 14) ^ Mul(a3, 11));
            col[3] = uint8_t(Mul(a0, 11) ^ Mul(a1, 13) ^ Mul(a2, 9) ^ Mul(a3, 14));
        }
    }
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

} // namespace

CAes::CAes(const std::string& key)
{
    uint8_t k[32] = {};
    std::memcpy(k, key.data(), std::min<size_t>(key.size(), 32));
    KeyExpansion(k);
}

void CAes::KeyExpansion(const uint8_t key[32])
{
    std::memcpy(m_w, key, 32);
    uint8_t rcon = 1;
    for (int i = 8; i < 4 * (kNr + 1); ++i) {
        uint8_t t[4];
        std::memcpy(t, m_w + 4 * (i - 1), 4);
        if (i % 8 == 0) {
            const uint8_t first = t[0];
            t[0] = uint8_t(kSbox[t[1]] ^ rcon);
            t[1] = kSbox[t[2]];
            t[2] = kSbox[t[3]];
            t[3] = kSbox[first];
            rcon = XTime(rcon);
        } else if (i % 8 == 4) {
            for (auto& b : t)
                b = kSbox[b];
        }
        for (int j = 0; j < 4; ++j)
            m_w[4 * i + j] = uint8_t(m_w[4 * (i - 8) + j] ^ t[j]);
    }
}

void CAes::Cipher(const uint8_t in[16], uint8_t out[16]) const
{
    uint8_t s[16];
    std::memcpy(s, in, 16);
    AddRoundKey(s, m_w);
    for (int round = 1; round <= kNr; ++round) {
        for (auto& b : s)
            b = kSbox[b];
        ShiftRows(s, false);
        if (round != kNr)
            MixColumns(s, false);
        AddRoundKey(s, m_w + 16 * round);
    }
    std::memcpy(out, s, 16);
}

void CAes::InvCipher(const uint8_t in[16], uint8_t out[16]) const
{
    uint8_t s[16];
    std::memcpy(s, in, 16);
    AddRoundKey(s, m_w + 16 * kNr);
    for (int round = kNr - 1; round >= 0; --round) {
        ShiftRows(s, true);
        for (auto& b : s)
            b = InvSbox(b);
        AddRoundKey(s, m_w + 16 * round);
        if (round != 0)
            MixColumns(s, true);
    }
    std::memcpy(out, s, 16);
}

void AesEncryptString(const std::string& key, std::string& out, const std::string& plain)
{
    const CAes aes(key);
    static const char* digits = "0123456789abcdef";
    for (size_t pos = 0; pos < plain.size(); pos += 16) {
        uint8_t block[16] = {};
        std::memcpy(block, plain.data() + pos, std::min<size_t>(16, plain.size() - pos));
        uint8_t enc[16];
        aes.Cipher(block, enc);
        for (uint8_t b : enc) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
}

void AesDecryptString(const std::string& key, std::string& out, const std::string& hex)
{
    const CAes aes(key);
    for (size_t pos = 0; pos + 32 <= hex.size(); pos += 32) {
        uint8_t block[16];
        for (int i = 0; i < 16; ++i)
            block[i] = uint8_t(HexDigit(hex[pos + 2 * i]) * 16 + HexDigit(hex[pos + 2 * i + 1]));
        uint8_t dec[16];
        aes.InvCipher(block, dec);
        size_t n = 0;
        while (n < 16 && dec[n] != 0)
            ++n;
        out.append(reinterpret_cast<const char*>(dec), n);
    }
}
