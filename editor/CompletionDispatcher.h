// Chooses the word lists of the completion list from the name of the edited file: scripts (".t",
// ".lua") get the API functions, the keywords and snippets and the project's symbols; every other
// file the layout vocabulary. Returns the number of UTF-8 bytes before the caret that the list
// completes (what the last builder reported).
#pragma once

#include <QString>

int BuildCompletionList(QString& list, const QString& word, const QString& fileName, const QString& context);
