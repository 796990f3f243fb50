// Character dictionary files: one entry a line, "matrix$text$count$height" and CR LF, nothing else.
// Android files start with EF BB BF and hold UTF-8; PC files have no mark and hold GBK.
//  - ParseDictionary reads every line that ends with a line feed. It skips, and reports, lines it
//    cannot take whole: short ones (6 bytes or fewer), lines without "$", lines with a NUL byte,
//    undecodable bytes or more than kMaxDictionaryLineBytes bytes; bytes after the last line feed
//    are reported too. Empty lines are dropped silently. Only a whole read may be written back.
//  - EncodeDictionary refuses a text that the file cannot hold (a character GBK lacks in PC mode,
//    a line break, "$" or NUL), naming the character, instead of writing it changed; and a line
//    that the reader would not give back as it was (too short or too long once encoded, or a PC
//    file that would start with the bytes of the mark), naming the line. So whatever it writes
//    reads back to the same entries.
//  - ConvertDictionary turns the bytes of one encoding into the other, or refuses: a file that
//    does not read whole is not converted, and neither is one whose converted form would read back
//    to other entries.
#pragma once

#include "maker/DictEntry.h"

#include <QByteArray>
#include <QString>
#include <vector>

enum class DictMode { Android = 0, Pc = 1 };

constexpr qsizetype kMaxDictionaryLineBytes = 65536;
// The largest dictionary file the maker page reads, sends to the phone or recognises with.
constexpr qint64 kMaxDictionaryFileBytes = 64 * 1024 * 1024;

struct DictSkippedLine {
    enum Reason { Short, NoSeparator, NulByte, BadBytes, TooLong };
    int line; // 1-based
    Reason reason;
};

struct DictReadResult {
    DictMode mode = DictMode::Pc;
    std::vector<DictEntry> entries;
    std::vector<DictSkippedLine> skipped;
    bool unterminatedTail = false; // bytes after the last line feed
    bool Whole() const { return skipped.empty() && !unterminatedTail; }
};

DictReadResult ParseDictionary(const QByteArray& bytes);
// The message for a read that was not whole; empty for a whole one.
QString DescribeReadProblems(const DictReadResult& result);

struct DictEncoding {
    bool ok = false;
    QByteArray bytes;
    QString refusal; // why not, naming the character
};
DictEncoding EncodeDictionary(const std::vector<DictEntry>& entries, DictMode mode);

// The bytes in the other encoding. Unchanged (ok, empty bytes, `changed` false) for a file shorter
// than three bytes or already in that form.
struct DictConversion {
    bool ok = false;
    bool changed = false;
    QByteArray bytes;
    QString refusal;
};
DictConversion ConvertDictionary(const QByteArray& bytes, DictMode to);

bool HasUtf8Mark(const QByteArray& bytes);
