// Reading and writing a document's text: byte-order marks, declared encodings, the UTF-8
// check, code-page conversion and the result-log entries that record each decision.
#include "xmldoc/XmlDocument.h"

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <typename Ch>
std::basic_string<Ch> Wide(std::string_view ascii)
{
    return std::basic_string<Ch>(ascii.begin(), ascii.end());
}

template <typename Ch>
void Log(std::basic_string<Ch>& log, unsigned flags, const char* word, std::string_view text, int number = -1)
{
    const auto t = Wide<Ch>(text);
    CXmlDocument<Ch>::AddResult(log, flags, word, std::basic_string_view<Ch>(t), number);
}

template <typename Ch>
void LogWord(std::basic_string<Ch>& log, unsigned flags, const char* word, int number = -1)
{
    CXmlDocument<Ch>::AddResult(log, flags, word, std::nullopt, number);
}

// "file_error" with the system's message (up to its first line break) and number.
template <typename Ch>
void LogFileError(std::basic_string<Ch>& log, int err)
{
    std::string msg = std::strerror(err);
    if (const size_t nl = msg.find_first_of("\r\n"); nl != std::string::npos)
        msg.resize(nl);
    Log(log, kXmlResMsg | kXmlResN, "file_error", msg, err);
}

// UTF-8 for the declaration sniffing: a broken sequence or an impossible lead byte gives "?".
std::u16string DecodeUtf8Lenient(const char* s, size_t n)
{
    std::u16string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        const unsigned b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char16_t>(b));
            ++i;
            continue;
        }
        int follow;
        char32_t cp;
        if ((b & 0xE0) == 0xC0) {
            follow = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            follow = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            follow = 3;
            cp = b & 0x07;
        } else {
            out.push_back(u'?');
            ++i;
            continue;
        }
        int k = 1;
        for (; k <= follow; ++k) {
            if (i + static_cast<size_t>(k) >= n)
                break;
            const unsigned c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (k <= follow) {
            out.push_back(u'?');
            i += static_cast<size_t>(k);
            continue;
        }
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += static_cast<size_t>(follow) + 1;
    }
    return out;
}

template <typename Ch>
std::string Narrow(const std::basic_string<Ch>& s)
{
    std::string out;
    out.reserve(s.size());
    for (Ch c : s)
        out.push_back(static_cast<unsigned>(c) < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// The iconv name for an encoding name; the UTF-32 names go by their byte order.
const char* IconvForEncoding(const std::string& encoding)
{
    int cp = CodePageFromName(encoding);
    if (cp == 65005)
        cp = encoding.size() >= 8 && encoding.compare(encoding.size() - 2, 2, "BE") == 0 ? 12001 : 12000;
    return IconvNameForCodePage(cp);
}

// The width of an encoding's units: 2 for UTF-16, 4 for UTF-32, 1 for the byte-oriented ones.
int UnitWidth(const char* iconvName)
{
    if (std::strncmp(iconvName, "UTF-16", 6) == 0)
        return 2;
    if (std::strncmp(iconvName, "UTF-32", 6) == 0)
        return 4;
    return 1;
}

// The marks that start UTF-32 and UTF-7 text (the UTF-7 one's fourth character holds bits of the
// next character).
const char kUtf32LeMark[] = {'\xFF', '\xFE', '\0', '\0'};
const char kUtf32BeMark[] = {'\0', '\0', '\xFE', '\xFF'};

bool StartsWithUtf7Mark(const std::string& data)
{
    return data.size() >= 4 && data.compare(0, 3, "+/v") == 0 && std::strchr("89+/", data[3]) != nullptr;
}

bool IsSystemCodePage(const char* iconvName)
{
    return std::strcmp(iconvName, codepage::kSystem) == 0;
}

bool IsUtf8(const char* iconvName)
{
    return std::strcmp(iconvName, "UTF-8") == 0;
}

// The document text as UTF-16 (the 8-bit build holds the system code page).
template <typename Ch>
QString ToQString(const std::basic_string<Ch>& text)
{
    if constexpr (sizeof(Ch) == 2)
        return codepage::FromUtf16Units(text);
    else
        return codepage::ToUnicode(text.data(), text.size(), codepage::kSystem);
}

template <typename Ch>
void FromQString(const QString& q, std::basic_string<Ch>& text, bool* lossy)
{
    if constexpr (sizeof(Ch) == 2) {
        text.assign(reinterpret_cast<const char16_t*>(q.utf16()), static_cast<size_t>(q.size()));
        if (lossy)
            *lossy = false;
    } else {
        text = codepage::FromUnicode(q, codepage::kSystem, lossy);
    }
}

// "file_error" with words for what the path names instead of a file (no system error number).
template <typename Ch>
void LogFileError(std::basic_string<Ch>& log, const QString& why)
{
    std::basic_string<Ch> msg;
    FromQString(why, msg, nullptr);
    CXmlDocument<Ch>::AddResult(log, kXmlResMsg, "file_error", std::basic_string_view<Ch>(msg));
}

bool ReadAll(int fd, std::string& data, int& error)
{
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > 0)
        data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (got == 0)
            return true;
        data.append(buf, static_cast<size_t>(got));
    }
}

} // namespace

template <typename Ch>
bool CXmlDocument<Ch>::ReadTextFile(const QString& path, String& text, String* log, unsigned* flags)
{
    String localLog;
    String& lg = log ? *log : localLog;
    lg.clear();
    text.clear();

    // Only a regular file is opened, without waiting: a named pipe would hold the caller until
    // another program writes to it, and a folder or a device is no text file.
    QFile f;
    QString why;
    int openError = 0;
    if (!OpenRegularFileForReading(path, f, &why, &openError)) {
        if (openError)
            LogFileError(lg, openError);
        else
            LogFileError(lg, why);
        return false;
    }
    std::string data;
    int readErr = 0;
    if (!ReadAll(f.handle(), data, readErr)) {
        LogFileError(lg, readErr);
        return false;
    }
    f.close();

    // The first bytes decide between byte-oriented text and 16- or 32-bit units (a mark, or the
    // first "<" in a wider unit) before any declaration is believed. UTF-16 text read without a
    // mark gets the mark flag, so it is written back with its mark.
    unsigned bom = 0;
    std::string encoding;
    size_t skip = 0;
    bool marked = false;
    const auto startsWith = [&data](const char* mark, size_t n) { return data.size() >= n && std::memcmp(data.data(), mark, n) == 0; };
    if (startsWith("\xEF\xBB\xBF", 3)) {
        encoding = "UTF-8", bom = kXmlDocUtf8Bom, skip = 3, marked = true;
    } else if (startsWith(kUtf32LeMark, 4)) {
        encoding = "UTF-32LE", skip = 4, marked = true;
    } else if (startsWith(kUtf32BeMark, 4)) {
        encoding = "UTF-32BE", skip = 4, marked = true;
    } else if (startsWith("\xFF\xFE", 2)) {
        encoding = "UTF-16LE", bom = kXmlDocUtf16LeFile, skip = 2, marked = true;
    } else if (startsWith("\xFE\xFF", 2)) {
        encoding = "UTF-16BE", bom = kXmlDocUtf16BeFile, skip = 2, marked = true;
    } else if (StartsWithUtf7Mark(data)) {
        encoding = "UTF-7", marked = true;
    } else if (startsWith("<\0\0\0", 4)) {
        encoding = "UTF-32LE";
    } else if (startsWith("\0\0\0<", 4)) {
        encoding = "UTF-32BE";
    } else if (startsWith("<\0", 2)) {
        encoding = "UTF-16LE", bom = kXmlDocUtf16LeFile;
    } else if (startsWith("\0<", 2)) {
        encoding = "UTF-16BE", bom = kXmlDocUtf16BeFile;
    }
    if (marked) {
        Log(lg, kXmlResEncoding, "bom", encoding);
    } else if (encoding.empty()) {
        const std::u16string head = DecodeUtf8Lenient(data.data(), std::min<size_t>(data.size(), 1024));
        encoding = Narrow(CXmlDocument<char16_t>::GetDeclaredEncoding(head));
        // Byte-oriented text that declares 16- or 32-bit units is mislabelled: the bytes decide.
        if (!encoding.empty() && UnitWidth(IconvForEncoding(encoding)) > 1)
            encoding.clear();
        else if (encoding.empty() && !data.empty() && data[0] == '<')
            encoding = "UTF-8";
    }
    if (flags)
        *flags = (*flags & ~static_cast<unsigned>(kXmlDocBomMask)) | bom;

    if (data.size() == skip) {
        Log(lg, kXmlResEncoding | kXmlResLength, "read", encoding, 0);
        return true;
    }

    if (encoding == "UTF-32LE" || encoding == "UTF-32BE" || encoding == "UTF-7") {
        const std::string bytes = data.substr(skip);
        Log(lg, kXmlResEncoding | kXmlResLength, "read", encoding, static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX)));
        QString wide = codepage::ToUnicode(bytes.data(), bytes.size(), encoding.c_str());
        if (encoding == "UTF-7" && wide.startsWith(QChar(0xFEFF)))
            wide.remove(0, 1);
        const qsizetype before = wide.size();
        wide.remove(QChar(0));
        if (wide.size() != before)
            LogWord(lg, kXmlResCount, "nulls_removed", static_cast<int>(before - wide.size()));
        bool lossy = false;
        FromQString(wide, text, &lossy);
        if (lossy)
            LogWord(lg, 0, "conversion_loss");
        return true;
    }

    if (bom == kXmlDocUtf16LeFile || bom == kXmlDocUtf16BeFile) {
        const size_t units = (data.size() - skip) / 2;
        Log(lg, kXmlResEncoding | kXmlResLength, "read", encoding, static_cast<int>(units));
        std::u16string u;
        u.reserve(units);
        const bool big = bom == kXmlDocUtf16BeFile;
        int nulls = 0;
        for (size_t k = 0; k < units; ++k) {
            const auto b0 = static_cast<unsigned char>(data[skip + 2 * k]);
            const auto b1 = static_cast<unsigned char>(data[skip + 2 * k + 1]);
            const char16_t unit = big ? static_cast<char16_t>((b0 << 8) | b1) : static_cast<char16_t>((b1 << 8) | b0);
            if (unit == 0)
                ++nulls;
            else
                u.push_back(unit);
        }
        if (nulls)
            LogWord(lg, kXmlResCount, "nulls_removed", nulls);
        if (big)
            LogWord(lg, 0, "endian_swap");
        if constexpr (sizeof(Ch) == 2) {
            text = std::move(u);
        } else {
            bool lossy = false;
            FromQString(codepage::FromUtf16Units(u), text, &lossy);
            if (lossy)
                LogWord(lg, 0, "conversion_loss");
        }
        return true;
    }

    std::string bytes = data.substr(skip);
    Log(lg, kXmlResEncoding | kXmlResLength, "read", encoding, static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX)));
    const size_t before = bytes.size();
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
    if (bytes.size() != before)
        LogWord(lg, kXmlResCount, "nulls_removed", static_cast<int>(before - bytes.size()));
    if (encoding.empty()) {
        int sequences = 0;
        const bool utf8 = DetectUtf8(bytes.data(), bytes.size(), &sequences);
        if (utf8) {
            encoding = "UTF-8";
            Log(lg, kXmlResEncoding | kXmlResUpdate, "read", encoding);
        }
        LogWord(lg, kXmlResCount, "utf8_detection", utf8 ? sequences : -1);
    }
    const char* from = IconvForEncoding(encoding);
    if constexpr (sizeof(Ch) == 1) {
        if (IsSystemCodePage(from)) {
            text = std::move(bytes);
            return true;
        }
    }
    // The mark, if any, was taken off above: a U+FEFF after it is a character of the text (which
    // QString::fromUtf8 would drop).
    const QString wide = IsUtf8(from) ? QString(QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom)(
                                            QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))))
                                      : codepage::ToUnicode(bytes.data(), bytes.size(), from);
    bool lossy = false;
    FromQString(wide, text, &lossy);
    Log(lg, kXmlResEncoding | kXmlResLength, "converted_to", sizeof(Ch) == 2 ? "UTF-16" : "ANSI",
        static_cast<int>(std::min<size_t>(text.size(), INT_MAX)));
    if (lossy)
        LogWord(lg, 0, "conversion_loss");
    return true;
}

template <typename Ch>
bool CXmlDocument<Ch>::WriteTextFile(const String& text, const QString& path, String* log, unsigned* flags,
                                     WriteResult* result)
{
    String localLog;
    String& lg = log ? *log : localLog;
    lg.clear();
    const unsigned fl = flags ? *flags : 0;
    const auto failed = [&lg, result](WriteResult written) {
        LogFileError(lg, written.error());
        if (result)
            *result = std::move(written);
        return false;
    };
    AtomicFile file(path);
    if (WriteResult opened = file.Open(); opened.failed())
        return failed(std::move(opened));

    std::string bytes;
    std::string encoding;
    int unit = 1;
    if (fl & kXmlDocUtf8Bom) {
        encoding = "UTF-8";
        bytes = "\xEF\xBB\xBF";
    } else if (fl & kXmlDocUtf16LeFile) {
        encoding = "UTF-16LE";
        bytes = "\xFF\xFE";
        unit = 2;
    } else if (fl & kXmlDocUtf16BeFile) {
        encoding = "UTF-16BE";
        bytes = "\xFE\xFF";
        unit = 2;
    }
    if (!encoding.empty()) {
        Log(lg, kXmlResEncoding, "bom", encoding);
    } else {
        encoding = Narrow(GetDeclaredEncoding(text));
        if (encoding.empty())
            encoding = "UTF-8";
        // 16- and 32-bit text is always written with its mark, UTF-7 too: without one the
        // reader could not tell it from bytes.
        const char* to = IconvForEncoding(encoding);
        if (UnitWidth(to) == 2) {
            encoding = to;
            bytes = encoding == "UTF-16BE" ? "\xFE\xFF" : "\xFF\xFE";
            unit = 2;
        } else if (UnitWidth(to) == 4) {
            bytes.assign(std::strcmp(to, "UTF-32BE") == 0 ? kUtf32BeMark : kUtf32LeMark, 4);
        }
        if (!bytes.empty())
            Log(lg, kXmlResEncoding, "bom", to);
    }

    if (text.empty()) {
        Log(lg, kXmlResEncoding | kXmlResLength, "write", encoding, 0);
    } else if (unit == 2) {
        const QString wide = ToQString(text);
        const bool big = encoding == "UTF-16BE";
        bytes.reserve(bytes.size() + static_cast<size_t>(wide.size()) * 2);
        for (const QChar qc : wide) {
            const char16_t c = qc.unicode();
            const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
            bytes.push_back(big ? hi : lo);
            bytes.push_back(big ? lo : hi);
        }
        if (big)
            LogWord(lg, 0, "endian_swap");
        Log(lg, kXmlResEncoding | kXmlResLength, "write", encoding, static_cast<int>(wide.size()));
    } else {
        const char* to = IconvForEncoding(encoding);
        std::string out;
        bool lossy = false;
        bool converted = true;
        if constexpr (sizeof(Ch) == 1) {
            if (IsSystemCodePage(to)) {
                out = text;
                converted = false;
            }
        }
        if (converted) {
            const QString wide = ToQString(text);
            if (IsUtf8(to)) {
                const QByteArray u8 = wide.toUtf8();
                out.assign(u8.constData(), static_cast<size_t>(u8.size()));
            } else if (std::strcmp(to, "UTF-7") == 0) {
                out = codepage::FromUnicode(QChar(0xFEFF) + wide, to, &lossy);
            } else {
                out = codepage::FromUnicode(wide, to, &lossy);
            }
            Log(lg, kXmlResEncoding | kXmlResLength, "converted_from", "UTF-16", static_cast<int>(wide.size()));
            if (lossy)
                LogWord(lg, 0, "conversion_loss");
        }
        bytes += out;
        Log(lg, kXmlResEncoding | kXmlResLength, "write", encoding, static_cast<int>(std::min<size_t>(out.size(), INT_MAX)));
    }

    if (WriteResult committed = file.Commit(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
        committed.failed())
        return failed(std::move(committed));
    if (result)
        *result = WriteResult();
    return true;
}

template <typename Ch>
bool CXmlDocument<Ch>::LoadFile(const QString& path)
{
    const bool read = ReadTextFile(path, m_strDoc, &m_strResult, &m_nDocFlags);
    const bool wellFormed = ParseDocument();
    return read && wellFormed;
}

template <typename Ch>
bool CXmlDocument<Ch>::SaveFile(const QString& path)
{
    return WriteTextFile(m_strDoc, path, &m_strResult, &m_nDocFlags);
}

#define QUV_XML_FILE_MEMBERS(Ch)                                                                                       \
    template bool CXmlDocument<Ch>::ReadTextFile(const QString&, String&, String*, unsigned*);                        \
    template bool CXmlDocument<Ch>::WriteTextFile(const String&, const QString&, String*, unsigned*, WriteResult*);   \
    template bool CXmlDocument<Ch>::LoadFile(const QString&);                                                          \
    template bool CXmlDocument<Ch>::SaveFile(const QString&);
QUV_XML_FILE_MEMBERS(char)
QUV_XML_FILE_MEMBERS(char16_t)
