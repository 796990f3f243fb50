#include "CatalogueEntry.h"

#include "platform/CodePage.h"

#include <QDir>

QString CheckCatalogueEntry(const CatalogueEntry& e)
{
    if (e.description.isEmpty() || e.callExample.isEmpty())
        return QStringLiteral("请填写调用示例和函数说明");
    if (e.folder.isEmpty() || e.fileName.isEmpty())
        return QStringLiteral("请填写文件名或路径");
    if (!e.fileName.contains(QStringLiteral(".xml")))
        return QStringLiteral("文件类型不正确");
    if (!e.prototype.contains(u'(') || !e.prototype.contains(u')'))
        return QStringLiteral("函数原型不规范");
    return {};
}

QString CatalogueFilePath(const CatalogueEntry& e)
{
    return QDir(e.folder).filePath(e.fileName);
}

QString CataloguePluginName(const CatalogueEntry& e)
{
    return e.fileName.left(e.fileName.indexOf(u'.'));
}

QString CatalogueFunctionName(const CatalogueEntry& e)
{
    return e.prototype.left(e.prototype.indexOf(u'('));
}

QString BuildExampleText(const CatalogueEntry& e, ExampleIndent indent)
{
    const int depth = indent == ExampleIndent::Append ? 6 : 3;
    const QString label(depth, u'\t');
    const QString inner = label + u'\t';
    const QString continued = QStringLiteral("\r\n") + inner;
    QString description = e.description;
    QString callExample = e.callExample;
    description.replace(QStringLiteral("\r\n"), continued);
    callExample.replace(QStringLiteral("\r\n"), continued);
    return QStringLiteral("\r\n") + label + QStringLiteral("函数原型:|") + e.prototype + QStringLiteral("\r\n") + label +
           QStringLiteral("函数说明:|\r\n") + inner + description + QStringLiteral("\r\n") + label +
           QStringLiteral("调用例子:|") + callExample + QStringLiteral("\r\n") + QString(depth == 6 ? 4 : 3, u'\t');
}

QString NarrowCatalogueInputs(const CatalogueEntry& e, ExampleIndent indent, CatalogueInputs* out)
{
    const struct {
        QString text;
        const char16_t* label;
    } fields[] = {{CataloguePluginName(e), u"插件名字"},
                  {e.prototype, u"函数原型"},
                  {e.description, u"函数说明"},
                  {e.callExample, u"调用示例"}};
    for (const auto& f : fields) {
        bool lossy = false;
        codepage::FromUnicode(f.text, codepage::kSystem, &lossy);
        if (lossy)
            return QStringLiteral("%1中有 GBK 编码无法保存的字符, 文件未修改").arg(QString::fromUtf16(f.label));
    }
    out->pluginName = codepage::FromUnicode(CataloguePluginName(e), codepage::kSystem);
    out->functionName = codepage::FromUnicode(CatalogueFunctionName(e), codepage::kSystem);
    out->example = codepage::FromUnicode(BuildExampleText(e, indent), codepage::kSystem);
    return {};
}
