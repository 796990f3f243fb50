// A script's text cut into lines as the editor cuts it: each line with its own line end (CR LF,
// LF or a lone CR); the last line, empty after a final line end, is there too.
#pragma once

#include <QByteArray>
#include <QList>

inline QList<QByteArray> ScriptLines(const QByteArray& text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        if (text[i] == '\n' || text[i] == '\r') {
            lines.append(text.mid(start, i + 1 - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}
