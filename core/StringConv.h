// Text crossings between the UTF-16 interface text (QString) and byte strings.
//  - WideToUtf8 / WideToAnsi: the text up to its first NUL character, as UTF-8 or as the system code page
//    (GBK); characters GBK cannot hold become "?". Unpaired surrogates become U+FFFD in UTF-8.
//    The int form stores into `out` and returns the byte count.
//  - Utf8ToWide / AnsiToWide: all bytes are converted (invalid sequences become U+FFFD); the text
//    handed back ends before the first NUL character of the result, while the int form returns the
//    number of UTF-16 units the whole conversion produced.
//  - IsSamePath: both paths trimmed and lower-cased, then compared exactly ("/" and "\" differ).
//  - IsNonAsciiChar / IsAsciiLetter: byte classification of the editor's word scanning.
//  - EscapeMarkup: plain text made safe inside markup: "&", "<" and ">" become entities; quotes stay
//    as they are (callers that colour quoted strings look for them afterwards).
// All functions are reentrant.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>

int WideToUtf8(std::string& out, const QString& in);
int Utf8ToWide(const std::string& in, QString& out);
int AnsiToWide(const std::string& in, QString& out);
int WideToAnsi(std::string& out, const QString& in);

std::string WideToUtf8(const QString& in);
QString Utf8ToWide(const std::string& in);
QString Utf8ToWide(const QByteArray& in);
QString AnsiToWide(const std::string& in);
std::string WideToAnsi(const QString& in);

bool IsSamePath(const QString& a, const QString& b);
bool IsNonAsciiChar(int c);
bool IsAsciiLetter(int c);
QString EscapeMarkup(const QString& text);
