// The syntax check of one script, in this process, on the Lua library the compiler is built on.
#pragma once

#include <QByteArray>
#include <QString>

// Parses text as the compiler's parse-only run does for a file named fileName (a leading byte-order
// mark and a first line starting with '#' are skipped, rows keep their numbers). Returns an empty
// string when the text parses, else the compiler's message without its program name, e.g.
// "a.t:3: '}' expected near '3'".
QString CheckLuaSyntax(const QByteArray& text, const QString& fileName);
