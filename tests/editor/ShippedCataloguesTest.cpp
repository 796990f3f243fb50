// The catalogues shipped in the program folder load and are complete.
#include "editor/ApiMng.h"
#include "editor/ControlCatalogue.h"

#include "QuvTest.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

QString AppFile(const QString& name) { return quvtest::SourceAppDir() + QLatin1Char('/') + name; }

TEST(ShippedCatalogues, ApiCatalogueHasFullHelpAndMatchesItsFunctionList)
{
    CApiMng api;
    ASSERT_TRUE(api.LoadApiXml(AppFile(QStringLiteral("api.xml"))));
    QStringList names;
    for (const ApiPlatform& p : api.platforms)
        for (const ApiDll& d : p.dlls)
            for (const ApiNamespace& ns : d.namespaces)
                for (const ApiFunction& f : ns.functions) {
                    SCOPED_TRACE(f.name.toStdString());
                    names.append(f.name);
                    const ApiExampleSections s = SplitExampleSections(f.example);
                    EXPECT_TRUE(s.prototype.startsWith(f.name) || s.prototype.contains(QStringLiteral("= ") + f.name + QLatin1Char('(')));
                    EXPECT_FALSE(s.description.isEmpty());
                    EXPECT_TRUE(s.code.contains(f.name));
                }
    for (const char* required : {"traceprint", "print", "sleep", "getrcpath", "messagebox"})
        EXPECT_TRUE(names.contains(QLatin1String(required))) << required;

    // The plain list in the file's leading comment, which the device runtime follows, names the
    // same functions in the same order.
    QFile file(AppFile(QStringLiteral("api.xml")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QString comment = text.section(QStringLiteral("<!--"), 1, 1).section(QStringLiteral("-->"), 0, 0);
    QStringList listed;
    const QRegularExpression line(QStringLiteral("^\\t([a-z]+)\\("), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(comment); it.hasNext();)
        listed.append(it.next().captured(1));
    EXPECT_EQ(listed, names);
}

TEST(ShippedCatalogues, ControlCatalogueOffersValuesOnlyForKnownAttributes)
{
    CControlMng controls;
    ASSERT_TRUE(controls.Load(AppFile(QStringLiteral("control.xml"))));
    QSet<QString> attributes;
    for (const ControlInfo& c : controls.controls) {
        EXPECT_FALSE(c.attrNames.isEmpty()) << c.name.toStdString();
        for (const QString& a : c.attrNames)
            attributes.insert(a);
    }
    for (const char16_t* tag : {u"TAB页", u"布局", u"按钮", u"标签", u"输入框", u"多选框", u"下拉框", u"图片框"}) {
        QString found;
        EXPECT_NE(controls.ClassifyLayoutTag(QString::fromUtf16(tag), false, found), 0) << QString::fromUtf16(tag).toStdString();
    }
    ASSERT_FALSE(controls.attrValues.empty());
    for (const ControlAttrValues& v : controls.attrValues) {
        EXPECT_TRUE(attributes.contains(v.name)) << v.name.toStdString();
        EXPECT_FALSE(v.values.isEmpty()) << v.name.toStdString();
    }
}

TEST(ShippedCatalogues, EveryPluginCatalogueHasItsScriptAndLoads)
{
    const QDir plugins(AppFile(QStringLiteral("plugin")));
    const QStringList catalogues = plugins.entryList({QStringLiteral("*.xml")}, QDir::Files);
    ASSERT_FALSE(catalogues.isEmpty());
    for (const QString& name : catalogues) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(QFile::exists(plugins.filePath(name.chopped(4) + QStringLiteral(".lua"))));
        CApiMng api;
        ASSERT_TRUE(api.LoadPluginXml(plugins.filePath(name)));
        ASSERT_EQ(api.platforms.size(), 1u);
        ASSERT_EQ(api.platforms[0].dlls.size(), 1u);
        EXPECT_EQ(api.platforms[0].dlls[0].name, QStringLiteral("插件"));
        EXPECT_EQ(api.platforms[0].dlls[0].namespaces[0].name, name.chopped(4));
    }
}

} // namespace
