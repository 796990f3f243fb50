#include "QuvTest.h"

#include "core/AppProfile.h"
#include "core/QDApp.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>

TEST(App, CommandLineNamesAProjectOrAScript)
{
    const QString dir = quvtest::TestTempDir();
    for (const char* name : {"a.quvproj", "b.t", "c.QUVPROJ", "d.lua"})
        quvtest::WriteFileBytes(dir + "/" + name, "x");
    const struct {
        QString text;
        CQDApp::CommandKind kind;
    } table[] = {
        {"", CQDApp::CommandKind::None},
        {dir + "/a.quvproj", CQDApp::CommandKind::Project},
        {dir + "/b.t", CQDApp::CommandKind::Script},
        {dir + "/c.QUVPROJ", CQDApp::CommandKind::None}, // the extension is compared exactly
        {dir + "/d.lua", CQDApp::CommandKind::None},
        {dir + "/missing.quvproj", CQDApp::CommandKind::None},
        {"\"" + dir + "/a.quvproj\"", CQDApp::CommandKind::None}, // quotes stay part of the path
    };
    for (const auto& row : table) {
        QString resolved;
        EXPECT_EQ(CQDApp::ClassifyCommandLine(row.text, &resolved), row.kind) << row.text.toStdString();
        EXPECT_EQ(resolved.isEmpty(), row.kind == CQDApp::CommandKind::None);
    }
}

TEST(App, RecentListHoldsProjectsOnly)
{
    EXPECT_TRUE(CQDApp::BelongsInRecentList("/p/x.quvproj"));
    for (const char* p : {"/p/a.t", "/p/b.xml", "/p/c.lua", "/p/main.twin"})
        EXPECT_FALSE(CQDApp::BelongsInRecentList(p)) << p;
    EXPECT_TRUE(CQDApp::BelongsInRecentList("/p/a.T")); // exact, case-sensitive ends
}

TEST(App, FileTypesAreRegisteredAtEveryStartAndTheUsersDefaultsKept)
{
    quvtest::SeedTestAppDir();
    const QString appDir = quvtest::TestAppDir();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The user chose another program for scripts (kept), has no default for projects (ours is
    // set), and has other entries that must survive.
    quvtest::WriteFileBytes(config + "/mimeapps.list",
                            "[Added Associations]\ntext/plain=gedit.desktop;\n"
                            "[Default Applications]\ntext/x-quv-script=other.desktop\ntext/html=firefox.desktop\n");
    const QString exe = "/opt/my \"QUV\" $dir/Quv";
    ASSERT_TRUE(CQDApp::RegisterFileAssociations(exe, appDir));

    const std::string desktop = quvtest::ReadFileBytes(data + "/applications/quv.desktop");
    EXPECT_NE(desktop.find("Exec=\"/opt/my \\\\\"QUV\\\\\" \\\\$dir/Quv\" %f\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("MimeType=application/x-quvproj;text/x-quv-script;\n"), std::string::npos);
    const std::string mime = quvtest::ReadFileBytes(data + "/mime/packages/quv.xml");
    for (const char* glob : {"*.quvproj", "*.t\"", "*.tll"})
        EXPECT_NE(mime.find(glob), std::string::npos) << glob;
    EXPECT_NE(mime.find("QUV项目文件"), std::string::npos);

    const std::string apps = quvtest::ReadFileBytes(config + "/mimeapps.list");
    EXPECT_NE(apps.find("application/x-quvproj=quv.desktop\n"), std::string::npos) << apps;
    EXPECT_NE(apps.find("text/x-quv-script=other.desktop\n"), std::string::npos) << apps;
    EXPECT_EQ(apps.find("text/x-quv-script=quv.desktop"), std::string::npos) << apps;
    EXPECT_NE(apps.find("text/html=firefox.desktop\n"), std::string::npos);
    EXPECT_NE(apps.find("text/plain=gedit.desktop;\n"), std::string::npos);

    // A second start writes the same again, without duplicating entries.
    ASSERT_TRUE(CQDApp::RegisterFileAssociations(exe, appDir));
    const std::string again = quvtest::ReadFileBytes(config + "/mimeapps.list");
    EXPECT_EQ(again, apps);
}

// The user's files that the start reads by their paths: the default-applications list and the
// program's own store of recent files and window layout. A named pipe, a folder or a socket that
// another program put there is neither waited on nor replaced: the association is not made, and
// the store reads empty and keeps nothing.
TEST(App, UserFilesThatAreNoFilesAreNeitherWaitedOnNorReplaced)
{
    quvtest::SeedTestAppDir();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString list = config + "/mimeapps.list";
    const QString store = config + "/QuvDeveloper/QUV.conf";
    ASSERT_TRUE(QDir().mkpath(config + "/QuvDeveloper"));
    const QStringList odd = quvtest::MakeNonRegularFiles(quvtest::TestTempDir() + "/odd");
    ASSERT_EQ(odd.size(), 3);
    for (const QString& kind : odd) {
        SCOPED_TRACE(kind.toStdString());
        QDir(list).removeRecursively();
        QDir(store).removeRecursively();
        QFile::remove(list);
        QFile::remove(store);
        // Both paths name the same entry: a link each.
        ASSERT_TRUE(QFile::link(kind, list) && QFile::link(kind, store));
        bool registered = true;
        QString recent = "stale";
        EXPECT_TRUE(quvtest::ReturnsWithoutAWriter(odd[0], [&] {
            registered = CQDApp::RegisterFileAssociations("/usr/bin/Quv", quvtest::TestAppDir());
            {
                const auto profile = OpenAppProfile();
                recent = profile->value("Recent File List/File1").toString();
                profile->setValue("Recent File List/File1", "/p/demo.quvproj");
            }
            recent += OpenAppProfile()->value("Recent File List/File1").toString();
        }));
        EXPECT_FALSE(registered);
        EXPECT_EQ(recent, QString());
        for (const QString& path : {list, store})
            EXPECT_TRUE(QFileInfo(path).isSymLink() && !QFileInfo(path).isFile()) << path.toStdString();
    }
}

TEST(App, MissingTemplatesLeaveAssociationsAlone)
{
    EXPECT_FALSE(CQDApp::RegisterFileAssociations("/usr/bin/Quv", quvtest::TestTempDir() + "/nowhere"));
}

// The program speaks Chinese, and so do the toolkit's own dialogs (the folder and file choosers).
TEST(App, ToolkitDialogsSpeakChinese)
{
    QFileDialog before(nullptr, QString(), QDir::tempPath());
    before.setOption(QFileDialog::DontUseNativeDialog);
    const QString english = before.labelText(QFileDialog::LookIn);
    ASSERT_TRUE(CQDApp::LoadToolkitTranslations());
    QFileDialog dialog(nullptr, QString(), QDir::tempPath());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_NE(dialog.labelText(QFileDialog::LookIn), english);
    QStringList buttons;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        buttons << b->text();
    EXPECT_FALSE(buttons.contains(QStringLiteral("Cancel"))) << buttons.join(u',').toStdString();
    EXPECT_FALSE(buttons.contains(QStringLiteral("&Cancel"))) << buttons.join(u',').toStdString();
}
