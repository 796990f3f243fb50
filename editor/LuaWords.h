// The script editor's fixed vocabulary: the word list of keywords and English snippet captions,
// the keyword completion list, and the expansion of snippet captions into code skeletons.
// Also the small helpers every completion-list builder shares.
//
// Completion list text: entries separated by one blank, each a word followed by "?" and the digit
// of its icon ("?1" script words and layout controls, "?2" API names, attributes and values).
// Lengths handed back to the editor count UTF-8 bytes, as the editing component expects.
#pragma once

#include <QString>
#include <QStringList>

// Keywords and English snippet captions in their fixed order ("array" stands twice).
extern QStringList g_vecLuaWords;

// Appends the 29 entries of the word list to g_vecLuaWords (done once at program start).
void FillLuaWords();

// Script words that begin with `word` (after leading blanks and one each of "=", "==", "!=", ","
// are removed), appended to `list` with "?1". Returns the word's UTF-8 length, 0 when the word is
// empty and nothing was listed. Duplicates of the word list are listed twice.
int BuildKeywordCompletionList(QString& list, QString word);

// Replaces a snippet caption (Chinese or English) by its code skeleton, indented by
// `indentColumns` blanks (none from 1,024 columns on), and sets `caret` to the UTF-8 offset
// from the start of the skeleton where the caret belongs. Any other text: false, unchanged.
bool ExpandCodeSnippet(QString& text, int indentColumns, int& caret);

// --- helpers shared by the completion-list builders ---

// UTF-8 byte length of a text.
int Utf8Length(const QString& text);
// The text without leading white space.
QString TrimLeft(const QString& text);
// Compares two texts without regard to the case of ASCII letters (other characters exactly).
bool EqualsIgnoreAsciiCase(const QString& a, const QString& b);
// Appends one entry "word?digit" to a completion list, with a blank before it unless the list is empty.
void AppendCompletionEntry(QString& list, const QString& word, char iconDigit);
// Removes the operator and bracket tokens that may stand before a name, each at most once, in a
// fixed order ("\r", "\n", "(", "+", "-", ... "&="); `withQuote` first removes a leading double quote.
QString RemoveLeadingOperators(QString word, bool withQuote);
// `n` blanks, or the empty text when n is negative or 1,024 or more (the editor's line limit).
QString IndentBlanks(int n);
