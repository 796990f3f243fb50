#include "device/LayoutCompiler.h"

#include "device/ProjectCompiler.h"
#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>

const std::vector<std::pair<QString, QString>>& LayoutKeywordMap()
{
    static const std::vector<std::pair<QString, QString>> map = {
        {QStringLiteral("垂直布局 或 水平布局"), QStringLiteral("verticalLayout or horizontalLayout")},
        {QStringLiteral("\"垂直布局\""), QStringLiteral("\"verticalLayout\"")},
        {QStringLiteral("\"水平布局\""), QStringLiteral("\"horizontalLayout\"")},
        {QStringLiteral("<布局"), QStringLiteral("<Layout")},
        {QStringLiteral("/布局"), QStringLiteral("/Layout")},
        {QStringLiteral("<下拉框"), QStringLiteral("<Spinner")},
        {QStringLiteral("/下拉框"), QStringLiteral("/Spinner")},
        {QStringLiteral("<多选框"), QStringLiteral("<CheckBox")},
        {QStringLiteral("/多选框"), QStringLiteral("/CheckBox")},
        {QStringLiteral("<按钮"), QStringLiteral("<Button")},
        {QStringLiteral("/按钮"), QStringLiteral("/Button")},
        {QStringLiteral("<输入框"), QStringLiteral("<EditText")},
        {QStringLiteral("/输入框"), QStringLiteral("/EditText")},
        {QStringLiteral("<标签"), QStringLiteral("<TextView")},
        {QStringLiteral("/标签"), QStringLiteral("/TextView")},
        {QStringLiteral("<TAB页"), QStringLiteral("<TAB")},
        {QStringLiteral("/TAB页"), QStringLiteral("/TAB")},
        {QStringLiteral("<图片框"), QStringLiteral("<ImageView")},
        {QStringLiteral("/图片框"), QStringLiteral("/ImageView")},
        {QStringLiteral("标题="), QStringLiteral("title=")},
        {QStringLiteral("选中="), QStringLiteral("isSelect=")},
        {QStringLiteral("可见="), QStringLiteral("isVisible=")},
        {QStringLiteral("默认文本="), QStringLiteral("defaultText=")},
        {QStringLiteral("输入类型="), QStringLiteral("inputType=")},
        {QStringLiteral("点击事件="), QStringLiteral("clickListener=")},
        {QStringLiteral("列表="), QStringLiteral("spinnerList=")},
        {QStringLiteral("宽度="), QStringLiteral("width=")},
        {QStringLiteral("高度="), QStringLiteral("height=")},
        {QStringLiteral("字体大小="), QStringLiteral("textSize=")},
        {QStringLiteral("字体颜色="), QStringLiteral("textColor=")},
        {QStringLiteral("类型="), QStringLiteral("type=")},
        {QStringLiteral("路径="), QStringLiteral("path=")},
        {QStringLiteral("背景颜色="), QStringLiteral("backgroundColor=")},
        {QStringLiteral("边距="), QStringLiteral("margin=")},
        {QStringLiteral("默认值="), QStringLiteral("defaultValue=")},
        {QStringLiteral("提示文本="), QStringLiteral("hintText=")},
        {QStringLiteral("文本位置="), QStringLiteral("textGravity=")},
        {QStringLiteral("位置="), QStringLiteral("gravity=")},
        {QStringLiteral("\"水平居中\""), QStringLiteral("\"center_horizontal\"")},
        {QStringLiteral("\"垂直居中\""), QStringLiteral("\"center_vertical\"")},
        {QStringLiteral("\"居中\""), QStringLiteral("\"center\"")},
        {QStringLiteral("\"顶部\""), QStringLiteral("\"top\"")},
        {QStringLiteral("\"底部\""), QStringLiteral("\"bottom\"")},
        {QStringLiteral("\"左边\""), QStringLiteral("\"start\"")},
        {QStringLiteral("\"右边\""), QStringLiteral("\"end\"")},
        {QStringLiteral("\"文本型\""), QStringLiteral("\"textType\"")},
        {QStringLiteral("\"数字型\""), QStringLiteral("\"numType\"")},
        {QStringLiteral("备注="), QStringLiteral("notes=")},
    };
    return map;
}

QString TranslateLayoutText(QString text)
{
    // QString::replace scans left to right without overlaps and does not rescan what it inserted.
    for (const auto& [from, to] : LayoutKeywordMap())
        text.replace(from, to, Qt::CaseSensitive);
    return text;
}

bool CompileUiLayout(const QString& sourceDir, const QString& compileDir, QString* error)
{
    const QString source = sourceDir + QStringLiteral("/main.twin");
    const QString target = compileDir + QStringLiteral("/ui.twin");
    const auto fail = [error](const QString& path, const QString& why) {
        if (error)
            *error = path + QStringLiteral(": ") + why;
        return false;
    };
    QFile::remove(target); // never leave an old result behind a failed compile
    if (!QFileInfo(source).isFile())
        return fail(source, SystemErrorText(QFileInfo::exists(source) ? EISDIR : ENOENT));
    bool ok = false;
    const QByteArray bytes = ReadUtf8TextBytes(source, &ok);
    if (!ok)
        return fail(source, QStringLiteral("读取失败"));
    const QString text = TranslateLayoutText(QString::fromUtf8(bytes));

    // The compile folder is made anew by every compile and packed at its end: a scratch file.
    if (const WriteResult result = WriteFileAtomically(target, QByteArray("\xEF\xBB\xBF") + text.toUtf8(), Durability::Cache);
        result.failed())
        return fail(target, result.Reason());
    return true;
}
