// Fixtures shared by the catalogue writer's and the catalogue dialog's tests: golden files, sample
// entries and a catalogue with two namespaces.
#pragma once

#include "QuvTest.h"

#include "xmltool/CatalogueEntry.h"

#include <QDir>
#include <QString>
#include <gtest/gtest.h>
#include <string>

namespace cataloguetest {

inline std::string Golden(const char* name)
{
    return quvtest::ReadFileBytes(quvtest::SourceDir() + QStringLiteral("/tests/xmltool/golden/") + QLatin1String(name));
}

// Compares a written file with its golden copy. With QUV_GOLDEN_OUT set, the written file is also
// copied there for review when it differs.
inline void ExpectGolden(const QString& path, const char* name)
{
    const std::string actual = quvtest::ReadFileBytes(path);
    if (actual == Golden(name))
        return;
    ADD_FAILURE() << "differs from golden/" << name << ":\n" << actual;
    const QString out = qEnvironmentVariable("QUV_GOLDEN_OUT");
    if (!out.isEmpty())
        quvtest::WriteFileBytes(QDir(out).filePath(QLatin1String(name)), actual);
}

inline QString TempFile(const QString& name)
{
    return QDir(quvtest::TestTempDir()).filePath(name);
}

inline CatalogueEntry Entry(const QString& prototype, const QString& description, const QString& callExample)
{
    return {quvtest::TestTempDir(), QStringLiteral("demo.xml"), prototype, description, callExample};
}

// Functions, not constants: the private temporary folder is known only once the test program runs.
inline CatalogueEntry Tap()
{
    return Entry(QStringLiteral("tap(x, y)"), QStringLiteral("点击屏幕\r\n坐标为像素"), QStringLiteral("tap(100, 200)"));
}
inline CatalogueEntry Swipe()
{
    return Entry(QStringLiteral("swipe(a, b)"), QStringLiteral("滑动"), QStringLiteral("swipe(1, 2)"));
}

// Two namespaces: tap only in the first; the second is empty.
inline const char kTwoNamespaces[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<api>\r\n<Platform name=\"android\">\r\n<dll name=\"插件\">\r\n"
    "<namespace name=\"甲\">\r\n<function name=\"tap\"><pram>(字符串)</pram><example>old</example></function>\r\n"
    "<function name=\"Tap\"><pram>(字符串)</pram><example>other case</example></function>\r\n</namespace>\r\n"
    "<namespace name=\"乙\"/>\r\n"
    "</dll>\r\n</Platform>\r\n</api>\r\n";

} // namespace cataloguetest
