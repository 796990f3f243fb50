#include "editor/ControlCatalogue.h"

#include "QuvTest.h"

#include <gtest/gtest.h>

namespace {

using quvtest::MessageBoxRecorder;

// Two controls whose names share a prefix, a control without defaults, a value list placed
// before the last control (not read) and one after it.
const char* const kControls = R"(<?xml version="1.0" encoding="utf-8"?>
<anything>
  <control name="按钮">
    <attr name="标题" default="按钮"/>
    <attr name="点击事件" default=""/>
    <attr name="宽度" default="100"/>
  </control>
  <attrvalues><attr name="早"><value>不读</value></attr></attrvalues>
  <control name="按钮组">
    <attr name="标题"/>
    <attr name="标记"/>
  </control>
  <control name="标签">
    <attr name="字体大小"/>
    <other name="x"/>
  </control>
  <attrvalues>
    <attr name="位置"><value>居中</value><value>顶部</value></attr>
    <attr name="空"/>
  </attrvalues>
</anything>
)";

class ControlCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBoxRecorder::Instance().Clear();
        path = quvtest::TestTempDir() + QStringLiteral("/control.xml");
        quvtest::WriteFileBytes(path, kControls);
        ASSERT_TRUE(mng.Load(path));
    }
    QString path;
    CControlMng mng;
};

TEST_F(ControlCatalogueTest, LoadReadsControlsDefaultsAndLaterValueLists)
{
    ASSERT_EQ(mng.controls.size(), 3u);
    EXPECT_EQ(mng.controls[0].name, QStringLiteral("按钮"));
    EXPECT_EQ(mng.controls[0].attrNames, (QStringList{QStringLiteral("标题"), QStringLiteral("点击事件"), QStringLiteral("宽度")}));
    EXPECT_EQ(mng.controls[0].attrDefaults, (QStringList{QStringLiteral("标题=\"按钮\""), QStringLiteral("宽度=\"100\"")}));
    EXPECT_TRUE(mng.controls[1].attrDefaults.isEmpty());
    EXPECT_EQ(mng.controls[2].attrNames, QStringList{QStringLiteral("字体大小")});
    ASSERT_EQ(mng.attrValues.size(), 2u);
    EXPECT_EQ(mng.attrValues[0].name, QStringLiteral("位置"));
    EXPECT_EQ(mng.attrValues[0].values, (QStringList{QStringLiteral("居中"), QStringLiteral("顶部")}));
    EXPECT_TRUE(mng.attrValues[1].values.isEmpty());
}

TEST_F(ControlCatalogueTest, FailedLoadShowsMessageAndEmptiesTheLists)
{
    quvtest::WriteFileBytes(path, "<controls><control name=\"a\"></controls>");
    EXPECT_FALSE(mng.Load(path));
    EXPECT_TRUE(mng.controls.empty());
    const auto calls = MessageBoxRecorder::Instance().Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, QStringLiteral("未能定位到APIXML文件!"));
}

TEST_F(ControlCatalogueTest, GlobalLoadSwapsInANewModelOnlyOnSuccess)
{
    ASSERT_TRUE(LoadControlXml(path));
    EXPECT_EQ(g_controlMng.controls.size(), 3u);
    EXPECT_FALSE(LoadControlXml(path + QStringLiteral(".missing")));
    EXPECT_EQ(g_controlMng.controls.size(), 3u) << "a failed reload keeps the catalogue in use";
    QString tag;
    EXPECT_EQ(ClassifyLayoutTag(QStringLiteral("标签 字体大小=\"9\""), true, tag), 2);
    EXPECT_EQ(tag, QStringLiteral("标签>"));
}

TEST_F(ControlCatalogueTest, XmlCompletionList)
{
    const struct {
        const char16_t* word;
        const char16_t* context;
        const char16_t* list;
        int length;
    } cases[] = {
        {u"<", u"", u"按钮?1 按钮组?1 标签?1", 0},
        {u"<", u"TAB页>", u"按钮?1 按钮组?1 标签?1", 0},
        {u"<", u"分组标签>", u"按钮?1 按钮组?1 标签?1", 0},
        {u"<", u"布局>", u"按钮?1 按钮组?1 标签?1", 0},
        {u"<", u"按钮>", u"", 0},
        {u"标", u"按钮>", u"", 0},
        {u"", u"", u"", 0},
        {u"按钮", u"按钮", u"", 0},
        {u"", u"按钮", u"标题?2 点击事件?2 宽度?2 标题?2 标记?2", 0},
        {u"  标", u"按钮", u"标题?2 标题?2 标记?2", 3},
        {u"标", u"按钮组", u"标题?2 标记?2", 3},
        {u"x", u"标签", u"", 1},
        {u"按", u"", u"按钮?1 按钮组?1", 3},
        {u"按钮组", u"", u"按钮组?1", 9},
        {u"Z", u"", u"", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.word).toStdString() + " | " + QString::fromUtf16(c.context).toStdString());
        QString list;
        EXPECT_EQ(mng.BuildXmlCompletionList(list, QString::fromUtf16(c.word), QString::fromUtf16(c.context)), c.length);
        EXPECT_EQ(list, QString::fromUtf16(c.list));
    }
}

TEST_F(ControlCatalogueTest, AttributeValueList)
{
    const struct {
        const char16_t* name;
        const char16_t* list;
        int length;
    } cases[] = {
        {u"位置", u"居中?2 顶部?2", 6},
        {u"空", u"", 0},
        {u"早", u"", 0},
        {u"标题", u"", 0},
        {u"", u"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.name).toStdString());
        QString list;
        EXPECT_EQ(mng.BuildAttrValueCompletionList(list, QString::fromUtf16(c.name)), c.length);
        EXPECT_EQ(list, QString::fromUtf16(c.list));
    }
}

TEST_F(ControlCatalogueTest, LayoutSnippets)
{
    const struct {
        QString text;
        int indent;
        int tabWidth;
        QString expanded;
        int caret;
    } cases[] = {
        {QStringLiteral("按钮"), 2, 4, QStringLiteral("按钮\n      标题=\"按钮\"\n      宽度=\"100\"\n      >\n  </按钮>"), 6},
        {QStringLiteral("按钮组"), 0, 4, QStringLiteral("按钮组\n    >\n</按钮组>"), 9},
        {QStringLiteral("按钮组"), 1024, 4, QStringLiteral("按钮组\n>\n</按钮组>"), 9},
        // The inner indentation stops short of the editor's 1,024-column line limit.
        {QStringLiteral("按钮组"), 1022, 4,
         QStringLiteral("按钮组\n%1>\n%2</按钮组>").arg(QString(1023, QLatin1Char(' ')), QString(1022, QLatin1Char(' '))), 9},
        {QStringLiteral("标记"), 4, 4, QStringLiteral("标记=\"\""), 8},
        {QStringLiteral("字体大小"), 0, 4, QStringLiteral("字体大小=\"\""), 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " indent " + std::to_string(c.indent));
        QString text = c.text;
        int caret = -1;
        ASSERT_TRUE(mng.ExpandLayoutSnippet(text, c.indent, c.tabWidth, caret));
        EXPECT_EQ(text, c.expanded);
        EXPECT_EQ(caret, c.caret);
    }
    for (const char16_t* other : {u"按", u"", u"title"}) {
        QString text = QString::fromUtf16(other);
        int caret = -1;
        EXPECT_FALSE(mng.ExpandLayoutSnippet(text, 0, 4, caret));
        EXPECT_EQ(text, QString::fromUtf16(other));
        EXPECT_EQ(caret, -1);
    }
}

TEST_F(ControlCatalogueTest, ClassifyLayoutTag)
{
    const struct {
        const char16_t* text;
        int kind;
        const char16_t* tagWithGt;
    } cases[] = {
        {u"TAB页 标题=\"设置\"", 1, u"TAB页>"},
        {u"分组标签", 1, u"分组标签>"},
        {u"布局>", 1, u"布局>"},
        {u"按钮组 标题=\"a\"", 2, u"按钮>"}, // the first control whose name the text begins with
        {u"标签", 2, u"标签>"},
        {u"标", 0, u""},
        {u"Button", 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        QString tag;
        EXPECT_EQ(mng.ClassifyLayoutTag(QString::fromUtf16(c.text), true, tag), c.kind);
        EXPECT_EQ(tag, QString::fromUtf16(c.tagWithGt));
        QString bare;
        mng.ClassifyLayoutTag(QString::fromUtf16(c.text), false, bare);
        EXPECT_EQ(bare, tag.endsWith(QLatin1Char('>')) ? tag.chopped(1) : tag);
    }
}

} // namespace
