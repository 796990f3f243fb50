// One character-dictionary entry and the list operations the dictionary maker shares with the
// recogniser.
#pragma once

#include <QString>
#include <vector>

struct DictEntry {
    QString text;   // the character or word; empty until the author names the glyph
    QString matrix; // upper-case hexadecimal digits, four dots each, column by column
    QString count;  // "0.0.N": set dots of the whole glyph
    QString height; // full height in pixels, decimal

    // Same dots, count and height (the text aside).
    bool SameGlyph(const DictEntry& o) const { return matrix == o.matrix && count == o.count && height == o.height; }
    bool operator==(const DictEntry&) const = default;
};

// The text of the first entry with the same glyph, or an empty text.
inline QString FindDictionaryText(const std::vector<DictEntry>& list, const DictEntry& glyph)
{
    for (const DictEntry& e : list)
        if (e.SameGlyph(glyph))
            return e.text;
    return QString();
}

// Appends a new glyph; an entry already holding the glyph takes the new text in its place.
// False when nothing changed.
inline bool AddOrReplaceEntry(std::vector<DictEntry>& list, const DictEntry& entry)
{
    for (DictEntry& e : list) {
        if (e.SameGlyph(entry)) {
            if (e.text == entry.text)
                return false;
            e = entry;
            return true;
        }
    }
    list.push_back(entry);
    return true;
}
