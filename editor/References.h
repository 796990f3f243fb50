// The searches of the script editor's find-all-references command: the project's source files
// and every occurrence of a word in a text.
#pragma once

#include "core/FindResult.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The files directly in the project folder (no sub-folders) whose trimmed name ends in ".t"
// (exact case) or ".xml" (any case), as full paths in name order.
QStringList ProjectSourceFiles(const QString& projectDir);
// The same files and the layout files ending in ".twin" (any case): what the find dialog searches.
QStringList CollectProjectFiles(const QString& projectDir);

// The text of a source file on disk after its UTF-8 byte-order mark, when it has one. False when
// the file cannot be read.
bool ReadSourceText(const QString& path, QByteArray* text);

// Every occurrence of the word in the text, byte for byte, overlapping ones included and without
// a whole-word test: path, the word as the result's text, the 0-based line (line feeds before
// it), its start and end. Nothing for an empty word.
QList<FindResult> FindOccurrences(const QByteArray& text, const QByteArray& word, const QString& path);
