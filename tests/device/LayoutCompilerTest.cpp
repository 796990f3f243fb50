#include "CompileFixture.h"
#include "device/LayoutCompiler.h"

#include <gtest/gtest.h>

using namespace quvtest;

// Every row of the keyword table, each inside a little context so that a replacement that eats
// its neighbours or misses an occurrence shows.
TEST(LayoutCompilerTest, EveryKeywordIsReplaced)
{
    const std::pair<const char*, const char*> table[] = {
        {"垂直布局 或 水平布局", "verticalLayout or horizontalLayout"},
        {"\"垂直布局\"", "\"verticalLayout\""},
        {"\"水平布局\"", "\"horizontalLayout\""},
        {"<布局", "<Layout"},
        {"/布局", "/Layout"},
        {"<下拉框", "<Spinner"},
        {"/下拉框", "/Spinner"},
        {"<多选框", "<CheckBox"},
        {"/多选框", "/CheckBox"},
        {"<按钮", "<Button"},
        {"/按钮", "/Button"},
        {"<输入框", "<EditText"},
        {"/输入框", "/EditText"},
        {"<标签", "<TextView"},
        {"/标签", "/TextView"},
        {"<TAB页", "<TAB"},
        {"/TAB页", "/TAB"},
        {"<图片框", "<ImageView"},
        {"/图片框", "/ImageView"},
        {"标题=", "title="},
        {"选中=", "isSelect="},
        {"可见=", "isVisible="},
        {"默认文本=", "defaultText="},
        {"输入类型=", "inputType="},
        {"点击事件=", "clickListener="},
        {"列表=", "spinnerList="},
        {"宽度=", "width="},
        {"高度=", "height="},
        {"字体大小=", "textSize="},
        {"字体颜色=", "textColor="},
        {"类型=", "type="},
        {"路径=", "path="},
        {"背景颜色=", "backgroundColor="},
        {"边距=", "margin="},
        {"默认值=", "defaultValue="},
        {"提示文本=", "hintText="},
        {"文本位置=", "textGravity="},
        {"位置=", "gravity="},
        {"\"水平居中\"", "\"center_horizontal\""},
        {"\"垂直居中\"", "\"center_vertical\""},
        {"\"居中\"", "\"center\""},
        {"\"顶部\"", "\"top\""},
        {"\"底部\"", "\"bottom\""},
        {"\"左边\"", "\"start\""},
        {"\"右边\"", "\"end\""},
        {"\"文本型\"", "\"textType\""},
        {"\"数字型\"", "\"numType\""},
        {"备注=", "notes="},
    };
    ASSERT_EQ(std::size(table), 48u);
    ASSERT_EQ(LayoutKeywordMap().size(), 48u);
    for (const auto& [zh, en] : table) {
        const QString z = QString::fromUtf8(zh);
        const QString e = QString::fromUtf8(en);
        EXPECT_EQ(TranslateLayoutText("a " + z + " b " + z), "a " + e + " b " + e) << zh;
    }
}

TEST(LayoutCompilerTest, LongerKeywordsWinOverTheTextsTheyContain)
{
    const std::pair<const char*, const char*> cases[] = {
        {"<输入框 输入类型=\"数字型\"/>", "<EditText inputType=\"numType\"/>"},
        {"<标签 文本位置=\"左边\" 位置=\"右边\"/>", "<TextView textGravity=\"start\" gravity=\"end\"/>"},
        {"位置=\"水平居中\" 位置=\"垂直居中\" 位置=\"居中\"",
         "gravity=\"center_horizontal\" gravity=\"center_vertical\" gravity=\"center\""},
        // Plain text replacement: keywords inside values and comments change as well.
        {"<标签 标题=\"标题=\"/><!-- 按 <按钮 --></布局>", "<TextView title=\"title=\"/><!-- 按 <Button --></Layout>"},
        // English layouts stay as they are.
        {"<Layout title=\"x\" gravity=\"center\"/>", "<Layout title=\"x\" gravity=\"center\"/>"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TranslateLayoutText(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(LayoutCompilerTest, WritesUiTwinWithByteOrderMark)
{
    struct Case {
        const char* what;
        std::string mainTwin;
        std::string uiTwin;
    };
    const Case cases[] = {
        {"no BOM", "<布局 标题=\"a\"></布局>\n", "\xEF\xBB\xBF<Layout title=\"a\"></Layout>\n"},
        {"BOM skipped", "\xEF\xBB\xBF<Layout/>\r\n", "\xEF\xBB\xBF<Layout/>\r\n"},
        {"cut at zero byte", std::string("<按钮/>\0junk", 13), "\xEF\xBB\xBF<Button/>"},
        {"empty", "", "\xEF\xBB\xBF"},
    };
    for (const Case& c : cases) {
        ProjectFixture p;
        p.Source(QStringLiteral("main.twin"), c.mainTwin);
        ASSERT_TRUE(CompileUiLayout(p.f.sourceDir, p.f.compileDir)) << c.what;
        EXPECT_EQ(ReadFileBytes(p.CompileFile("ui.twin")), c.uiTwin) << c.what;
        EXPECT_EQ(ReadFileBytes(p.f.sourceDir + "/main.twin"), c.mainTwin) << c.what;
    }
}

TEST(LayoutCompilerTest, FailsWithoutLeavingAUiTwin)
{
    ProjectFixture p;
    WriteFileBytes(p.CompileFile("ui.twin"), "old");
    QFile::remove(p.f.sourceDir + "/main.twin");
    EXPECT_FALSE(CompileUiLayout(p.f.sourceDir, p.f.compileDir));
    EXPECT_FALSE(QFile::exists(p.CompileFile("ui.twin")));

    ProjectFixture q(QStringLiteral("Other"));
    EXPECT_FALSE(CompileUiLayout(q.f.sourceDir, q.root + "/no such folder"));
    EXPECT_TRUE(MessageBoxRecorder::Instance().Calls().empty());
}
