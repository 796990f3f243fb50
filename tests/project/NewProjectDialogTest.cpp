#include "ProjectTestSupport.h"
#include "core/ProjectFile.h"
#include "core/Settings.h"
#include "project/NewProjectDialogs.h"

#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {
QStringList BoxTexts()
{
    return MessageBoxRecorder::Instance().Texts();
}

void Retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}
} // namespace

TEST(NewFileDialogTest, RefusesBadNamesAndOpensTheNewScript)
{
    MessageBoxRecorder::Instance().Clear();
    const QString folder = TestTempDir();
    QStringList opened;
    CDiaNewFile dialog(folder, [&](const QString& p) { opened << p; return true; });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* name = dialog.findChild<QLineEdit*>("fileName");
    Retype(name, "../up");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(BoxTexts(), QStringList{"文件名不能包含 / \\ 或 .. ,创建失败!"});
    EXPECT_TRUE(dialog.isVisible());

    Retype(name, "main");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(opened, QStringList{folder + "/main.t"});
    EXPECT_EQ(ReadFileBytes(folder + "/main.t"), "\xEF\xBB\xBF");
}

// The dialog: location from the folder browser (remembered), a name of at most 31 characters,
// a template with its package; a refused name closes no document.
TEST(NewProjectDialogTest, TemplateProjectThroughTheDialog)
{
    ASSERT_NO_FATAL_FAILURE(SetUpProgramFolder());
    const QString location = TestTempDir() + "/projects";
    QDir().mkpath(location);
    QStringList calls;
    CDiaNewProj::Hooks hooks;
    hooks.saveAllDocuments = [&] { calls << "save"; return true; };
    hooks.closeDocuments = [&] { calls << "close"; };
    hooks.chooseFolder = [&] { return location; };
    CDiaNewProj dialog(hooks);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.m_bAndroidTypeChosen);

    QTest::mouseClick(dialog.findChild<QPushButton*>("browse"), Qt::LeftButton);
    EXPECT_EQ(dialog.findChild<QLineEdit*>("location")->text(), location);
    EXPECT_EQ(ReadSetting("配置", "项目新建位置"), location);

    auto* name = dialog.findChild<QLineEdit*>("name");
    Retype(name, QString(32, 'a'));
    EXPECT_EQ(name->text(), QString(31, 'a'));

    auto* ok = dialog.findChild<QDialogButtonBox*>()->buttons().first();
    Retype(name, "end");
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(BoxTexts(), QStringList{"项目名称不能使用关键字,请重新新建项目!"});
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(dialog.isVisible());

    auto* templates = dialog.findChild<QComboBox*>("templates");
    ASSERT_GE(templates->count(), 2);
    EXPECT_EQ(templates->itemText(0), "空模版");
    templates->setCurrentIndex(1);
    EXPECT_EQ(dialog.findChild<QLineEdit*>("package")->text(), "com.quv.floatdemo");
    Retype(name, "mine");
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(calls, (QStringList{"save", "close"}));
    EXPECT_EQ(dialog.ProjectFile(), location + "/mine/mine.quvproj");
    EXPECT_TRUE(QFileInfo(location + "/mine/mine/mine.t").isFile());
    EXPECT_EQ(g_nPlatform.load(), 1);
}
