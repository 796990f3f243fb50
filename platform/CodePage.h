// Code-page conversions through iconv. Wide text is UTF-16 (QString).
// The system code page of the program's users is GBK (CP936).
#pragma once

#include <QString>
#include <string>
#include <string_view>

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

// UTF-16 code units as they stand, for text that is data (a value, a field, a document's text):
// QString::fromUtf16 and fromStdU16String take a leading U+FEFF for a byte-order mark and drop it,
// and a leading U+FFFE for a swapped mark and swap every unit after it.
inline QString FromUtf16Units(std::u16string_view units)
{
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
}

} // namespace codepage
