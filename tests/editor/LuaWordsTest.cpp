#include "editor/LuaWords.h"

#include <gtest/gtest.h>

namespace {

TEST(LuaWords, KeywordCompletionList)
{
    const struct {
        const char* word;
        const char* list;
        int length;
    } cases[] = {
        {"=", "", 0},
        {",", "", 0},
        {"  ", "", 0},
        {"!=tr", "true?1", 2},
        {",  re", "", 4}, // only leading blanks of the whole word are removed
        {"  re", "return?1 repeat?1", 2},
        {"ar", "array?1 array?1", 2},
        {"if", "if..then..end?1 if..then..else..end?1 if..then..elseif..then..else..end?1", 2},
        {"Tr", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        QString list;
        EXPECT_EQ(BuildKeywordCompletionList(list, QString::fromLatin1(c.word)), c.length);
        EXPECT_EQ(list, QString::fromLatin1(c.list));
    }
    QString list = QStringLiteral("tap?2");
    BuildKeywordCompletionList(list, QStringLiteral("nu"));
    EXPECT_EQ(list, QStringLiteral("tap?2 null?1"));
    // Chinese text lists nothing but still reports its UTF-8 length.
    list.clear();
    EXPECT_EQ(BuildKeywordCompletionList(list, QStringLiteral("如果")), 6);
    EXPECT_TRUE(list.isEmpty());
}

TEST(LuaWords, EveryEnglishCaptionOfTheWordListExpands)
{
    for (const QString& word : g_vecLuaWords) {
        if (!word.contains(QLatin1String("..")))
            continue;
        QString text = word;
        int caret = -1;
        EXPECT_TRUE(ExpandCodeSnippet(text, 0, caret)) << word.toStdString();
    }
}

TEST(LuaWords, CodeSnippetsAndTheirCaretInUtf8Bytes)
{
    const struct {
        const char16_t* caption;
        int indent;
        const char16_t* expanded;
        int caret;
    } cases[] = {
        {u"功能()...结束", 0, u"功能 ()\n结束", 7},
        {u"如果().结束", 4, u"如果()\n    结束", 7},
        {u"如果()..否则..结束", 2, u"如果()\n  否则\n  结束", 7},
        {u"如果()...否则如果()...否则...结束", 1, u"如果()\n 否则如果()\n 否则\n 结束", 7},
        {u"循环()...结束", 0, u"循环()\n结束", 7},
        {u"遍历()...结束", 0, u"遍历(变量 i = 0; i < len; i++)\n结束", 7},
        {u"选择()...结束", 0, u"选择()\n结束", 7},
        {u"function()..end", 4, u"function ()\n    end", 9},
        {u"if..then..end", 0, u"if then\nend", 2},
        {u"if..then..else..end", 0, u"if then\nelse\nend", 2},
        {u"if..then..elseif..then..else..end", 0, u"if then\nelseif then\nelse\nend", 2},
        {u"while..do..end", 0, u"while do\nend", 5},
        {u"for..do..end", 0, u"for i=0,n,1 do\nend", 3},
        {u"select...end", 0, u"select\nend", 6},
        {u"while..do..end", 1023, nullptr, 5},
        {u"while..do..end", 1024, u"while do\nend", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.caption).toStdString() + " indent " + std::to_string(c.indent));
        QString text = QString::fromUtf16(c.caption);
        int caret = -1;
        ASSERT_TRUE(ExpandCodeSnippet(text, c.indent, caret));
        const QString expected = c.expanded ? QString::fromUtf16(c.expanded)
                                            : QStringLiteral("while do\n") + QString(c.indent, QLatin1Char(' ')) + QStringLiteral("end");
        EXPECT_EQ(text, expected);
        EXPECT_EQ(caret, c.caret);
    }
    for (const char16_t* other : {u"if", u"功能", u"If..then..end", u" if..then..end"}) {
        QString text = QString::fromUtf16(other);
        int caret = -1;
        EXPECT_FALSE(ExpandCodeSnippet(text, 0, caret));
        EXPECT_EQ(text, QString::fromUtf16(other));
    }
}

} // namespace
