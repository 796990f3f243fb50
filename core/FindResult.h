// One match of a text search. The frame keeps one list of them, in the order found, and shows
// it in the output pane's find list.
#pragma once

#include <QByteArray>
#include <QString>

struct FindResult {
    QString path;     // full path of the file
    QByteArray text;  // UTF-8 text the row shows (the matched line, or the searched word)
    int line = -1;    // 0-based line of the match
    int start = -1;   // byte positions of the match: document positions in an editor, byte
    int end = -1;     // offsets after a byte-order mark in a file read from disk
};
