#include "editor/CompletionDispatcher.h"

#include "editor/ApiMng.h"
#include "editor/ControlCatalogue.h"
#include "editor/LuaWords.h"
#include "editor/SymbolIndex.h"

int BuildCompletionList(QString& list, const QString& word, const QString& fileName, const QString& context)
{
    const QString tail = fileName.right(2);
    if (EqualsIgnoreAsciiCase(tail, QStringLiteral(".t")) || EqualsIgnoreAsciiCase(tail, QStringLiteral("ua"))) {
        g_apiMng.BuildApiCompletionList(list, word);
        BuildKeywordCompletionList(list, word);
        return BuildSymbolCompletionList(word, list);
    }
    return BuildXmlCompletionList(list, word, context);
}
