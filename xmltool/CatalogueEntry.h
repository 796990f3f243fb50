// One function as the catalogue tool's author types it, checked and turned into the inputs of
// the catalogue writer (narrow text in the system code page).
#pragma once

#include <QString>
#include <string>

struct CatalogueEntry {
    QString folder;
    QString fileName;     // "plugin.xml"; the plug-in name is the text before its first "."
    QString prototype;    // "func(a, b)"; the function name is the text before its first "("
    QString description;
    QString callExample;
};

// The first failed check as the message shown to the author, empty when the entry is complete.
QString CheckCatalogueEntry(const CatalogueEntry& entry);

QString CatalogueFilePath(const CatalogueEntry& entry);
QString CataloguePluginName(const CatalogueEntry& entry);
QString CatalogueFunctionName(const CatalogueEntry& entry);

// The labelled help text stored in <example>: indented for a new or appended function, or with the
// shallower indentation of the replace operation.
enum class ExampleIndent { Append, Replace };
QString BuildExampleText(const CatalogueEntry& entry, ExampleIndent indent);

// The writer's inputs for one entry, narrow text in the system code page.
struct CatalogueInputs {
    std::string pluginName;
    std::string functionName;
    std::string example;
};
// Fills *out from the entry. A field holding a character that the system code page cannot hold
// would reach the file as "?": then nothing is converted and the message for the author is returned.
QString NarrowCatalogueInputs(const CatalogueEntry& entry, ExampleIndent indent, CatalogueInputs* out);
