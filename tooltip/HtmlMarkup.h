// The text side of the tooltip markup: preparation of the raw text (entities, line breaks,
// tabs), the tokenizer that cuts text runs and tags, the attribute syntax, the fixed colour
// names, and the C-style integer reading that lengths and colours use. Pure functions.
#pragma once

#include "tooltip/TooltipTypes.h"

#include <QString>
#include <map>

namespace htmlmarkup {

// One step of the tokenizer: the text run up to the next tag, the tag text (without "<" and
// ">"; empty when there is none) and the position after them.
struct RunAndTag {
    QString run;
    QString tag;
    int pos = 0;
};
RunAndTag NextRunAndTag(const QString& text, int pos);

// Tag name up to the first space or "="; the attribute text after it without leading spaces.
void SplitTag(const QString& tag, QString* name, QString* attributes);

// Next name / value pair of an attribute text from *pos; false when no attribute is left.
bool NextAttribute(const QString& attributes, int* pos, QString* name, QString* value);

// The 13 recognised entities in replacement order, then CR removed, LF and TAB turned into
// "<br>" and "<t>" (or removed when newlineAsBreak is off).
QString ExpandEntities(const QString& text, bool newlineAsBreak);
const std::map<QString, QString>& EntityTable();

// The 140 fixed colour names (lower case) with their values.
const std::map<QString, COLORREF>& FixedColourNames();

// Leading decimal integer of a text (after optional spaces and sign); 0 when there is none.
// Values are limited to +-kMaxMarkupLength.
int LeadingInteger(const QString& text);
// A C integer literal: decimal, "0x" hexadecimal or leading-0 octal, read as far as it goes;
// 0 when it does not start with a digit (after an optional sign).
qint64 CIntegerLiteral(const QString& text);

// Position of the next "<" + name (e.g. "<table") at or after from that is not preceded by
// another "<" and starts before limit (-1: anywhere); -1 when none.
int FindTag(const QString& text, const QString& openTag, int from, int limit = -1);
// For text[start] == "<table": position of its matching "</table" (nested tables counted), or
// the text's length when it has none.
int FindTableEnd(const QString& text, int start);
// Like FindTag but skips nested tables whole.
int FindOutsideTables(const QString& text, const QString& openTag, int from);

// Keywords of text-align, vertical-align and border-style; an unknown word keeps current.
int HAlignOf(const QString& keyword, int current);
int VAlignOf(const QString& keyword, int current);
int BorderStyleOf(const QString& keyword, int current);

} // namespace htmlmarkup
