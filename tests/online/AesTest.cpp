#include "online/Aes.h"

#include <gtest/gtest.h>

namespace {
std::string Hex(const uint8_t* b, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}
} // namespace

TEST(Aes, Fips197Aes256Vector)
{
    std::string key;
    for (int i = 0; i < 32; ++i)
        key += char(i);
    const uint8_t plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    CAes aes(key);
    uint8_t enc[16], dec[16];
    aes.Cipher(plain, enc);
    EXPECT_EQ(Hex(enc, 16), "8ea2b7ca516745bfeafc49904b496089");
    aes.InvCipher(enc, dec);
    EXPECT_EQ(Hex(dec, 16), Hex(plain, 16));
}

TEST(Aes, StoredPasswordFormRoundTrips)
{
    struct Case {
        std::string plain;
        size_t hexLength;
    } cases[] = {{"", 0}, {"abc", 32}, {"0123456789abcdef", 32}, {"0123456789abcdefg", 64}, {"\xc3\xdc\xc2\xeb", 32}};
    for (const auto& c : cases) {
        std::string hex;
        AesEncryptString("Tivra", hex, c.plain);
        EXPECT_EQ(hex.size(), c.hexLength) << c.plain;
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
        std::string back;
        AesDecryptString("Tivra", back, hex);
        EXPECT_EQ(back, c.plain);
    }
    // The key is padded with zero bytes, so "Tivra" and "Tivra\0" are the same key.
    std::string a, b;
    AesEncryptString("Tivra", a, "secret");
    AesEncryptString(std::string("Tivra\0", 6), b, "secret");
    EXPECT_EQ(a, b);
}
