#include "XmlDump.h"
#include "xmldoc/XmlDocumentW.h"

#include <gtest/gtest.h>
#include <random>
#include <QStringList>

using xmltest::Dump;

namespace {

const QString kDecl = QStringLiteral("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n");

TEST(XmlEdit, ProjectSkeletonIsSevenCrLfLines)
{
    CXmlDocumentW doc(kDecl);
    ASSERT_TRUE(doc.AddElement("Project"));
    ASSERT_TRUE(doc.AddElement("ProjInfo", QString(), kXmlAddChild));
    doc.EnterElement();
    ASSERT_TRUE(doc.AddElement("EnterFile", QString(), kXmlAddChild));
    ASSERT_TRUE(doc.AddElement("Language", QString(), kXmlAddChild));
    EXPECT_EQ(doc.GetDocument(), kDecl + "<Project>\r\n<ProjInfo>\r\n<EnterFile/>\r\n<Language/>\r\n</ProjInfo>\r\n</Project>\r\n");
    EXPECT_EQ(Dump(doc), Dump(CXmlDocumentW(doc.GetDocument())));
}

struct AddCase {
    const char* name;
    const char* text;
    const char* path;  // child names to walk to the element that gets current ("" = stay at the top)
    bool asChild;
    const char* newName;
    const char* newText;
    unsigned flags;
    const char* expect;
};

const AddCase kAddCases[] = {
    {"child into empty tag", "<a/>", "a", true, "c", "", 0, "<a>\r\n<c/>\r\n</a>"},
    {"child into empty tag with attributes and space", "<a x='1' />", "a", true, "c", "", 0, "<a x='1' >\r\n<c/>\r\n</a>"},
    {"child into empty pair", "<a></a>", "a", true, "c", "t", 0, "<a>\r\n<c>t</c>\r\n</a>"},
    {"child after the last child", "<a>\r\n<b/>\r\n</a>", "a", true, "c", "", kXmlAddSpaceSlash,
     "<a>\r\n<b/>\r\n<c />\r\n</a>"},
    {"child after text content", "<a>tail</a>", "a", true, "c", "", 0, "<a>tail<c/>\r\n</a>"},
    {"sibling after current, next line", "<r>\r\n<a/>\r\n<b/>\r\n</r>", "r/a", false, "n", "", 0,
     "<r>\r\n<a/>\r\n<n/>\r\n<b/>\r\n</r>"},
    {"sibling directly after when text follows", "<r><a/>x<b/></r>", "r/a", false, "n", "", 0, "<r><a/><n/>\r\nx<b/></r>"},
    {"no line breaks", "<a/>", "a", true, "c", "v", kXmlAddNoLineBreaks, "<a><c>v</c></a>"},
    {"text is escaped", "<a/>", "a", true, "c", "1 < 2 & \"q\"", kXmlAddNoLineBreaks, "<a><c>1 &lt; 2 &amp; \"q\"</c></a>"},
    {"references kept on request", "<a/>", "a", true, "c", "&amp; &#20013; & x", kXmlAddNoLineBreaks | kXmlAddKeepRefs,
     "<a><c>&amp; &#20013; &amp; x</c></a>"},
    {"cdata splits its closing sequence", "<a/>", "a", true, "c", "x]]>y", kXmlAddNoLineBreaks | kXmlAddCData,
     "<a><c><![CDATA[x]]]]><![CDATA[>y]]></c></a>"},
    {"top level at the end of the text", "<!-- only a comment -->", "", false, "r", "", 0, "<!-- only a comment --><r/>\r\n"},
};

class AddTable : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddTable, InsertsAtTheRightPlaceAndKeepsTheTableExact)
{
    const AddCase& c = GetParam();
    CXmlDocumentW doc(QString::fromUtf8(c.text));
    const QStringList path = QString::fromUtf8(c.path).split('/', Qt::SkipEmptyParts);
    for (int i = 0; i < path.size(); ++i) {
        if (i == 0) {
            ASSERT_TRUE(doc.FindElement(path[i]));
        } else {
            ASSERT_TRUE(doc.FindChildElement(path[i]));
            doc.EnterElement();
        }
    }
    ASSERT_TRUE(doc.AddElement(QString::fromUtf8(c.newName), QString::fromUtf8(c.newText), c.flags | (c.asChild ? unsigned(kXmlAddChild) : 0u)));
    EXPECT_EQ(doc.GetDocument().toStdString(), c.expect);
    EXPECT_EQ(Dump(doc), Dump(CXmlDocumentW(doc.GetDocument())));
    // The new element is where the positions say, and reads back its text.
    const int pos = c.asChild ? doc.GetChildPos() : doc.GetCurrentPos();
    EXPECT_EQ(doc.GetTagNameAt(pos), QString::fromUtf8(c.newName));
    if (!(c.flags & kXmlAddKeepRefs)) {
        EXPECT_EQ(doc.GetDataAt(pos), QString::fromUtf8(c.newText));
    }
}

INSTANTIATE_TEST_SUITE_P(XmlEdit, AddTable, ::testing::ValuesIn(kAddCases), xmltest::CaseName());

TEST(XmlEdit, ChildAddNeedsACurrentElement)
{
    CXmlDocumentW doc("<a/>");
    EXPECT_FALSE(doc.AddElement("c", QString(), kXmlAddChild));
    EXPECT_EQ(doc.GetDocument(), "<a/>");
}

TEST(XmlEdit, SetDataAtReplacesTextOnlyInLeafElements)
{
    CXmlDocumentW doc("<r><a/><b>old &amp; gone</b><c><d/></c></r>");
    ASSERT_TRUE(doc.FindChildElement("a"));
    EXPECT_TRUE(doc.SetDataAt(doc.GetChildPos(), "x<y"));
    ASSERT_TRUE(doc.FindChildElement("b"));
    EXPECT_TRUE(doc.SetDataAt(doc.GetChildPos(), ""));
    ASSERT_TRUE(doc.FindChildElement("c"));
    EXPECT_FALSE(doc.SetDataAt(doc.GetChildPos(), "lost"));
    EXPECT_FALSE(doc.SetDataAt(0, "lost"));
    EXPECT_EQ(doc.GetDocument(), "<r><a>x&lt;y</a><b></b><c><d/></c></r>");
    EXPECT_EQ(Dump(doc), Dump(CXmlDocumentW(doc.GetDocument())));
}

TEST(XmlEdit, SetAttributeAtReplacesWithDoubleQuotesOrAppends)
{
    CXmlDocumentW doc("<r><e a='1' b=2/><f>t</f></r>");
    ASSERT_TRUE(doc.FindChildElement("e"));
    const int e = doc.GetChildPos();
    EXPECT_TRUE(doc.SetAttributeAt(e, "a", "say \"hi\" & 'bye'"));
    EXPECT_TRUE(doc.SetAttributeAt(e, "c", 42));
    ASSERT_TRUE(doc.FindChildElement("f"));
    EXPECT_TRUE(doc.SetAttributeAt(doc.GetChildPos(), "k", "v"));
    EXPECT_EQ(doc.GetDocument(), "<r><e a=\"say &quot;hi&quot; &amp; &apos;bye&apos;\" b=2 c=\"42\"/><f k=\"v\">t</f></r>");
    EXPECT_EQ(doc.GetAttributeAt(e, "a"), "say \"hi\" & 'bye'");
    EXPECT_EQ(doc.GetAttributeAt(e, "c"), "42");
    EXPECT_EQ(Dump(doc), Dump(CXmlDocumentW(doc.GetDocument())));
}

// A quote that opens no value (not after "=") must not carry the attribute walk out of the start
// tag: reads never see another element's attributes, and a set attribute lands in its own tag.
TEST(XmlEdit, StrayQuoteInAStartTagStaysInsideThatTag)
{
    struct Case {
        const char* text;
        const char* element;
        const char* after; // the text once attribute k is set to "v" on the element
    };
    const Case cases[] = {
        {"<r><a 'x>t</a></r>", "a", "<r><a 'x k=\"v\">t</a></r>"},
        {"<r><a 'x/>it's<c k=\"far\"/></r>", "a", "<r><a 'x k=\"v\"/>it's<c k=\"far\"/></r>"},
        {"<r><a \"x>t</a><c k='far'/>\"</r>", "a", "<r><a \"x k=\"v\">t</a><c k='far'/>\"</r>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CXmlDocumentW doc(QString::fromUtf8(c.text));
        ASSERT_TRUE(doc.FindChildElement(QString::fromUtf8(c.element)));
        const int e = doc.GetChildPos();
        doc.EnterElement();
        EXPECT_EQ(doc.GetAttributeAt(e, "k"), "");
        const QString data = doc.GetDataAt(e);
        EXPECT_TRUE(doc.SetAttributeAt(e, "k", "v"));
        EXPECT_EQ(doc.GetDocument().toStdString(), c.after);
        EXPECT_EQ(doc.GetDataAt(e), data);
        EXPECT_EQ(Dump(doc), Dump(CXmlDocumentW(doc.GetDocument())));
    }
}

TEST(XmlEdit, CDataAndEntityRoundTrips)
{
    const QString texts[] = {"plain", "a]]>b]]>", "<tag attr=\"v\"> & 'x'", QStringLiteral("中文 \U0001F600 ;&")};
    for (const QString& t : texts) {
        for (unsigned flags : {0u, unsigned(kXmlAddCData)}) {
            CXmlDocumentW doc("<r/>");
            ASSERT_TRUE(doc.FindElement("r"));
            ASSERT_TRUE(doc.AddElement("v", t, kXmlAddChild | flags));
            ASSERT_TRUE(doc.SetAttributeAt(doc.GetChildPos(), "a", t));
            CXmlDocumentW back(doc.GetDocument());
            ASSERT_TRUE(back.IsWellFormed()) << doc.GetDocument().toStdString();
            ASSERT_TRUE(back.FindChildElement("v"));
            EXPECT_EQ(back.GetChildData(), t) << flags;
            EXPECT_EQ(back.GetChildAttribute("a"), t);
        }
    }
}

// Random documents and random edits: whatever the edits did, a parse of the resulting text from
// scratch must give the same table.
TEST(XmlEdit, RandomEditsKeepTheTableEqualToAFreshParse)
{
    std::mt19937 rng(20261212);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* names[] = {"a", "b", "item", "x:y", "中"};
    const char* texts[] = {"", "t", "1 < 2", "x]]>y", "&amp;", "a\r\nb", " "};
    const unsigned flagSets[] = {0, kXmlAddCData, kXmlAddNoLineBreaks, kXmlAddSpaceSlash, kXmlAddKeepRefs};
    for (int round = 0; round < 60; ++round) {
        CXmlDocumentW doc(pick(2) ? kDecl + "<root/>" : QStringLiteral("<root>\r\n  <a>x</a>\r\n  <b/>\r\n</root>"));
        for (int edit = 0; edit < 25; ++edit) {
            doc.ResetPos();
            doc.FindElement();
            for (int steps = pick(6); steps > 0; --steps) {
                switch (pick(4)) {
                case 0: doc.FindElement(); break;
                case 1: doc.FindChildElement(); break;
                case 2:
                    if (doc.GetChildPos())
                        doc.EnterElement();
                    break;
                default: doc.LeaveElement(); break;
                }
            }
            const QString name = QString::fromUtf8(names[pick(5)]);
            const QString text = QString::fromUtf8(texts[pick(7)]);
            const int target = doc.GetChildPos() ? doc.GetChildPos() : doc.GetCurrentPos();
            switch (pick(4)) {
            case 0: doc.AddElement(name, text, flagSets[pick(5)] | kXmlAddChild); break;
            case 1: doc.AddElement(name, text, flagSets[pick(5)]); break;
            case 2: doc.SetDataAt(target, text); break;
            default: doc.SetAttributeAt(target, name == QStringLiteral("x:y") ? QStringLiteral("k") : name, text); break;
            }
            CXmlDocumentW fresh(doc.GetDocument());
            ASSERT_EQ(Dump(doc), Dump(fresh)) << "round " << round << " edit " << edit << "\n"
                                              << doc.GetDocument().toStdString();
        }
    }
}

} // namespace

// A name that would break the tag is refused and leaves the document as it was.
TEST(XmlEdit, AddElementRefusesANameWithANul)
{
    CXmlDocumentW doc(kDecl);
    ASSERT_TRUE(doc.AddElement("Project"));
    const QString before = doc.GetDocument();
    for (const QString& bad : {QString(QChar(0)) + "Name", QStringLiteral("Na") + QChar(0) + "me", QString(QChar(0))})
        EXPECT_FALSE(doc.AddElement(bad, QStringLiteral("x"), kXmlAddChild)) << bad.size();
    EXPECT_EQ(doc.GetDocument(), before);
}
