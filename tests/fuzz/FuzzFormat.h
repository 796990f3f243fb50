// Checks that the script and layout formatter targets share.
#pragma once

#include "FuzzSupport.h"

#include "editor/BlockWords.h"
#include "tests/editor/ScriptLines.h"

#include <algorithm>

// On the input's lines and on what a formatter made of them: it stops only at a line that is too
// long or that indentation makes too long (never without indenting), and what it writes holds no
// line of the limit and stays within bounds of its input. Returns the output's lines (none when it
// stopped).
inline QList<QByteArray> CheckFormatterOutput(const QList<QByteArray>& lines, qsizetype inputSize, int tabWidth, bool ok,
                                              const QByteArray& text)
{
    const bool shortLines = std::all_of(lines.begin(), lines.end(), [](const QByteArray& l) { return l.size() < kMaxLineBytes; });
    if (!ok) {
        FUZZ_CHECK(tabWidth > 0 || !shortLines, QStringLiteral("stopped without indenting"));
        return {};
    }
    FUZZ_CHECK(shortLines, QStringLiteral("formatted a text with a line too long"));
    const QList<QByteArray> outLines = ScriptLines(text);
    for (const QByteArray& l : outLines)
        FUZZ_CHECK(l.size() < kMaxLineBytes, QStringLiteral("wrote a line of %1 bytes").arg(l.size()));
    FUZZ_CHECK(!FormatOutgrows(text.size(), inputSize), QStringLiteral("%1 bytes from %2").arg(text.size()).arg(inputSize));
    return outLines;
}
