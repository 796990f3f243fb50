// AES-256 (FIPS-197) block cipher, and the hexadecimal ECB string form in which older versions
// stored the remembered password. Used only to read such a stored value and move it away.
#pragma once

#include <cstdint>
#include <string>

class CAes {
public:
    // The key text is copied into 32 key bytes; missing bytes are zero.
    explicit CAes(const std::string& key);
    void Cipher(const uint8_t in[16], uint8_t out[16]) const;
    void InvCipher(const uint8_t in[16], uint8_t out[16]) const;

private:
    void KeyExpansion(const uint8_t key[32]);
    uint8_t m_w[240];
};

// Zero-padded 16-byte blocks, each enciphered alone, appended as lower-case hex ("%02x").
void AesEncryptString(const std::string& key, std::string& out, const std::string& plain);
// 32 hex digits per block, each block deciphered alone; its bytes up to the first zero appended.
void AesDecryptString(const std::string& key, std::string& out, const std::string& hex);
