#include "core/StringConv.h"

#include "platform/CodePage.h"

namespace {

// The text up to (not including) its first NUL character.
QStringView UpToNul(const QString& in)
{
    const qsizetype nul = in.indexOf(QChar(u'\0'));
    return nul < 0 ? QStringView(in) : QStringView(in).left(nul);
}

QString CutAtNul(QString text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

// UTF-8 encoding that turns unpaired surrogates into U+FFFD, as the platform converters do.
std::string EncodeUtf8(QStringView in)
{
    std::string out;
    out.reserve(static_cast<size_t>(in.size()) * 3);
    auto put = [&out](char32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    };
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char16_t u = in[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < in.size() && QChar::isLowSurrogate(in[i + 1].unicode())) {
            put(QChar::surrogateToUcs4(u, in[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(u)) {
            put(0xFFFD);
        } else {
            put(u);
        }
    }
    return out;
}

} // namespace

int WideToUtf8(std::string& out, const QString& in)
{
    out = EncodeUtf8(UpToNul(in));
    return static_cast<int>(out.size());
}

std::string WideToUtf8(const QString& in)
{
    return EncodeUtf8(UpToNul(in));
}

int Utf8ToWide(const std::string& in, QString& out)
{
    const QString all = QString::fromUtf8(in.data(), static_cast<qsizetype>(in.size()));
    out = CutAtNul(all);
    return static_cast<int>(all.size());
}

QString Utf8ToWide(const std::string& in)
{
    return CutAtNul(QString::fromUtf8(in.data(), static_cast<qsizetype>(in.size())));
}

QString Utf8ToWide(const QByteArray& in)
{
    return CutAtNul(QString::fromUtf8(in));
}

int AnsiToWide(const std::string& in, QString& out)
{
    const QString all = codepage::ToUnicode(in, codepage::kSystem);
    out = CutAtNul(all);
    return static_cast<int>(all.size());
}

QString AnsiToWide(const std::string& in)
{
    return CutAtNul(codepage::ToUnicode(in, codepage::kSystem));
}

int WideToAnsi(std::string& out, const QString& in)
{
    out = codepage::FromUnicode(UpToNul(in).toString(), codepage::kSystem);
    return static_cast<int>(out.size());
}

std::string WideToAnsi(const QString& in)
{
    return codepage::FromUnicode(UpToNul(in).toString(), codepage::kSystem);
}

bool IsSamePath(const QString& a, const QString& b)
{
    return a.trimmed().toLower() == b.trimmed().toLower();
}

bool IsNonAsciiChar(int c)
{
    return c < 0 || c >= 224;
}

bool IsAsciiLetter(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

QString EscapeMarkup(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return out;
}
