// The XML document: parse any text with a consistent element table, edit it (new element, data,
// attribute) with the edits reading back and keeping the table equal to a fresh parse, save it
// and load it again in every encoding, and load any bytes as a file.
// Input: document text (UTF-8), data value, attribute value, separated by 0x01.
#include "FuzzSupport.h"

#include "platform/CodePage.h"
#include "xmldoc/XmlDocument.h"
#include "xmldoc/XmlDocumentW.h"

#include <QFile>

namespace {

void CheckTable(const CXmlDocumentW& doc, const char* when)
{
    const int size = static_cast<int>(doc.GetDocument().size());
    for (int i = 1; i <= doc.ElementCount(); ++i) {
        const XmlElemPos& e = doc.ElemAt(i);
        const QString where = QStringLiteral("%1: element %2 of %3").arg(QLatin1String(when)).arg(i).arg(doc.ElementCount());
        FUZZ_CHECK(e.nStart >= 0 && e.nLength > 0 && e.End() <= size, where);
        FUZZ_CHECK(e.nStartTagLen > 0 && e.nStartTagLen + e.nEndTagLen <= e.nLength, where);
        FUZZ_CHECK(e.iElemParent >= 0 && e.iElemParent <= doc.ElementCount() && e.iElemParent != i, where);
        if (e.iElemParent) {
            const XmlElemPos& p = doc.ElemAt(e.iElemParent);
            FUZZ_CHECK(e.nStart > p.nStart && e.End() <= p.End() && e.Level() == p.Level() + 1, where);
        }
        if (e.iElemNext)
            FUZZ_CHECK(doc.ElemAt(e.iElemNext).iElemParent == e.iElemParent && doc.ElemAt(e.iElemNext).nStart >= e.End(), where);
    }
}

// The table after edits equals the one a fresh parse of the same text builds.
void CheckSameAsFreshParse(const CXmlDocumentW& doc)
{
    CXmlDocumentW fresh(doc.GetDocument());
    FUZZ_CHECK(fresh.IsWellFormed(), QStringLiteral("edited text is no longer well formed: ") + doc.GetDocument());
    FUZZ_CHECK(fresh.ElementCount() == doc.ElementCount(), doc.GetDocument());
    for (int i = 1; i <= doc.ElementCount(); ++i) {
        const XmlElemPos& a = doc.ElemAt(i);
        const XmlElemPos& b = fresh.ElemAt(i);
        FUZZ_CHECK(a.nStart == b.nStart && a.nLength == b.nLength && a.nStartTagLen == b.nStartTagLen && a.nEndTagLen == b.nEndTagLen
                       && a.Level() == b.Level() && a.iElemParent == b.iElemParent,
                   QStringLiteral("element %1 differs from a fresh parse of %2").arg(i).arg(doc.GetDocument()));
    }
}

struct Encoding {
    const char* declared;  // nullptr: no declaration
    unsigned flags;
};

// Text after a leading declaration, if it has one.
QString WithoutDeclaration(const QString& text)
{
    if (!text.startsWith(QStringLiteral("<?xml")))
        return text;
    const qsizetype end = text.indexOf(QStringLiteral("?>"));
    return end < 0 ? text : text.mid(end + 2);
}

void SaveAndReload(const QString& body, const Encoding& enc, const QString& path)
{
    const QString text = enc.declared ? QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\r\n").arg(QLatin1String(enc.declared)) + body : body;
    CXmlDocumentW out(text);
    out.SetDocFlags(enc.flags);
    const QString what = QStringLiteral("%1 flags %2: ").arg(QLatin1String(enc.declared ? enc.declared : "-")).arg(enc.flags);
    FUZZ_CHECK(out.SaveFile(path), what + out.GetResult());
    CXmlDocumentW in;
    in.LoadFile(path);
    // A code page that cannot hold every character loses some, and says so.
    if (enc.declared && QByteArray(enc.declared).startsWith("GBK")) {
        bool lossy = false;
        codepage::FromUnicode(text, codepage::kSystem, &lossy);
        if (lossy)
            return;
    }
    FUZZ_CHECK(in.GetDocument() == text, what + QStringLiteral("saved %1, read back %2 (%3)").arg(text, in.GetDocument(), in.GetResult()));
    FUZZ_CHECK(in.ElementCount() == out.ElementCount(), what + text);
}

} // namespace

std::vector<std::string> FuzzSeeds()
{
    using namespace std::string_literals;
    return {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Project>\r\n<ProjInfo>\r\n<EnterFile>main.t</EnterFile>\r\n"
        "<Version>1.0</Version>\r\n</ProjInfo>\r\n</Project>\r\n\x01" "a&b<c>\"d\"\x01x'y\"z&",
        "<r a=\"1\" b='2'><![CDATA[x]]><!-- c --><e/><f>t&amp;&#20013;</f></r>\x01\xe4\xb8\xad\xe6\x96\x87\x01\r\n",
        "<a><b><c></b></a>\x01]]>\x01<",
        "<!DOCTYPE r [<!ENTITY x \"y\">]><r>&x;</r>\x01&#0;\x01\t",
        // Found by fuzzing: text and data that begin with U+FEFF.
        "\0\xEF\xBB\xBF<b/>"s,
        "<r>\xEF\xBB\xBFx</r>\x01\xEF\xBB\xBFy\x01\xEF\xBB\xBFz",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString dir = FuzzTempDir();
    const std::vector<QByteArray> parts = FuzzSplit(data, size, 3);
    QString text = QString::fromUtf8(parts[0]);
    text.remove(QChar(0));
    const QString value = QString::fromUtf8(parts[1]).remove(QChar(0));
    const QString attr = QString::fromUtf8(parts[2]).remove(QChar(0));

    CXmlDocumentW doc(text);
    CheckTable(doc, "parse");

    // Any bytes as a file, in both builds of the class.
    const QString raw = dir + QStringLiteral("/raw.xml");
    {
        QFile f(raw);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    }
    CXmlDocumentW fromFile;
    fromFile.LoadFile(raw);
    CheckTable(fromFile, "load");
    CXmlDocumentA narrow;
    narrow.LoadFile(raw);

    if (!doc.IsWellFormed() || !doc.FindElement())
        return 0;
    doc.EnterElement();
    if (!doc.AddElement(QStringLiteral("k"), value, kXmlAddChild))
        return 0;
    const int pos = doc.GetCurrentPos();
    FUZZ_CHECK(doc.GetDataAt(pos) == value, QStringLiteral("data %1 read back as %2").arg(value, doc.GetDataAt(pos)));
    FUZZ_CHECK(doc.SetAttributeAt(pos, QStringLiteral("a"), attr), doc.GetDocument());
    FUZZ_CHECK(doc.GetAttributeAt(pos, QStringLiteral("a")) == attr,
               QStringLiteral("attribute %1 read back as %2").arg(attr, doc.GetAttributeAt(pos, QStringLiteral("a"))));
    FUZZ_CHECK(doc.SetDataAt(1, value), doc.GetDocument());
    CheckTable(doc, "edit");
    CheckSameAsFreshParse(doc);

    const QString body = WithoutDeclaration(doc.GetDocument());
    static const Encoding kEncodings[] = {
        {nullptr, 0},
        {"UTF-8", 0},
        {"UTF-8", kXmlDocUtf8Bom},
        {"UTF-16", kXmlDocUtf16LeFile},
        {"UTF-16BE", kXmlDocUtf16BeFile},
        {"UTF-16", 0},
        {"utf-16be", 0},
        {"UTF-32", 0},
        {"UTF-32BE", 0},
        {"UTF-7", 0},
        {"UTF-16", kXmlDocUtf8Bom},
        {"GBK", 0},
    };
    const QString path = dir + QStringLiteral("/saved.xml");
    for (const Encoding& enc : kEncodings)
        SaveAndReload(body, enc, path);
    return 0;
}
