#include "editor/ApiMng.h"

#include "core/MessageBox.h"
#include "editor/LuaWords.h"

#include <QFile>
#include <QSet>
#include <QXmlStreamReader>
#include <utility>

CApiMng g_apiMng;

namespace {

const QString kPluginDll = QStringLiteral("插件");

bool IsAndroid(const ApiPlatform& p) { return EqualsIgnoreAsciiCase(p.name, QStringLiteral("android")); }

// Walks Platform > dll > namespace > function of a catalogue. `onDll` receives every dll record
// after its namespaces are read and decides where it goes; the platform record is appended after.
template <typename OnDll>
void WalkCatalogue(const CatalogueElement& root, std::vector<ApiPlatform>& platforms, OnDll onDll)
{
    for (const CatalogueElement& pe : root.children) {
        if (pe.tag != QLatin1String("Platform"))
            continue;
        ApiPlatform platform{pe.Attribute(QStringLiteral("name")), {}};
        for (const CatalogueElement& de : pe.children) {
            if (de.tag != QLatin1String("dll"))
                continue;
            ApiDll dll{de.Attribute(QStringLiteral("name")), {}};
            for (const CatalogueElement& ne : de.children) {
                if (ne.tag != QLatin1String("namespace"))
                    continue;
                ApiNamespace ns{ne.Attribute(QStringLiteral("name")), {}};
                for (const CatalogueElement& fe : ne.children) {
                    if (fe.tag != QLatin1String("function"))
                        continue;
                    ApiFunction fn{fe.Attribute(QStringLiteral("name")), {}, {}};
                    // The example is looked for after the parameter element: an example written
                    // before it is not read (the catalogue writer always puts pram first).
                    size_t from = 0;
                    for (size_t i = 0; i < fe.children.size(); ++i) {
                        if (fe.children[i].tag == QLatin1String("pram")) {
                            fn.pram = fe.children[i].text;
                            from = i + 1;
                            break;
                        }
                    }
                    for (size_t i = from; i < fe.children.size(); ++i) {
                        if (fe.children[i].tag == QLatin1String("example")) {
                            fn.example = fe.children[i].text;
                            break;
                        }
                    }
                    ns.functions.push_back(std::move(fn));
                }
                dll.namespaces.push_back(std::move(ns));
            }
            onDll(platform, std::move(dll));
        }
        platforms.push_back(std::move(platform));
    }
}

} // namespace

bool ReadCatalogueFile(const QString& path, CatalogueElement& root)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(file.readAll());
    std::vector<CatalogueElement> stack;
    std::vector<bool> hasChild;
    bool haveRoot = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            CatalogueElement e;
            e.tag = xml.name().toString();
            for (const QXmlStreamAttribute& a : xml.attributes())
                e.attributes.insert(a.qualifiedName().toString(), a.value().toString());
            if (!hasChild.empty())
                hasChild.back() = true;
            stack.push_back(std::move(e));
            hasChild.push_back(false);
            break;
        }
        case QXmlStreamReader::Characters:
            if (!stack.empty())
                stack.back().text += xml.text();
            break;
        case QXmlStreamReader::EndElement: {
            CatalogueElement e = std::move(stack.back());
            if (hasChild.back())
                e.text.clear();
            stack.pop_back();
            hasChild.pop_back();
            if (stack.empty()) {
                root = std::move(e);
                haveRoot = true;
            } else {
                stack.back().children.push_back(std::move(e));
            }
            break;
        }
        default:
            break;
        }
    }
    return haveRoot && !xml.hasError();
}

bool CApiMng::LoadApiXml(const QString& path)
{
    CatalogueElement root;
    if (!ReadCatalogueFile(path, root)) {
        QuvMessageBox(QStringLiteral("未能定位到APIXML文件!"));
        return false;
    }
    WalkCatalogue(root, platforms, [](ApiPlatform& own, ApiDll&& dll) { own.dlls.push_back(std::move(dll)); });
    return true;
}

bool CApiMng::LoadPluginXml(const QString& path)
{
    CatalogueElement root;
    if (!ReadCatalogueFile(path, root))
        return false;
    WalkCatalogue(root, platforms, [this](ApiPlatform& own, ApiDll&& dll) {
        if (!platforms.empty()) {
            for (ApiPlatform& p : platforms) {
                if (!IsAndroid(p))
                    continue;
                for (ApiDll& existing : p.dlls) {
                    if (existing.name == dll.name) {
                        // A plug-in catalogue holds one namespace; should it hold more, all of
                        // them join the existing library.
                        for (ApiNamespace& ns : dll.namespaces)
                            existing.namespaces.push_back(std::move(ns));
                        return;
                    }
                }
            }
        }
        own.dlls.push_back(std::move(dll));
    });
    return true;
}

QString CApiMng::LookupApiExample(const QString& namespaceName, const QString& functionName,
                                  const QString& platformName) const
{
    for (const ApiPlatform& p : platforms) {
        if (!EqualsIgnoreAsciiCase(p.name, platformName))
            continue;
        for (const ApiDll& d : p.dlls)
            for (const ApiNamespace& ns : d.namespaces) {
                if (!EqualsIgnoreAsciiCase(ns.name, namespaceName))
                    continue;
                for (const ApiFunction& f : ns.functions)
                    if (EqualsIgnoreAsciiCase(f.name, functionName))
                        return f.example;
            }
    }
    return QString();
}

QString CApiMng::FindApiExample(const QString& functionName) const
{
    for (const ApiPlatform& p : platforms) {
        if (!IsAndroid(p))
            continue;
        for (const ApiDll& d : p.dlls)
            for (const ApiNamespace& ns : d.namespaces)
                for (const ApiFunction& f : ns.functions)
                    if (EqualsIgnoreAsciiCase(f.name, functionName))
                        return f.example;
    }
    return QString();
}

QString CApiMng::BuildApiKeywordList() const
{
    QString list;
    QSet<QString> seen;
    for (const ApiPlatform& p : platforms) {
        if (!IsAndroid(p))
            continue;
        for (const ApiDll& d : p.dlls)
            for (const ApiNamespace& ns : d.namespaces)
                for (const ApiFunction& f : ns.functions) {
                    if (seen.contains(f.name))
                        continue;
                    seen.insert(f.name);
                    list += f.name;
                    list += QLatin1Char(' ');
                }
    }
    return list;
}

int CApiMng::BuildApiCompletionList(QString& list, QString word) const
{
    word = TrimLeft(word);
    // What the editor hands over may still carry the operator or bracket before the name; each of
    // these is cut once, in this order.
    static const char* const kLeadTokens[] = {
        "\"", "\r", "\n", "(", "+", "-", "*", "/", "&", ">", ">=", "=", "==", "<",
        "<=", "!=", "&&", "||", "!", "%", ",", "[", "+=", "-=", "*=", "/=", "&=",
    };
    for (const char* token : kLeadTokens) {
        const QLatin1String t(token);
        if (word.startsWith(t))
            word.remove(0, t.size());
    }
    if (word.isEmpty())
        return 0;
    QSet<QString> seen;
    for (const ApiPlatform& p : platforms) {
        if (!IsAndroid(p))
            continue;
        for (const ApiDll& d : p.dlls) {
            if (d.name == kPluginDll)
                continue;
            for (const ApiNamespace& ns : d.namespaces)
                for (const ApiFunction& f : ns.functions) {
                    if (!f.name.startsWith(word) || seen.contains(f.name))
                        continue;
                    seen.insert(f.name);
                    AppendCompletionEntry(list, f.name, '2');
                }
        }
    }
    return Utf8Length(word);
}

namespace {

const QString kLabelPrototype = QStringLiteral("函数原型:");
const QString kLabelDescription = QStringLiteral("函数说明:");
const QString kLabelCode = QStringLiteral("调用例子:");
// A label is followed by one separator character ("|").
constexpr int kLabelWithSeparator = 6;

} // namespace

ApiExampleSections SplitExampleSections(const QString& example)
{
    // Each section runs from its label to the next label (or the end). The catalogue always holds
    // all three labels in order; a missing label leaves its section empty.
    const qsizetype p = example.indexOf(kLabelPrototype);
    const qsizetype d = example.indexOf(kLabelDescription);
    const qsizetype x = example.indexOf(kLabelCode, d >= 0 ? d + kLabelWithSeparator : 0);

    ApiExampleSections out;
    if (p >= 0 && (d < 0 || p < d)) {
        const qsizetype end = d >= 0 ? d : (x > p ? x : example.size());
        out.prototype = example.mid(p + kLabelWithSeparator, end - p - kLabelWithSeparator).trimmed();
    }
    if (d >= 0) {
        const qsizetype from = d + kLabelWithSeparator;
        const QString part = (x >= 0 ? example.mid(from, x - from) : example.mid(from)).trimmed();
        QStringList lines = part.split(QLatin1Char('\n'));
        for (QString& line : lines)
            line = line.trimmed();
        out.description = lines.join(QLatin1Char('\n')).trimmed();
    }
    if (x >= 0) {
        // Indentation inside the code is not kept: the catalogue's tabs cannot be told apart from it.
        QStringList lines = TrimLeft(example.mid(x + kLabelWithSeparator)).split(QLatin1Char('\n'));
        for (QString& line : lines)
            line = TrimLeft(line);
        out.code = TrimLeft(lines.join(QLatin1Char('\n')));
    }
    return out;
}
