#include "ProjectTestSupport.h"
#include "core/AppGlobals.h"
#include "core/AppProfile.h"
#include "core/ProjectFile.h"
#include "core/Settings.h"
#include "project/ProjectCreation.h"
#include "project/ProjectOpening.h"
#include "project/RecentFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

class ProjectOpeningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetUpProgramFolder());
        hooks.saveAllDocuments = [this] {
            steps << "save";
            return saves;
        };
        hooks.closeDocuments = [this](bool all) { steps << (all ? "closeAll" : "closeScripts"); };
        hooks.openStartScript = [this](const QString& p) { steps << "open " + p; };
        hooks.resetForOpenedProject = [this] { steps << "reset"; };
    }

    // A project folder <temp>/<dir>/<name> with the project file, its source folder and main.twin.
    QString MakeProject(const QString& dir, const QString& name, const QString& enterFile, const QString& language)
    {
        const QString folder = TestTempDir() + "/" + dir;
        const QString file = folder + "/" + name + ".quvproj";
        WriteFileBytes(file, QStringLiteral("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n<Project>\r\n<ProjInfo>\r\n"
                                            "<EnterFile>%1</EnterFile>\r\n<Language>%2</Language>\r\n<Platform>Android</Platform>\r\n"
                                            "<PackageName>com.quv.opened</PackageName>\r\n</ProjInfo>\r\n</Project>\r\n")
                                 .arg(enterFile, language)
                                 .toStdString());
        WriteFileBytes(folder + "/" + name + "/" + enterFile, "x = 1\n");
        WriteFileBytes(folder + "/" + name + "/main.twin", "<?xml version='1.0'?>\r\n");
        return file;
    }

    QStringList Boxes()
    {
        QStringList t;
        for (const auto& c : MessageBoxRecorder::Instance().Calls())
            t << c.caption + "|" + c.text;
        return t;
    }

    ProjectOpenHooks hooks;
    QStringList steps;
    bool saves = true;
};

} // namespace

TEST_F(ProjectOpeningTest, OpensAndMakesTheProjectCurrent)
{
    const QString file = MakeProject("p", "demo", "demo.t", "1");
    g_nPlatform = 0;
    g_bStartPageClose = false;
    ASSERT_TRUE(OpenProject(file, hooks));
    const QString folder = TestTempDir() + "/p";
    EXPECT_EQ(steps, (QStringList{"save", "closeScripts", "open " + folder + "/demo/demo.t", "reset"}));
    EXPECT_EQ(g_strProjectName.get(), "demo");
    EXPECT_EQ(g_strProjectFolder.get(), folder);
    EXPECT_EQ(g_strProjectDir.get(), folder + "/demo");
    EXPECT_EQ(g_strMainTwinPath.get(), folder + "/demo/main.twin");
    EXPECT_EQ(g_nProjectLanguage.load(), 1);
    EXPECT_EQ(g_nPlatform.load(), 1); // "Android" in any case
    EXPECT_TRUE(g_bProjectOpened);
    EXPECT_EQ(g_strPackageName.get(), "com.quv.opened");
    EXPECT_TRUE(QFileInfo(folder + "/生成").isDir());
    EXPECT_TRUE(QFileInfo(folder + "/编译").isDir());
    EXPECT_EQ(RecentFiles(), QStringList{file});
    EXPECT_TRUE(Boxes().isEmpty());
    const BuildFolders f = CurrentBuildFolders();
    EXPECT_EQ(f.entryFile, folder + "/demo/demo.t");
    EXPECT_EQ(f.compileDir, folder + "/编译");
}

// Each refusal names its fault, and the project that was open stays current, its file included.
TEST_F(ProjectOpeningTest, RefusalsKeepTheCurrentProject)
{
    const QString good = MakeProject("good", "demo", "demo.t", "0");
    ASSERT_TRUE(OpenProject(good, hooks));

    const QString noStart = MakeProject("a", "a", "a.t", "0");
    WriteProjectFileValue(noStart, "ProjInfo", "EnterFile", "");
    const QString language2 = MakeProject("b", "b", "b.t", "2");
    const QString noSource = MakeProject("c", "c", "c.t", "0");
    QDir(TestTempDir() + "/c/c").removeRecursively();
    const QString noTwin = MakeProject("d", "d", "d.t", "0");
    QFile::remove(TestTempDir() + "/d/d/main.twin");
    const QString blockedBuild = MakeProject("e", "e", "e.t", "0");
    WriteFileBytes(TestTempDir() + "/e/生成", "a file where the folder belongs");
    // A start file outside the source folder: opening it would reformat and rewrite that file.
    const QString escapes = MakeProject("g", "g", "g.t", "0");
    WriteFileBytes(TestTempDir() + "/outside.t", "x=1\n");
    WriteProjectFileValue(escapes, "ProjInfo", "EnterFile", "../../outside.t");
    const struct {
        QString file;
        QString message;
    } table[] = {
        {noStart, "项目配置文件出错!"},
        {language2, "项目配置文件出错!"},
        {noSource, "项目配置文件出错,不能定位项目源文件目录!"},
        {noTwin, "项目配置文件出错,不能定位界面资源文件!"},
        {blockedBuild, "创建项目生成文件夹失败,请重试!"},
        {escapes, "项目配置文件出错!"},
    };
    for (const auto& c : table) {
        MessageBoxRecorder::Instance().Clear();
        EXPECT_FALSE(OpenProject(c.file, hooks)) << c.file.toStdString();
        EXPECT_EQ(Boxes(), QStringList{"QUV|" + c.message});
        EXPECT_EQ(g_strProjectFile.get(), good);
        EXPECT_EQ(g_strProjectName.get(), "demo");
    }
    EXPECT_EQ(RecentFiles(), QStringList{good});
    EXPECT_FALSE(steps.contains("open " + TestTempDir() + "/g/g/../../outside.t"));

    // An editor that cannot be saved: nothing closes, the project stays.
    steps.clear();
    saves = false;
    MessageBoxRecorder::Instance().Clear();
    EXPECT_FALSE(OpenProject(MakeProject("f", "f", "f.t", "0"), hooks));
    EXPECT_EQ(steps, QStringList{"save"});
    EXPECT_EQ(Boxes(), QStringList{"QUV|" + kUnsavedDocuments});
    EXPECT_EQ(g_strProjectFile.get(), good);
}

// A project made by the new-project code opens as it was written.
TEST_F(ProjectOpeningTest, NewBlankProjectOpens)
{
    QString file;
    ASSERT_EQ(CreateBlankProject({TestTempDir(), "fresh", 1, "com.quv.fresh"}, g_strAppDir, &file), "");
    ASSERT_TRUE(OpenProject(file, hooks));
    EXPECT_EQ(g_strStartFileName.get(), "fresh.t");
    EXPECT_EQ(g_strApkAppName.get(), "fresh");
}

TEST(MainTitleTest, FourForms)
{
    QString assistant;
    g_strProjectName = "demo";
    const QString v = g_strAppVersion;
    EXPECT_EQ(MainTitle("192.168.1.5:5555", &assistant), "demo-QUV( " + v + " ) - 已连接设备( 192.168.1.5:5555 )");
    EXPECT_EQ(assistant, "图色助手 - 已连接设备");
    EXPECT_EQ(MainTitle("", &assistant), "demo-QUV( " + v + " ) - 未连接设备");
    EXPECT_EQ(assistant, "图色助手 - 未连接设备");
    g_strProjectName = QString();
    EXPECT_EQ(MainTitle("s1"), "QUV( " + v + " ) - 已连接设备( s1 )");
    EXPECT_EQ(MainTitle(""), "QUV( " + v + " ) - 未连接设备");
}
