// Writer of plug-in API catalogues: the XML files the IDE reads into its API tree, completion
// lists and function help. Layout of a catalogue:
//   <?xml version="1.0" encoding="utf-8"?>
//   <api><Platform name="android"><dll name="插件"><namespace name="PLUGIN">
//     <function name="FUNC"><pram>(字符串)</pram><example>labelled text</example></function>
//   ...
// stored in UTF-8 without byte-order mark, CR LF line ends, laid out with tabs (IndentCatalogue).
// All strings are narrow text in the system code page (CP936); the XML document class converts
// them to UTF-8 on saving. Every operation writes through a temporary file and a rename, and
// reports a failure in *error (a text for the user) instead of losing or half-writing the file.
#pragma once

#include <QString>
#include <string>

class CCatalogueWriter {
public:
    static CCatalogueWriter& GetInstance();

    // Writes a new one-function catalogue, replacing any file at the path.
    bool CreateCatalogue(const QString& path, const std::string& pluginName, const std::string& functionName,
                         const std::string& example, QString* error = nullptr);
    // Replaces the content of every function of that name in every namespace and adds the function
    // to each namespace lacking it; the file is laid out again. A file that does not parse is left
    // untouched.
    bool AppendToCatalogue(const QString& path, const std::string& functionName, const std::string& example,
                           QString* error = nullptr);
    // Replaces the content of every function of that name; adds nothing and keeps the rest as it is.
    bool UpdateCatalogueFunction(const QString& path, const std::string& functionName, const std::string& example,
                                 QString* error = nullptr);

    // The layout rule: tabs before the catalogue's own tags, the rest copied unchanged.
    static std::string IndentCatalogue(const std::string& text);

private:
    CCatalogueWriter() = default;
};
