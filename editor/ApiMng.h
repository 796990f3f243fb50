// The API catalogue: the script functions the device runtime offers, read from api.xml in the
// program folder and from the plug-in catalogues of its plugin folder.
//
// The model is plain data. It is read by the interface thread only; a reload (start-up or the
// catalogue refresh) fills a new CApiMng and swaps it into g_apiMng on the interface thread, so no
// reader ever sees a half-filled model.
#pragma once

#include <QString>
#include <vector>

struct ApiFunction {
    QString name;
    QString pram;    // parameter list as the catalogue writes it
    QString example; // labelled help text: "函数原型:|", "函数说明:|", "调用例子:|"
};

struct ApiNamespace {
    QString name;
    std::vector<ApiFunction> functions;
};

struct ApiDll {
    QString name; // the plug-in library is the dll "插件"
    std::vector<ApiNamespace> namespaces;
};

struct ApiPlatform {
    QString name; // only platforms named "android" (any case) are queried
    std::vector<ApiDll> dlls;
};

class CApiMng {
public:
    // Reads one catalogue and appends its platforms. Shows "未能定位到APIXML文件!" and returns
    // false when the file cannot be read or is not well formed.
    bool LoadApiXml(const QString& path);
    // Reads one plug-in catalogue and merges each dll into an equally named dll of the "android"
    // platforms already loaded; returns false, silently, when the file cannot be loaded.
    bool LoadPluginXml(const QString& path);
    void Clear() { platforms.clear(); }

    // Example text of the first function `functionName` in a namespace `namespaceName` of a
    // platform `platformName` (names compared without regard to ASCII case); empty when none.
    QString LookupApiExample(const QString& namespaceName, const QString& functionName,
                             const QString& platformName) const;
    // Example text of the first function of that name (ASCII case ignored) in the "android"
    // platforms, plug-ins included; empty when none.
    QString FindApiExample(const QString& functionName) const;
    // Every distinct function name of the "android" platforms, each followed by one blank.
    QString BuildApiKeywordList() const;
    // Appends the distinct function names (plug-ins excluded) that begin with the word, with
    // "?2", to the completion list. Leading blanks and operator tokens are first removed from the
    // word. Returns the UTF-8 length of the remaining word, 0 when it is empty.
    int BuildApiCompletionList(QString& list, QString word) const;

    std::vector<ApiPlatform> platforms;
};

// The three cleaned sections of an example text.
struct ApiExampleSections {
    QString prototype;
    QString description;
    QString code;
};
ApiExampleSections SplitExampleSections(const QString& example);
// The example text without its section marks: the "|" written right behind each of the labels
// at which the help texts cut it (the first of each kind). Every other "|" is the catalogue's
// own text (a colour list, an offset format) and stays.
QString WithoutSectionMarks(QString example);

// The program-wide catalogue; read and replaced on the interface thread only.
extern CApiMng g_apiMng;
