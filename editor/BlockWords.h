// Line tests of the script language's block structure and the whole-script formatter.
//
// Block words (English and Chinese are equivalent):
//   opens:  if 如果, while 循环, for 遍历, select 选择, function 功能
//   closes: end 结束;  closes and reopens: else 否则, elseif 否则如果
// "Trimmed" means without leading and trailing blanks, tabs and line ends. Comparisons are exact.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// The trimmed line begins with an opening word followed by a blank or "(" ("function" and "功能"
// only by a blank), or with "else" / "否则" followed by anything.
bool IsBlockOpener(const QString& line);
// The trimmed line is exactly "end" or "结束", or begins with "else" / "否则".
bool IsBlockCloser(const QString& line);
// Without its leading blanks and tabs and with every blank removed, the line begins with a
// closing word and "//".
bool IsBlockCloserWithComment(const QString& line);
// The trimmed line begins with "else" or "否则".
bool IsBlockContinuer(const QString& line);
// The text after its leading blanks and tabs.
QString SkipBlanks(const QString& text);
// The same on a line's bytes, which keep whatever they hold (a script need not be valid UTF-8).
QByteArray SkipBlanks(const QByteArray& text);
// Layout lines: "<" (or "</" ... ">") followed by a container word or a catalogue control name.
bool IsXmlOpenTagLine(const QString& line);
bool IsXmlCloseTagLine(const QString& line);

// Lines of 1,024 bytes or more (line end included) are beyond what the editor's line reactions and
// the formatter handle.
constexpr int kMaxLineBytes = 1024;

// A formatter's output may reach this many times the size of its input plus a fixed allowance:
// enough for the indentation of any script, while a text of short lines nested hundreds of levels
// deep would otherwise grow by hundreds of times.
constexpr qsizetype kMaxFormatGrowth = 8;
constexpr qsizetype kFormatGrowthAllowance = 64 * 1024;
inline bool FormatOutgrows(qsizetype outputSize, qsizetype inputSize)
{
    return outputSize > kMaxFormatGrowth * inputSize + kFormatGrowthAllowance;
}

struct FormatResult {
    bool ok = true;
    int longLine = -1;     // 0-based line that stopped the formatter
    bool outgrown = false; // it stopped there because the output outgrew the input (else: a long line)
    QByteArray text;       // the formatted script (when ok)
};

// Re-indents a script in one pass over its bytes: depth x tabWidth blanks before every line's
// text, which is kept byte for byte; an opener indents the following lines, a closer is written
// one level out. Lines end at "\r\n", "\n" or "\r", and every line stays a line: a blank line that
// would join the lone CR before it, and a first line that would begin with "#" or a byte-order
// mark, keep their own blanks. A line that begins inside a string or a long comment opened on a
// line above is copied as it stands and its words open and close nothing. With
// `deleteBlankLast`, a last line of blanks and tabs goes together with the line end before it,
// and an empty last line stays empty. Stops without a result at the first line of 1,024 bytes or
// more, in the input or, indented, in the output, and when the output outgrows the input.
FormatResult FormatScriptText(QByteArrayView text, int tabWidth, bool deleteBlankLast);

// The row written to the output pane when a line is too long to format.
QString LongLineMessage(const QString& path, int line1Based);
// The row for a formatting that stopped at a line: too long, or the output outgrew the input there.
QString FormatStopMessage(const QString& path, int line1Based, bool outgrown);
