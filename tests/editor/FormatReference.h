// The formatter as it was written first, line by line on decoded lines: the reference the one-pass
// formatter must match byte for byte.
#pragma once

#include "editor/BlockWords.h"
#include "maker/ScriptRegions.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <vector>

namespace quvtest {

inline FormatResult ReferenceFormatLines(const QList<QByteArray>& lines, int tabWidth, bool deleteBlankLast)
{
    const auto blankOrTab = [](char c) { return c == ' ' || c == '\t'; };
    FormatResult result;
    QByteArray& out = result.text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].size() >= kMaxLineBytes) {
            result.ok = false;
            result.longLine = static_cast<int>(i);
            return result;
        }
    }
    QByteArray script;
    std::vector<qsizetype> starts;
    for (const QByteArray& line : lines) {
        starts.push_back(script.size());
        script += line;
    }
    const std::vector<ScriptPlace> places = ScriptPlacesAt(script, starts);
    int depth = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& raw = lines[i];
        if (places[static_cast<size_t>(i)].kind != ScriptRegion::Code) {
            out += raw;
            continue;
        }
        if (deleteBlankLast && std::all_of(raw.begin(), raw.end(), blankOrTab)) {
            out.chop(out.endsWith("\r\n") ? 2 : (out.endsWith('\n') || out.endsWith('\r')) ? 1 : 0);
            continue;
        }
        const QString line = QString::fromUtf8(raw);
        const bool closes = IsBlockCloser(line) || IsBlockCloserWithComment(line);
        const QByteArray text = SkipBlanks(raw);
        if (IsBlockOpener(line)) {
            if (closes && depth > 0)
                --depth;
            out += QByteArray(depth * tabWidth, ' ') + text;
            ++depth;
        } else {
            if (closes && depth > 0)
                --depth;
            const QByteArray written = QByteArray(depth * tabWidth, ' ') + text;
            if (written.startsWith("function ") || written.startsWith("功能 "))
                depth = 1;
            out += written;
        }
    }
    return result;
}

} // namespace quvtest
