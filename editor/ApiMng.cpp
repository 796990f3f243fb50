#include "editor/ApiMng.h"

#include "core/MessageBox.h"
#include "editor/LuaWords.h"
#include "platform/RegularFile.h"
#include "xmldoc/XmlDocumentW.h"

#include <QSet>
#include <algorithm>
#include <utility>

CApiMng g_apiMng;

namespace {

const QString kPluginDll = QStringLiteral("插件");

bool IsAndroid(const ApiPlatform& p) { return EqualsIgnoreAsciiCase(p.name, QStringLiteral("android")); }

// Walks Platform > dll > namespace > function of a loaded catalogue. `onDll` receives every dll
// record after its namespaces are read and decides where it goes; the platform record is
// appended after its dlls.
template <typename OnDll>
void WalkCatalogue(CXmlDocumentW& doc, std::vector<ApiPlatform>& platforms, OnDll onDll)
{
    const QString name = QStringLiteral("name");
    while (doc.FindChildElement(QStringLiteral("Platform"))) {
        ApiPlatform platform{doc.GetChildAttribute(name), {}};
        doc.EnterElement();
        while (doc.FindChildElement(QStringLiteral("dll"))) {
            ApiDll dll{doc.GetChildAttribute(name), {}};
            doc.EnterElement();
            while (doc.FindChildElement(QStringLiteral("namespace"))) {
                ApiNamespace ns{doc.GetChildAttribute(name), {}};
                doc.EnterElement();
                while (doc.FindChildElement(QStringLiteral("function"))) {
                    ApiFunction fn{doc.GetChildAttribute(name), {}, {}};
                    doc.EnterElement();
                    // The example is looked for after the parameter element: an example written
                    // before it is not read (the catalogue writer always puts pram first).
                    if (doc.FindChildElement(QStringLiteral("pram")))
                        fn.pram = doc.GetChildData();
                    if (doc.FindChildElement(QStringLiteral("example")))
                        fn.example = doc.GetChildData();
                    doc.LeaveElement();
                    ns.functions.push_back(std::move(fn));
                }
                doc.LeaveElement();
                dll.namespaces.push_back(std::move(ns));
            }
            doc.LeaveElement();
            onDll(platform, std::move(dll));
        }
        doc.LeaveElement();
        platforms.push_back(std::move(platform));
    }
}

} // namespace

bool CApiMng::LoadApiXml(const QString& path)
{
    CXmlDocumentW doc;
    if (!doc.LoadFile(path)) {
        QuvMessageBox(WithNonRegularReason(QStringLiteral("未能定位到APIXML文件!"), path));
        return false;
    }
    WalkCatalogue(doc, platforms, [](ApiPlatform& own, ApiDll&& dll) { own.dlls.push_back(std::move(dll)); });
    return true;
}

bool CApiMng::LoadPluginXml(const QString& path)
{
    CXmlDocumentW doc;
    if (!doc.LoadFile(path))
        return false;
    WalkCatalogue(doc, platforms, [this](ApiPlatform& own, ApiDll&& dll) {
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
    // What the editor hands over may still carry the operator or bracket before the name.
    word = RemoveLeadingOperators(TrimLeft(word), true);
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
        // A label directly behind the prototype's label leaves no room for a separator or text.
        out.prototype = example.mid(p + kLabelWithSeparator, std::max<qsizetype>(end - p - kLabelWithSeparator, 0)).trimmed();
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

QString WithoutSectionMarks(QString example)
{
    // The section labels as the help texts cut at them: the first description label, the first
    // example label from there on, and the first prototype label before the section after it.
    const qsizetype d = example.indexOf(kLabelDescription);
    const qsizetype x = example.indexOf(kLabelCode, std::max<qsizetype>(d, 0));
    const qsizetype p = example.indexOf(kLabelPrototype);
    const qsizetype next = d >= 0 ? d : (x >= 0 ? x : example.size());
    std::vector<qsizetype> marks;
    if (p >= 0 && p < next)
        marks.push_back(p + kLabelPrototype.size());
    if (d >= 0)
        marks.push_back(d + kLabelDescription.size());
    if (x >= 0)
        marks.push_back(x + kLabelCode.size());
    // From the back, so that each removal leaves the positions before it.
    std::sort(marks.begin(), marks.end(), std::greater<>());
    for (const qsizetype mark : marks)
        if (mark < example.size() && example[mark] == QLatin1Char('|'))
            example.remove(mark, 1);
    return example;
}
