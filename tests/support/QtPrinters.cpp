#include "QtPrinters.h"

#include <QByteArray>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <cstdio>
#include <ostream>

namespace {

// The bytes in double quotes: UTF-8 as it is, the quote, the backslash and control characters
// escaped as in C, so that a line break or a stray NUL shows. Bytes that are no UTF-8 text (another
// code page, binary data) are escaped from 0x80 up as well.
void PrintQuoted(const QByteArray& bytes, std::ostream* os)
{
    const bool utf8 = QString::fromUtf8(bytes).toUtf8() == bytes;
    *os << '"';
    for (const char c : bytes) {
        switch (c) {
        case '"': *os << "\\\""; break;
        case '\\': *os << "\\\\"; break;
        case '\n': *os << "\\n"; break;
        case '\r': *os << "\\r"; break;
        case '\t': *os << "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || (!utf8 && static_cast<unsigned char>(c) >= 0x80)) {
                char code[8];
                std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(c));
                *os << code;
            } else {
                *os << c;
            }
        }
    }
    *os << '"';
}

} // namespace

QT_BEGIN_NAMESPACE

void PrintTo(const QString& text, std::ostream* os)
{
    PrintQuoted(text.toUtf8(), os);
}

void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    PrintQuoted(bytes, os);
}

void PrintTo(const QUrl& url, std::ostream* os)
{
    PrintQuoted(url.toString().toUtf8(), os);
}

void PrintTo(const QPoint& point, std::ostream* os)
{
    *os << '(' << point.x() << ", " << point.y() << ')';
}

void PrintTo(const QSize& size, std::ostream* os)
{
    *os << size.width() << 'x' << size.height();
}

void PrintTo(const QRect& rect, std::ostream* os)
{
    *os << rect.width() << 'x' << rect.height() << (rect.x() < 0 ? "" : "+") << rect.x() << (rect.y() < 0 ? "" : "+") << rect.y();
}

void PrintTo(const QColor& colour, std::ostream* os)
{
    if (!colour.isValid())
        *os << "invalid colour";
    else
        *os << colour.name(colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb).toStdString();
}

QT_END_NAMESPACE
