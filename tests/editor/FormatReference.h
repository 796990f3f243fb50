// The formatter as it was written first, line by line on decoded lines: the reference the one-pass
// formatter must match byte for byte.
#pragma once

#include "editor/BlockWords.h"
#include "maker/ScriptRegions.h"

#include <QByteArray>
#include <QList>
#include <QStringDecoder>
#include <algorithm>
#include <vector>

namespace quvtest {

inline FormatResult ReferenceFormatLines(const QList<QByteArray>& lines, int tabWidth, bool deleteBlankLast)
{
    const auto blankOrTab = [](char c) { return c == ' ' || c == '\t'; };
    const auto stop = [](int line, bool outgrown) {
        FormatResult r;
        r.ok = false;
        r.longLine = line;
        r.outgrown = outgrown;
        return r;
    };
    FormatResult result;
    QByteArray& out = result.text;
    QByteArray script;
    std::vector<qsizetype> starts;
    for (const QByteArray& line : lines) {
        starts.push_back(script.size());
        script += line;
    }
    const std::vector<ScriptPlace> places = ScriptPlacesAt(script, starts);
    // The compiler pairs "\r\n" and "\n\r" into one line break: the break byte left open at the end
    // of the input and of the output read so far, 0 when there is none.
    const auto lineBreak = [](char c) { return c == '\r' || c == '\n'; };
    const auto openBreakAfter = [&lineBreak](char open, const QByteArray& s) {
        for (const char c : s)
            open = !lineBreak(c) ? '\0' : open && open != c ? '\0' : c;
        return open;
    };
    char inBreak = 0;
    char outBreak = 0;
    int depth = 0;
    qsizetype blankLineAt = -1; // where the last written line begins when it is blank
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& raw = lines[i];
        if (raw.size() >= kMaxLineBytes)
            return stop(static_cast<int>(i), false); // the first line too long, in the input or written
        const char inBreakBefore = inBreak;
        inBreak = openBreakAfter(inBreak, raw);
        if (places[static_cast<size_t>(i)].kind != ScriptRegion::Code) {
            out += raw;
            if (FormatOutgrows(out.size(), script.size()))
                return stop(static_cast<int>(i), true);
            outBreak = openBreakAfter(outBreak, raw);
            blankLineAt = -1;
            continue;
        }
        const QByteArray text = SkipBlanks(raw);
        const bool blank = text.isEmpty() || text.startsWith('\r') || text.startsWith('\n');
        if (deleteBlankLast && std::all_of(raw.begin(), raw.end(), blankOrTab)) {
            if (!raw.isEmpty()) {
                out.chop(out.endsWith("\r\n") ? 2 : (out.endsWith('\n') || out.endsWith('\r')) ? 1 : 0);
                if (blankLineAt >= 0)
                    out.truncate(blankLineAt);
            }
            continue;
        }
        // Only the text's first line may begin with a byte-order mark that decoding drops.
        const QString line = i == 0 ? QString::fromUtf8(raw)
                                    : QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless)(raw);
        const bool closes = IsBlockCloser(line) || IsBlockCloserWithComment(line);
        if (closes && depth > 0)
            --depth;
        QByteArray written = QByteArray(depth * std::max(0, tabWidth), ' ') + text;
        if (i == 0 && text.size() < raw.size() && (text.startsWith('#') || text.startsWith("\xEF\xBB\xBF")))
            written = raw;
        // A blank line stays as it is where its line end would join the one before it or part from it.
        if (blank && !text.isEmpty()) {
            const char c = text[0];
            if (lineBreak(written[0]) && ((out.endsWith('\r') && c == '\n') || (outBreak && outBreak != c)))
                written = raw;
            else if (!lineBreak(written[0]) && raw.startsWith(c) && inBreakBefore && inBreakBefore != c)
                written = raw;
        }
        if (written.size() >= kMaxLineBytes)
            return stop(static_cast<int>(i), false);
        blankLineAt = blank ? out.size() : -1;
        out += written;
        outBreak = openBreakAfter(outBreak, written);
        if (FormatOutgrows(out.size(), script.size()))
            return stop(static_cast<int>(i), true);
        if (IsBlockOpener(line))
            ++depth;
        else if (written.startsWith("function ") || written.startsWith("功能 "))
            depth = 1;
    }
    return result;
}

} // namespace quvtest
