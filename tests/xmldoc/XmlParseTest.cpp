#include "XmlDump.h"
#include "xmldoc/XmlDocumentW.h"

#include <gtest/gtest.h>

using xmltest::Dump;
using xmltest::Narrow;

namespace {

struct ParseCase {
    const char* name;
    const char* text;
    bool wellFormed;
    const char* log;
    const char* dump;
};

const ParseCase kCases[] = {
    {"empty", "", false, "", ""},
    {"no markup", "just text", false, "<no_root_element/>", ""},
    {"two roots", "<a/>\n<b></b>", false, "<root_has_sibling/>", "a 0+4 s4 e0\nb 5+7 s3 e4\n"},
    {"quoted gt in a value", "<a x='1>2' y=\"<\"><b/></a>", true, "",
     "a 0+25 s17 e4\n  b 17+4 s4 e0\n"},
    {"stray quote does not swallow the document", "<a b\"c><d/></a>", true, "", "a 0+15 s7 e4\n  d 7+4 s4 e0\n"},
    {"unended element in the middle", "<a><b><c/></a>", false, "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"10\"/>",
     "a 0+14 s3 e4\n  b 3+3 s3 e0 open\n  c 6+4 s4 e0\n"},
    {"lone end tag is ignored", "<a></b></a>", false, "<lone_end_tag tagname=\"b\" offset=\"3\"/>", "a 0+11 s3 e4 err\n"},
    {"digit after lt", "<a><1 x></a>", false, "<first_tag_syntax offset=\"3\"/>", "a 0+12 s3 e4 err\n"},
    {"text ends inside a comment", "<a><!-- x", false,
     "<unterminated_tag_syntax type=\"comment\" offset=\"3\"/><unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"9\"/>",
     "a 0+3 s3 e0 open err\n"},
    {"text ends inside a start tag", "<a", false,
     "<unterminated_tag_syntax type=\"start_tag\" offset=\"0\"/><no_root_element/>", ""},
    {"text ends inside an end tag", "<a></a", false,
     "<unterminated_tag_syntax type=\"end_tag\" offset=\"3\"/><unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"6\"/>",
     "a 0+3 s3 e0 open err\n"},
    {"lone lt at the end", "<a/><", false, "<unterminated_tag_syntax type=\"tag\" offset=\"4\"/>", "a 0+4 s4 e0\n"},
    {"bad exclamation", "<a><!x></a>", false, "<exclamation_tag_syntax offset=\"3\"/>", "a 0+11 s3 e4 err\n"},
    {"bad comment opener", "<a><!-x></a>", false, "<comment_tag_syntax offset=\"3\"/>", "a 0+12 s3 e4 err\n"},
    {"bad cdata opener", "<a><![x></a>", false, "<cdata_section_syntax offset=\"3\"/>", "a 0+12 s3 e4 err\n"},
    {"bad declaration in an internal subset", "<!DOCTYPE a [<!-- c --><!1>]><a/>", false, "<doctype_tag_syntax offset=\"23\"/>",
     "a 29+4 s4 e0\n"},
    {"markup that creates nothing", "<?xml version='1.0'?><!DOCTYPE a [<!ELEMENT a ANY><!-- ]> -->]><a><![CDATA[<x>]]><!-- <y> --><?p <z>?></a>",
     true, "", "a 63+43 s3 e4\n"},
    {"names end at delimiters", "<x:a\tk='v'><b/></x:a >", true, "", "x:a 0+22 s11 e7\n  b 11+4 s4 e0\n"},
    {"unclosed elements at the end, innermost first", "<a><b><c>", false,
     "<unended_start_tag tagname=\"c\" offset=\"6\" offset2=\"9\"/><unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"9\"/>"
     "<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"9\"/><root_has_sibling/>",
     "a 0+3 s3 e0 open\nb 3+3 s3 e0 open\nc 6+3 s3 e0 open\n"},
    {"children of an unended element move up in order", "<r><p><q/>t<s><u/></s></r>", false,
     "<unended_start_tag tagname=\"p\" offset=\"3\" offset2=\"22\"/>",
     "r 0+26 s3 e4\n  p 3+3 s3 e0 open\n  q 6+4 s4 e0\n  s 11+11 s3 e4\n    u 14+4 s4 e0\n"},
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, WellFormedFlagLogAndTable)
{
    const ParseCase& c = GetParam();
    // Both builds parse the same ASCII text to the same table and log.
    CXmlDocumentW wide(QString::fromUtf8(c.text));
    CXmlDocumentA narrow(c.text);
    EXPECT_EQ(wide.IsWellFormed(), c.wellFormed);
    EXPECT_EQ(wide.GetResult().toStdString(), c.log);
    EXPECT_EQ(Dump(wide), c.dump);
    EXPECT_EQ(narrow.IsWellFormed(), c.wellFormed);
    EXPECT_EQ(narrow.GetResult(), c.log);
    EXPECT_EQ(Dump(narrow), c.dump);
    EXPECT_EQ(wide.ElemAt(0).nLength, static_cast<int>(std::strlen(c.text)));
}

INSTANTIATE_TEST_SUITE_P(Parser, ParseTable, ::testing::ValuesIn(kCases), xmltest::CaseName());

TEST(Parser, EndTagsMatchWithoutCaseOnlyWhenAsked)
{
    CXmlDocumentW doc;
    EXPECT_FALSE(doc.SetDocument("<A><b></B></a>"));
    doc.SetDocFlags(kXmlDocIgnoreCase);
    EXPECT_TRUE(doc.SetDocument("<A><b></B></a>"));
    EXPECT_TRUE(doc.FindElement("a"));
    EXPECT_TRUE(doc.FindChildElement("B"));
}

TEST(Parser, LogStopsGrowingPastNineHundredNinetyNineCharacters)
{
    std::string text = "<r>";
    for (int i = 0; i < 200; ++i)
        text += "</x>";
    text += "</r>";
    CXmlDocumentA doc(text);
    const std::string& log = doc.GetResult();
    EXPECT_GT(log.size(), 999u);
    EXPECT_LT(log.size(), 999u + 50u);  // one entry may cross the limit, no more
    EXPECT_EQ(log.rfind("<lone_end_tag", 0), 0u);
    EXPECT_EQ(log.substr(log.size() - 2), "/>");
}

// More than one block of 65,536 records, built both from an up-front estimate that is far too
// small (dense empty tags make the table grow block by block) and through edits.
TEST(Parser, DocumentsOfMoreThanOneBlockResolveEveryIndex)
{
    const int n = 140000;
    std::string text = "<r>";
    for (int i = 0; i < n; ++i)
        text += "<e/>";
    text += "</r>";
    CXmlDocumentA doc(text);
    ASSERT_TRUE(doc.IsWellFormed());
    ASSERT_EQ(doc.ElementCount(), n + 1);
    int count = 0;
    int expectStart = 3;
    ASSERT_TRUE(doc.FindElement("r"));
    while (doc.FindChildElement("e")) {
        const XmlElemPos& r = doc.ElemAt(doc.GetChildPos());
        ASSERT_EQ(r.nStart, expectStart);
        ASSERT_EQ(r.Level(), 1);
        expectStart += 4;
        ++count;
    }
    EXPECT_EQ(count, n);
    const int first = doc.ElemAt(1).iElemChild;
    const int last = doc.ElemAt(first).iElemPrev;
    EXPECT_EQ(doc.ElemAt(last).nStart, 3 + 4 * (n - 1));
    EXPECT_GT(last, 0x20000);  // index in the third block

    // An edit near the start shifts every record of every block.
    doc.ResetPos();
    ASSERT_TRUE(doc.FindChildElement("e"));
    ASSERT_TRUE(doc.SetDataAt(doc.GetChildPos(), "xy"));
    EXPECT_EQ(doc.ElemAt(last).nStart, 3 + 4 * (n - 1) + 5);
    EXPECT_EQ(doc.ElemAt(last).End(), static_cast<int>(doc.GetDocument().size()) - 4);
}

TEST(Parser, NonAsciiNamesBeginStartTagsInBothBuilds)
{
    CXmlDocumentW wide(QStringLiteral("<项目><名称>中文</名称></项目>"));
    EXPECT_TRUE(wide.IsWellFormed());
    EXPECT_TRUE(wide.FindChildElement(QStringLiteral("名称")));
    EXPECT_EQ(wide.GetChildData(), QStringLiteral("中文"));
    // GBK bytes of the same text: lead bytes are above 0x80.
    CXmlDocumentA narrow("<\xCF\xEE\xC4\xBF><\xC3\xFB>x</\xC3\xFB></\xCF\xEE\xC4\xBF>");
    EXPECT_TRUE(narrow.IsWellFormed());
    EXPECT_EQ(narrow.ElementCount(), 2);
}

} // namespace
