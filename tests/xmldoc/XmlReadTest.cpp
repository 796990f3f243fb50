#include "xmldoc/XmlDocumentW.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlNavigation, FindChildOnAFreshDocumentMakesTheRootCurrentFirst)
{
    CXmlDocumentW doc("<?xml version='1.0'?>\n<root><k>1</k><other/><k>2</k></root>");
    ASSERT_TRUE(doc.FindChildElement("k"));
    EXPECT_EQ(doc.GetTagNameAt(doc.GetCurrentPos()), "root");
    EXPECT_EQ(doc.GetChildData(), "1");
    ASSERT_TRUE(doc.FindChildElement("k"));
    const int second = doc.GetChildPos();
    EXPECT_EQ(doc.GetChildData(), "2");
    EXPECT_FALSE(doc.FindChildElement("k"));
    EXPECT_EQ(doc.GetChildPos(), second);
}

TEST(XmlNavigation, EnterAndLeaveWalkLevels)
{
    CXmlDocumentW doc("<a><b><c/><d/></b><e/></a>");
    EXPECT_FALSE(doc.LeaveElement());
    ASSERT_TRUE(doc.FindChildElement("b"));
    doc.EnterElement();
    EXPECT_EQ(doc.GetTagNameAt(doc.GetCurrentPos()), "b");
    EXPECT_EQ(doc.GetTagNameAt(doc.GetParentPos()), "a");
    ASSERT_TRUE(doc.FindChildElement());  // any name
    EXPECT_EQ(doc.GetChildTagName(), "c");
    EXPECT_TRUE(doc.FindElement("e"));  // sibling of b
    EXPECT_FALSE(doc.FindElement("b"));  // only following siblings are searched
    ASSERT_TRUE(doc.LeaveElement());
    EXPECT_EQ(doc.GetTagNameAt(doc.GetCurrentPos()), "a");
    EXPECT_EQ(doc.GetChildTagName(), "e");
    EXPECT_EQ(doc.GetParentPos(), 0);
}

TEST(XmlNavigation, NameArgumentsMayCarryPathSyntax)
{
    struct {
        const char* arg;
        bool found;
    } cases[] = {
        {"item", true}, {"item/sub", true}, {"item[@k='v']", true}, {"item x", true},
        {"/item", false}, {"item[", false}, {"item]", false}, {"item[a][", false}, {"ite", false},
    };
    for (const auto& c : cases) {
        CXmlDocumentW doc("<item/>");
        EXPECT_EQ(doc.FindElement(c.arg), c.found) << c.arg;
    }
}

TEST(XmlReading, DataAndAttributes)
{
    CXmlDocumentW doc("<r a=\"x &amp; y\" b='&#65;' c=plain d = 'spaced'>"
                      "<t>x &amp; y</t><m> <![CDATA[<b>]]> </m><p><q/></p><n/><k><!--c--> t <?pi?></k></r>");
    EXPECT_EQ(doc.GetAttribute("a"), "");  // nothing current yet
    ASSERT_TRUE(doc.FindElement("r"));
    EXPECT_EQ(doc.GetAttribute("a"), "x & y");
    EXPECT_EQ(doc.GetAttribute("b"), "A");
    EXPECT_EQ(doc.GetAttribute("c"), "plain");
    EXPECT_EQ(doc.GetAttribute("d"), "");  // "=" must follow the name directly
    EXPECT_EQ(doc.GetAttribute("missing"), "");
    const struct {
        const char* tag;
        const char* data;
    } data[] = {{"t", "x & y"}, {"m", "<b>"}, {"p", ""}, {"n", ""}, {"k", " t "}};
    for (const auto& d : data) {
        doc.ResetPos();
        ASSERT_TRUE(doc.FindChildElement(d.tag));
        EXPECT_EQ(doc.GetChildData(), d.data) << d.tag;
    }
    EXPECT_EQ(doc.GetDataAt(0), "");
    EXPECT_EQ(doc.GetTagNameAt(0), "");
}

// A text, data or an attribute that begins with U+FEFF keeps it: the document's text and its
// element table count the same characters, and a U+FFFE in front swaps nothing.
TEST(XmlReading, LeadingByteOrderCharactersAreCharacters)
{
    const QString feff(QChar(0xFEFF)), fffe(QChar(0xFFFE));
    for (const QString& text : {feff + "<b/>", fffe + "<b/>"}) {
        const CXmlDocumentW doc(text);
        EXPECT_EQ(doc.GetDocument(), text);
        ASSERT_EQ(doc.ElementCount(), 1);
        EXPECT_EQ(doc.ElemAt(1).End(), text.size());
    }
    for (const QString& value : {feff + "x", fffe + "xy", feff}) {
        SCOPED_TRACE(value.toStdString());
        CXmlDocumentW doc("<r a=\"" + value + "\">" + value + "</r>");
        ASSERT_TRUE(doc.FindElement("r"));
        EXPECT_EQ(doc.GetDataAt(doc.GetCurrentPos()), value);
        EXPECT_EQ(doc.GetAttribute("a"), value);
        CXmlDocumentW added("<r/>");
        ASSERT_TRUE(added.FindElement("r"));
        ASSERT_TRUE(added.AddElement("k", value, kXmlAddChild));
        EXPECT_EQ(added.GetChildData(), value);
        EXPECT_EQ(CXmlDocumentW::UnescapeText(value), value);
        EXPECT_EQ(CXmlDocumentW::EscapeText(value), value);
    }
}

TEST(XmlEscaping, UnescapeTable)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"&#65;&#x41;&#X41;", "AAA"},
        {"&AMP;&Amp;&amp;", "&&&"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&eacute;&Eacute;&EACUTE;", "éÉé"},
        {"&nbsp;&euro;&thetasym;", "\u00a0€ϑ"},
        {"&#x1F600;", "\U0001F600"},
        {"&bogus;", "&bogus;"},
        {"&#0; &#xZ; &#;", "&#0; &#xZ; &#;"},
        {"&toolongname; x", "&toolongname; x"},
        {"& no semicolon", "& no semicolon"},
        {"&#1114112;", "&#1114112;"},
        {"&中;", "&中;"},
        {"a&", "a&"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CXmlDocumentW::UnescapeText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // The 8-bit build writes decoded characters in the system code page.
    EXPECT_EQ(CXmlDocumentA::UnescapeText("&#20013;&amp;"), "\xD6\xD0&");
}

TEST(XmlEscaping, EscapeModes)
{
    EXPECT_EQ(CXmlDocumentW::EscapeText("<a href=\"x\">'&'</a>"), "&lt;a href=\"x\"&gt;'&amp;'&lt;/a&gt;");
    EXPECT_EQ(CXmlDocumentW::EscapeText("\"'&", kXmlEscapeAttribute), "&quot;&apos;&amp;");
    EXPECT_EQ(CXmlDocumentW::EscapeText("&amp; &#1; &x:y-1.z; &;& &1;", kXmlAddKeepRefs),
              "&amp; &#1; &x:y-1.z; &amp;;&amp; &amp;1;");
}

TEST(XmlResultLog, EntriesAndUpdates)
{
    std::u16string log;
    CXmlDocumentW::AddResult(log, kXmlResEncoding | kXmlResLength, "read", u"", 12);
    CXmlDocumentW::AddResult(log, kXmlResCount, "nulls_removed", std::nullopt, 3);
    CXmlDocumentW::AddResult(log, kXmlResType, "unterminated_tag_syntax", u"a\"b", 5, 7);
    CXmlDocumentW::AddResult(log, kXmlResEncoding | kXmlResUpdate, "read", u"UTF-8");
    CXmlDocumentW::AddResult(log, kXmlResMsg | kXmlResN | kXmlResUpdate, "file_error", u"gone", 2);
    EXPECT_EQ(QString::fromStdU16String(log),
              "<read encoding=\"UTF-8\" length=\"12\"/><nulls_removed count=\"3\"/>"
              "<unterminated_tag_syntax type=\"a&quot;b\" offset=\"5\" offset2=\"7\"/>"
              "<file_error msg=\"gone\" n=\"2\"/>");
}

} // namespace
