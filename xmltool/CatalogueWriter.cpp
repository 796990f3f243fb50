#include "CatalogueWriter.h"

#include "platform/CodePage.h"
#include "platform/RegularFile.h"
#include "xmldoc/XmlDocument.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Doc = CXmlDocumentA;

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

std::string Ansi(const char16_t* text)
{
    return codepage::FromUnicode(QString::fromUtf16(text), codepage::kSystem);
}

// <pram>(字符串)</pram> and <example>...</example>, laid out by the document class.
std::string FunctionBody(const std::string& example)
{
    Doc body;
    body.AddElement("pram", Ansi(u"(字符串)"));
    body.AddElement("example", example);
    return body.GetDocument();
}

// One splice of the document text.
struct Edit {
    int offset;
    int length;
    std::string text;
};

// Replaces the content of the element at pos by `content`; an empty-element tag gets an end tag.
Edit ReplaceContent(const Doc& doc, int pos, const std::string& content)
{
    const XmlElemPos& e = doc.ElemAt(pos);
    if (e.nEndTagLen > 0)
        return {e.nStart + e.nStartTagLen, e.nLength - e.nStartTagLen - e.nEndTagLen, content};
    std::string tag = doc.GetDocument().substr(static_cast<size_t>(e.nStart), static_cast<size_t>(e.nStartTagLen));
    if (tag.size() >= 2 && tag.compare(tag.size() - 2, 2, "/>") == 0) {
        tag.resize(tag.size() - 2);
        while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t' || tag.back() == '\r' || tag.back() == '\n'))
            tag.pop_back();
        tag += '>';
    }
    return {e.nStart, e.nStartTagLen, tag + content + "</" + doc.GetTagNameAt(pos) + ">"};
}

std::string FunctionElement(const std::string& name, const std::string& body)
{
    return "<function name=\"" + Doc::EscapeText(name, kXmlEscapeAttribute) + "\">" + body + "</function>";
}

std::string ApplyEdits(std::string text, std::vector<Edit> edits)
{
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset > b.offset; });
    for (const Edit& e : edits)
        text.replace(static_cast<size_t>(e.offset), static_cast<size_t>(e.length), e.text);
    return text;
}

// Children of pos with the given tag name, in document order.
std::vector<int> Children(const Doc& doc, int pos, std::string_view tag)
{
    std::vector<int> out;
    for (int c = doc.ElemAt(pos).iElemChild; c != 0; c = doc.ElemAt(c).iElemNext)
        if (doc.GetTagNameAt(c) == tag)
            out.push_back(c);
    return out;
}

// Every namespace under root > Platform > dll.
std::vector<int> Namespaces(const Doc& doc)
{
    std::vector<int> out;
    const int root = doc.ElemAt(0).iElemChild;
    if (root == 0)
        return out;
    for (int platform : Children(doc, root, "Platform"))
        for (int dll : Children(doc, platform, "dll"))
            for (int ns : Children(doc, dll, "namespace"))
                out.push_back(ns);
    return out;
}

void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Reads and parses the catalogue; refuses a file that cannot be read or is not well formed.
bool LoadCatalogue(Doc& doc, const QString& path, QString* error)
{
    std::string text;
    std::string log;
    if (!Doc::ReadTextFile(path, text, &log)) {
        // A named pipe, folder or device is refused without waiting, and says what it is.
        QString message = QStringLiteral("无法读取文件: %1").arg(path);
        if (const QString other = NonRegularFileText(path); !other.isEmpty())
            message += QLatin1Char('\n') + other;
        SetError(error, message);
        return false;
    }
    // The text is edited in the system code page: characters it cannot hold would be written back
    // as "?", so such a file is refused instead of damaged.
    if (log.find("<conversion_loss/>") != std::string::npos) {
        SetError(error, QStringLiteral("文件中有 GBK 编码无法保存的字符, 未作修改: %1").arg(path));
        return false;
    }
    // The root becomes the current element, so attributes of elements can be read by position.
    if (!doc.SetDocument(text) || !doc.FindElement()) {
        SetError(error, QStringLiteral("文件不是有效的 XML, 未作修改: %1").arg(path));
        return false;
    }
    return true;
}

// UTF-8 without byte-order mark, as the declaration names; temporary file and rename.
bool Save(const std::string& text, const QString& path, QString* error)
{
    unsigned flags = 0;
    WriteResult result;
    if (!Doc::WriteTextFile(text, path, nullptr, &flags, &result)) {
        SetError(error, QStringLiteral("无法写入文件: %1\n%2").arg(path, WriteFailureReason(path, result)));
        return false;
    }
    return true;
}

} // namespace

CCatalogueWriter& CCatalogueWriter::GetInstance()
{
    static CCatalogueWriter writer;
    return writer;
}

bool CCatalogueWriter::CreateCatalogue(const QString& path, const std::string& pluginName,
                                       const std::string& functionName, const std::string& example, QString* error)
{
    Doc doc;
    doc.AddElement("api");
    doc.EnterElement();
    doc.AddElement("Platform");
    doc.SetAttributeAt(doc.GetCurrentPos(), "name", "android");
    doc.EnterElement();
    doc.AddElement("dll");
    doc.SetAttributeAt(doc.GetCurrentPos(), "name", Ansi(u"插件"));
    doc.EnterElement();
    doc.AddElement("namespace");
    doc.SetAttributeAt(doc.GetCurrentPos(), "name", pluginName);
    doc.AddElement("function", {}, kXmlAddChild);
    const int function = doc.GetChildPos();
    doc.SetAttributeAt(function, "name", functionName);
    const std::string text = ApplyEdits(doc.GetDocument(), {ReplaceContent(doc, function, FunctionBody(example))});
    return Save(IndentCatalogue(kDeclaration + text), path, error);
}

namespace {

// The edits that give every function of that name the new body; with addMissing, also the
// function added to each namespace that lacks it.
std::vector<Edit> FunctionEdits(const Doc& doc, const std::string& functionName, const std::string& body,
                                bool addMissing)
{
    std::vector<Edit> edits;
    for (int ns : Namespaces(doc)) {
        const std::vector<int> functions = Children(doc, ns, "function");
        bool matched = false;
        for (int f : functions) {
            if (doc.GetAttributeAt(f, "name") == functionName) {
                edits.push_back(ReplaceContent(doc, f, body));
                matched = true;
            }
        }
        if (matched || !addMissing)
            continue;
        const std::string added = FunctionElement(functionName, body);
        const XmlElemPos& n = doc.ElemAt(ns);
        if (!functions.empty())
            edits.push_back({doc.ElemAt(functions.back()).End(), 0, "\r\n" + added});
        else if (n.nEndTagLen > 0)
            edits.push_back({n.End() - n.nEndTagLen, 0, added + "\r\n"});
        else
            edits.push_back(ReplaceContent(doc, ns, "\r\n" + added + "\r\n"));
    }
    return edits;
}

} // namespace

bool CCatalogueWriter::AppendToCatalogue(const QString& path, const std::string& functionName,
                                         const std::string& example, QString* error)
{
    Doc doc;
    if (!LoadCatalogue(doc, path, error))
        return false;
    const std::string text = ApplyEdits(doc.GetDocument(), FunctionEdits(doc, functionName, FunctionBody(example), true));
    return Save(IndentCatalogue(text), path, error);
}

bool CCatalogueWriter::UpdateCatalogueFunction(const QString& path, const std::string& functionName,
                                               const std::string& example, QString* error)
{
    Doc doc;
    if (!LoadCatalogue(doc, path, error))
        return false;
    const std::string text = ApplyEdits(doc.GetDocument(), FunctionEdits(doc, functionName, FunctionBody(example), false));
    return Save(text, path, error);
}

namespace {

enum class TagKind { None, Plain, RootEnd, FunctionStart };

struct TagRule {
    std::string_view prefix;
    int tabs;
    TagKind kind;
};

// Prefixes of the text after "<" and the tabs written before such a tag.
constexpr TagRule kTagRules[] = {
    {"?", 0, TagKind::Plain},         {"/api", 0, TagKind::RootEnd},   {"api", 0, TagKind::Plain},
    {"Pla", 1, TagKind::Plain},       {"/Pla", 1, TagKind::Plain},     {"dll", 1, TagKind::Plain},
    {"/dll", 1, TagKind::Plain},      {"namespace", 2, TagKind::Plain}, {"/namespace", 2, TagKind::Plain},
    {"function", 4, TagKind::FunctionStart}, {"/function", 3, TagKind::Plain}, {"pram", 4, TagKind::Plain},
    {"/pram", 0, TagKind::Plain},     {"example", 4, TagKind::Plain},  {"/example", 4, TagKind::Plain},
};

// A comment or CDATA section starting at `i`: its end (one past "-->" or "]]>", or the end of the
// input when it is not closed); npos when none starts there. Such a unit is copied as it stands, so
// tag-like text inside a comment or inside a CDATA text keeps its bytes.
size_t UnchangedUnitEnd(std::string_view in, size_t i)
{
    for (const auto& [open, close] : {std::pair<std::string_view, std::string_view>{"<!--", "-->"},
                                      std::pair<std::string_view, std::string_view>{"<![CDATA[", "]]>"}}) {
        if (in.substr(i, open.size()) != open)
            continue;
        const size_t at = in.find(close, i + open.size());
        return at == std::string_view::npos ? in.size() : at + close.size();
    }
    return std::string_view::npos;
}

const TagRule* MatchTag(std::string_view afterLt)
{
    for (const TagRule& rule : kTagRules)
        if (afterLt.substr(0, rule.prefix.size()) == rule.prefix)
            return &rule;
    return nullptr;
}

} // namespace

std::string CCatalogueWriter::IndentCatalogue(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    const std::string_view in(text);
    size_t i = 0;
    while (i < in.size()) {
        if (const size_t end = UnchangedUnitEnd(in, i); end != std::string_view::npos) {
            out += in.substr(i, end - i);
            i = end;
            continue;
        }
        const size_t close = in[i] == '<' ? in.find('>', i + 1) : std::string_view::npos;
        const TagRule* rule = close == std::string_view::npos ? nullptr : MatchTag(in.substr(i + 1));
        if (!rule) {
            out += in[i++];
            continue;
        }
        if (rule->kind == TagKind::RootEnd) {
            out += in.substr(i);
            break;
        }
        // Whether the tag starts a line: only tabs and blanks between it and the last line end.
        const size_t lastText = out.find_last_not_of(" \t");
        const bool afterLineEnd = lastText != std::string::npos && (out[lastText] == '\r' || out[lastText] == '\n');
        if (rule->tabs > 0 && (out.empty() || (out.back() != '\t' && out.back() != ' ')))
            out.append(static_cast<size_t>(rule->tabs), '\t');
        out += in.substr(i, close - i + 1);
        i = close + 1;
        if (rule->kind == TagKind::FunctionStart && i + 1 < in.size() && in.substr(i + 1, 4) == "pram" && !afterLineEnd)
            out += "\r\n\t\t\t\t";
        // The character after a tag is copied as it stands, so a tag directly after it keeps no tabs.
        if (const size_t end = UnchangedUnitEnd(in, i); end != std::string_view::npos) {
            out += in.substr(i, end - i);
            i = end;
        } else if (i < in.size()) {
            out += in[i++];
        }
    }
    return out;
}
