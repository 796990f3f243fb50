// The one text search of the editors and of the files on disk: the find dialog's searches in an
// editor's text and in project files, and the find-all-references listing, all go through it.
//
// Texts are UTF-8 bytes. Without match case, ASCII letters are compared without their case.
// A whole word match starts where a word or a run of punctuation starts and ends where one ends,
// judged by byte classes: line ends, other bytes up to space (blank), letters, digits, "_" and
// bytes from 128 up (word), every other byte (punctuation).
#pragma once

#include "core/FindResult.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The class of a byte: 1 line end, 0 other bytes up to space, 2 word, 3 punctuation.
int ByteClass(unsigned char c);
// The run of bytes of one class around a column of a line (the class of the byte before it).
QByteArray WordBeforeColumn(const QByteArray& line, int column, int* start = nullptr);

struct SearchOptions {
    bool matchCase = false;
    bool wholeWord = false;
    bool overlapping = false; // every offset counts, not only those after the previous match
};

// The options a find text is searched with: match case is forced for a text holding any
// character from U+00E0 up (Chinese text is always matched exactly).
SearchOptions SearchOptionsFor(const QString& findText, bool matchCase, bool wholeWord);

// The needle is at `at` in the text under the options.
bool MatchesAt(const QByteArray& text, qsizetype at, const QByteArray& needle, const SearchOptions& options);
// The first match at or after `from`; -1 when none (or the needle is empty).
qsizetype FindNextMatch(const QByteArray& text, const QByteArray& needle, qsizetype from, const SearchOptions& options);
// Every match, in order.
QList<qsizetype> FindMatches(const QByteArray& text, const QByteArray& needle, const SearchOptions& options);

// The 0-based line of a byte offset: line feeds before it.
int LineOfOffset(const QByteArray& text, qsizetype offset);
// The line holding a byte offset, from its start through its line feed (or the text's end).
QByteArray LineAround(const QByteArray& text, qsizetype offset);

// Searches texts of one file: every match as a find result {path, the matched line with its line
// end, line, start, end}; with `lineTexts` false the result's text is the needle itself.
QList<FindResult> FindInText(const QByteArray& text, const QByteArray& needle, const QString& path,
                             const SearchOptions& options, bool lineTexts = true);
