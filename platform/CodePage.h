// Code-page conversions through iconv. Wide text is UTF-16 (QString).
// The system code page of the program's users is GBK (CP936).
#pragma once

#include <QString>
#include <string>

namespace codepage {

inline constexpr const char* kSystem = "CP936";
inline constexpr const char* kUtf8 = "UTF-8";

// Is the code page known to iconv?
bool IsSupported(const char* name);

// Bytes in the code page -> UTF-16. Undecodable bytes become U+FFFD and set *lossy.
QString ToUnicode(const char* data, size_t size, const char* codePage, bool* lossy = nullptr);
inline QString ToUnicode(const std::string& bytes, const char* codePage, bool* lossy = nullptr)
{
    return ToUnicode(bytes.data(), bytes.size(), codePage, lossy);
}

// UTF-16 -> bytes in the code page. Characters without a representation become "?" and set *lossy.
std::string FromUnicode(const QString& text, const char* codePage, bool* lossy = nullptr);

} // namespace codepage
