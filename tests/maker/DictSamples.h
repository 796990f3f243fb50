// Small dictionary files on which the reader and the writer once disagreed; shared by the tests and
// the fuzz target's seeds.
#pragma once

#include <QByteArray>

namespace dictsamples {

// PC: an empty line, then a line whose first bytes are EF BB BF. Without the empty line the file
// would start like an Android file.
inline QByteArray PcStartsLikeAMark()
{
    return QByteArray("\r\n\xEF\xBB\xBF\xA1$x$0.0.1$1\r\n");
}

// PC: "a$" and five carriage returns, seven bytes before the line feed; the entry alone makes a
// line of five ("a$$$" and CR).
inline QByteArray LineShortAfterCrRemoval()
{
    return QByteArray("a$\r\r\r\r\r\n");
}

// Android: a line of seven bytes without CR whose three-byte character takes two in GBK.
inline QByteArray AndroidLineShortAsPc()
{
    return QByteArray("\xEF\xBB\xBF" "A$\xE4\xB8\xAD$$\n");
}

} // namespace dictsamples
