// The program folder: every file or folder the code names under it is either shipped (in
// resources/appdir, and so in the assembled folder next to the executables) or one the program
// makes, downloads or looks for elsewhere too. A new name must be sorted into one of the two.
#include "QuvTest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Every name below the program folder that the program's own sources join to it, with the source
// file that does.
QMap<QString, QString> ReferencedNames()
{
    static const QRegularExpression joined(
        QStringLiteral(R"re((?:g_strAppDir|\bappDir|GetLinkAppDir\(\))\s*\+\s*QStringLiteral\("/([^"]+)"\))re"));
    QMap<QString, QString> names;
    const QString root = quvtest::SourceDir();
    const QStringList skipped = {QStringLiteral("build"), QStringLiteral("tests"), QStringLiteral("sim"),
                                 QStringLiteral("bench")};
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (skipped.contains(relative.section(u'/', 0, 0)) || relative.startsWith(u'.'))
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = joined.globalMatch(text); m.hasNext();)
            names.insert(m.next().captured(1), relative);
    }
    return names;
}

} // namespace

TEST(ProgramFolder, EveryNameTheCodeUsesIsShippedOrMadeByTheProgram)
{
    // Shipped: the program cannot do without them (catalogues, pictures, templates, desktop files).
    const QStringList shipped = {
        "api.xml", "control.xml", "plugin", "image/logo.png", "image/main.png", "Template/Android",
        "xdg/quv.desktop.in", "xdg/quv-mime.xml", "ico/proj.ico", "typeinfo", "Examples/Android/",
    };
    // Built: made by the build into the program folder next to the executables.
    const QStringList built = {"Ovapi.so"};
    // Not shipped: written by the program (settings, backups, the user's dictionary colours),
    // downloaded (device packages, tools),
    // own copies of tools that are otherwise taken from the system, or companion programs and the
    // help document that are installed apart (their commands say so when they are missing).
    const QStringList notShipped = {
        "MainSettings.ini", "bak", "autobak", "autobak/android", "pluginbak", "apk/", "apk/dQuvApp.apk", "android/aapt",
        "android/qadb", "luac", "tools", "tools/", "java/jre/bin/java", "Pickora", "接口查看器", "Quv开发帮助文档.chm", "quvconfig.txt",
    };
    const QMap<QString, QString> referenced = ReferencedNames();
    ASSERT_TRUE(referenced.contains("api.xml")) << "the sources were not found under " << quvtest::SourceDir().toStdString();
    for (auto it = referenced.cbegin(); it != referenced.cend(); ++it)
        EXPECT_TRUE(shipped.contains(it.key()) || built.contains(it.key()) || notShipped.contains(it.key()))
            << it.key().toStdString() << " (named in " << it.value().toStdString() << ") is neither shipped nor made by the program";
    for (const QString& name : built)
        EXPECT_TRUE(QFileInfo(quvtest::BuildAppDir() + u'/' + name).isFile()) << name.toStdString() << " was not built";

    for (const QString& name : shipped) {
        EXPECT_TRUE(referenced.contains(name)) << name.toStdString() << " is shipped but no longer used";
        for (const QString& folder : {quvtest::SourceAppDir(), quvtest::BuildAppDir()}) {
            const QFileInfo info(folder + u'/' + name);
            EXPECT_TRUE(info.exists() && (info.isDir() ? !QDir(info.filePath()).isEmpty() : info.size() > 0))
                << name.toStdString() << " is missing from " << folder.toStdString();
        }
    }
}
