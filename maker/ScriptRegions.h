// Where the strings and comments of a script begin and end, by the rules of the Lua lexer:
//   - "--" starts a comment; when a long bracket follows at once ("--[[", "--[==["), the comment
//     runs to the closing bracket of the same level ("]]", "]==]"), else to the end of the line;
//   - "[[" / "[=[" ... start a long string that ends at the closing bracket of the same level;
//   - a quoted string ends at its own quote or, unfinished, at a line end that no backslash
//     escapes; "\" before a line end and "\z" before blanks and line ends continue it on the next
//     line.
// Inside a string or comment nothing else counts: a "[[" in a quoted string or in a line comment
// opens nothing, a quote in a long comment starts no string.
#pragma once

#include <QByteArrayView>
#include <QStringView>

#include <vector>

enum class ScriptRegion { Code, QuotedString, LongString, LineComment, LongComment };

struct ScriptRegionSpan {
    ScriptRegion kind = ScriptRegion::Code;
    qsizetype end = 0;  // index just after the region (its closer included)
    bool open = false;  // the text ends before the region's closer; `end` is then the text's size
};

// The string or comment that begins at index i of a text that is in code there; kind Code (and
// end i) when none does. With `slashComments`, "//" begins a line comment too.
ScriptRegionSpan ScriptRegionAt(QStringView text, qsizetype i, bool slashComments);
ScriptRegionSpan ScriptRegionAt(QByteArrayView text, qsizetype i, bool slashComments);

bool IsStringRegion(ScriptRegion kind);

// Where a position of a script lies: in code, or inside a string or comment that began before it
// (at `regionStart`).
struct ScriptPlace {
    ScriptRegion kind = ScriptRegion::Code;
    qsizetype regionStart = -1;
};

// The places of a whole script's positions, asked for in ascending order (the text's size is a
// position too), found in one pass over the text without holding them all. A position where a
// string or comment begins is still in code. A first line beginning with "#" (after a byte-order
// mark) is a comment up to its line feed, as the Lua loader reads it: a lone CR does not end it.
class ScriptPlaceCursor {
public:
    explicit ScriptPlaceCursor(QByteArrayView script);
    // The place of `position`, which is not before the one asked for last.
    ScriptPlace PlaceOf(qsizetype position);

private:
    QByteArrayView script_;
    qsizetype scanned_ = 0;        // where the search for the next string or comment goes on
    ScriptRegionSpan region_;      // the string or comment found last (kind Code when none pending)
    qsizetype regionStart_ = -1;
};

// The same for a list of ascending positions.
std::vector<ScriptPlace> ScriptPlacesAt(QByteArrayView script, const std::vector<qsizetype>& positions);
