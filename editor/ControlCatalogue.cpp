#include "editor/ControlCatalogue.h"

#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/UiThread.h"
#include "editor/LuaWords.h"
#include "platform/RegularFile.h"
#include "xmldoc/XmlDocumentW.h"

#include <algorithm>
#include <utility>

CControlMng g_controlMng;

namespace {

const QString kContainers[] = {QStringLiteral("TAB页"), QStringLiteral("分组标签"), QStringLiteral("布局")};

constexpr int kMaxIndent = 1024;

} // namespace

void CControlMng::Clear()
{
    controls.clear();
    attrValues.clear();
}

bool CControlMng::Load(const QString& path)
{
    Clear();
    CXmlDocumentW doc;
    if (!doc.LoadFile(path)) {
        QuvMessageBox(WithNonRegularReason(QStringLiteral("未能定位到APIXML文件!"), path));
        return false;
    }
    const QString name = QStringLiteral("name");
    const QString attr = QStringLiteral("attr");
    while (doc.FindChildElement(QStringLiteral("control"))) {
        ControlInfo info;
        info.name = doc.GetChildAttribute(name);
        doc.EnterElement();
        while (doc.FindChildElement(attr)) {
            info.attrNames.append(doc.GetChildAttribute(name));
            const QString def = doc.GetChildAttribute(QStringLiteral("default"));
            if (!def.isEmpty())
                info.attrDefaults.append(QStringLiteral("%1=\"%2\"").arg(doc.GetChildAttribute(name), def));
        }
        doc.LeaveElement();
        controls.push_back(std::move(info));
    }
    // The search goes on after the last control: value lists written before it are not read.
    while (doc.FindChildElement(QStringLiteral("attrvalues"))) {
        doc.EnterElement();
        while (doc.FindChildElement(attr)) {
            ControlAttrValues values{doc.GetChildAttribute(name), {}};
            doc.EnterElement();
            while (doc.FindChildElement(QStringLiteral("value")))
                values.values.append(doc.GetChildData());
            doc.LeaveElement();
            attrValues.push_back(std::move(values));
        }
        doc.LeaveElement();
    }
    return true;
}

int CControlMng::BuildXmlCompletionList(QString& list, QString word, const QString& context) const
{
    word = TrimLeft(word);
    if ((word.isEmpty() && context.isEmpty()) || word == context)
        return 0;
    if (word == QLatin1String("<")) {
        const bool atContainer = context.isEmpty() || std::any_of(std::begin(kContainers), std::end(kContainers),
                                                                  [&](const QString& c) { return context == c + QLatin1Char('>'); });
        if (atContainer) {
            for (const ControlInfo& c : controls)
                AppendCompletionEntry(list, c.name, '1');
            return 0;
        }
    }
    if (!context.isEmpty()) {
        if (context.endsWith(QLatin1Char('>')))
            return 0;
        for (const ControlInfo& c : controls) {
            if (!c.name.startsWith(context))
                continue;
            for (const QString& a : c.attrNames)
                if (a.startsWith(word))
                    AppendCompletionEntry(list, a, '2');
        }
        return Utf8Length(word);
    }
    for (const ControlInfo& c : controls)
        if (c.name.startsWith(word))
            AppendCompletionEntry(list, c.name, '1');
    return Utf8Length(word);
}

int CControlMng::BuildAttrValueCompletionList(QString& list, const QString& attributeName) const
{
    if (attributeName.isEmpty())
        return 0;
    for (const ControlAttrValues& a : attrValues) {
        if (a.name != attributeName)
            continue;
        if (a.values.isEmpty())
            return 0;
        for (const QString& v : a.values)
            AppendCompletionEntry(list, v, '2');
        return Utf8Length(attributeName);
    }
    return 0;
}

bool CControlMng::ExpandLayoutSnippet(QString& text, int indentColumns, int tabWidth, int& caret) const
{
    for (const ControlInfo& c : controls) {
        if (c.name != text)
            continue;
        const QString outer = IndentBlanks(indentColumns);
        // The inner indentation is one tab width deeper, capped at the editor's line limit.
        const QString inner = indentColumns >= kMaxIndent
                                  ? QString()
                                  : IndentBlanks(std::min(indentColumns + std::max(tabWidth, 0), kMaxIndent - 1));
        const QString step = QLatin1Char('\n') + inner;
        QString out = c.name + step;
        for (const QString& def : c.attrDefaults)
            out += def + step;
        out += QStringLiteral(">\n") + outer + QStringLiteral("</") + c.name + QLatin1Char('>');
        text = out;
        caret = Utf8Length(c.name);
        return true;
    }
    for (const ControlInfo& c : controls) {
        if (!c.attrNames.contains(text))
            continue;
        caret = Utf8Length(text) + 2;
        text += QStringLiteral("=\"\"");
        return true;
    }
    return false;
}

int CControlMng::ClassifyLayoutTag(const QString& text, bool withGt, QString& tag) const
{
    const auto name = [withGt](const QString& n) { return withGt ? n + QLatin1Char('>') : n; };
    for (const QString& container : kContainers) {
        if (text.startsWith(container)) {
            tag = name(container);
            return 1;
        }
    }
    for (const ControlInfo& c : controls) {
        if (text.startsWith(c.name)) {
            tag = name(c.name);
            return 2;
        }
    }
    return 0;
}

bool LoadControlXml(const QString& path)
{
    CControlMng fresh;
    if (!fresh.Load(path))
        return false;
    RunOnUiThread([&fresh] { g_controlMng = std::move(fresh); });
    return true;
}

int BuildXmlCompletionList(QString& list, const QString& word, const QString& context)
{
    return g_controlMng.BuildXmlCompletionList(list, word, context);
}

int BuildAttrValueCompletionList(QString& list, const QString& attributeName)
{
    return g_controlMng.BuildAttrValueCompletionList(list, attributeName);
}

bool ExpandLayoutSnippet(QString& text, int indentColumns, int& caret)
{
    return g_controlMng.ExpandLayoutSnippet(text, indentColumns, g_nTabWidth, caret);
}

int ClassifyLayoutTag(const QString& text, bool withGt, QString& tag)
{
    return g_controlMng.ClassifyLayoutTag(text, withGt, tag);
}
