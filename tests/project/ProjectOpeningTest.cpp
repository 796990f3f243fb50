#include "ProjectTestSupport.h"
#include "core/AppGlobals.h"
#include "core/AppProfile.h"
#include "core/MessageBox.h"
#include "core/ProjectFile.h"
#include "core/Settings.h"
#include "project/ProjectCreation.h"
#include "project/ProjectOpening.h"
#include "project/RecentFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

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
    UpdateCurrentProject([](ProjectSnapshot& p) { p.platform = 0; });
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
    // The file is judged before the current project's editors are saved or closed.
    const struct {
        QString file;
        QString message;
        QStringList steps;
    } table[] = {
        {noStart, "项目配置文件出错!", {}},
        {language2, "项目配置文件出错!", {}},
        {noSource, "项目配置文件出错,不能定位项目源文件目录!", {}},
        {noTwin, "项目配置文件出错,不能定位界面资源文件!", {}},
        {blockedBuild, "创建项目生成文件夹失败,请重试!", {"save"}},
        {escapes, "项目配置文件出错!", {}},
    };
    for (const auto& c : table) {
        MessageBoxRecorder::Instance().Clear();
        steps.clear();
        EXPECT_FALSE(OpenProject(c.file, hooks)) << c.file.toStdString();
        EXPECT_EQ(Boxes(), QStringList{"QUV|" + c.message});
        EXPECT_EQ(steps, c.steps) << c.file.toStdString();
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

// A damaged project file asks one question, and is judged (and repaired) before the current
// project closes anything; the repair restores the newest backup or fails, it never makes a file up.
TEST_F(ProjectOpeningTest, ADamagedFileAsksOnceAndLeavesTheCurrentProjectAlone)
{
    const QString kDamaged = QStringLiteral("QUV|项目管理文件(.quvproj)损坏，自动修复点击是，否则点击否！");
    // The failure names where the repair looked.
    const QString kFailed = "QUV|自动修复失败，请手动处理！\n以下备份目录中没有可用的 nobackup.quvproj:\n" + g_strBakAndroidDir +
                            "\n" + g_strAutoBakAndroidDir;
    const QString good = MakeProject("good", "demo", "demo.t", "0");
    ASSERT_TRUE(OpenProject(good, hooks));
    const char raw[] = "\x00\x01\x02PK\x03\x04\xff\xfe\x00garbage";
    const std::string binary(raw, sizeof raw - 1);
    const struct {
        const char* name;
        int answer;
        bool backup;
        bool opens;
        QStringList boxes;
    } table[] = {
        {"declined", IDNO, true, false, {kDamaged}},
        {"nobackup", IDYES, false, false, {kDamaged, kFailed}},
        {"restored", IDYES, true, true, {kDamaged}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        const QString file = MakeProject(c.name, c.name, "s.t", "1");
        const std::string kept = ReadFileBytes(file);
        WriteFileBytes(file, binary);
        if (c.backup)
            WriteFileBytes(g_strAppDir + "/autobak/android/" + c.name + "_autobak_20260101000000/" + c.name + ".quvproj", kept);
        MessageBoxRecorder::Instance().Clear();
        MessageBoxRecorder::Instance().QueueAnswer(c.answer);
        steps.clear();
        EXPECT_EQ(OpenProject(file, hooks), c.opens);
        EXPECT_EQ(Boxes(), c.boxes);
        if (c.opens) {
            EXPECT_EQ(ReadFileBytes(file), kept);
            EXPECT_EQ(g_strProjectFile.get(), file);
            EXPECT_EQ(g_nProjectLanguage.load(), 1);
            continue;
        }
        EXPECT_EQ(ReadFileBytes(file), binary);
        EXPECT_TRUE(steps.isEmpty()) << steps.join(", ").toStdString();
        EXPECT_EQ(g_strProjectFile.get(), good);
        EXPECT_EQ(g_strProjectName.get(), "demo");
    }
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
    UpdateCurrentProject([](ProjectSnapshot& p) { p.projectName = "demo"; });
    const QString v = g_strAppVersion;
    EXPECT_EQ(MainTitle("192.168.1.5:5555", &assistant), "demo-QUV( " + v + " ) - 已连接设备( 192.168.1.5:5555 )");
    EXPECT_EQ(assistant, "图色助手 - 已连接设备");
    EXPECT_EQ(MainTitle("", &assistant), "demo-QUV( " + v + " ) - 未连接设备");
    EXPECT_EQ(assistant, "图色助手 - 未连接设备");
    UpdateCurrentProject([](ProjectSnapshot& p) { p.projectName = QString(); });
    EXPECT_EQ(MainTitle("s1"), "QUV( " + v + " ) - 已连接设备( s1 )");
    EXPECT_EQ(MainTitle(""), "QUV( " + v + " ) - 未连接设备");
}

// A worker reads the open project while the interface thread switches between two projects: every
// read (the build folders a compile takes, or a whole snapshot) belongs to one project.
TEST_F(ProjectOpeningTest, WorkerNeverSeesFoldersOfTwoProjects)
{
    struct Expected {
        QString folder;
        int language;
        QString package;
    };
    const QString files[2] = {MakeProject("one", "alpha", "alpha.t", "0"), MakeProject("two", "beta", "b.t", "1")};
    WriteProjectFileValue(files[0], "ProjInfo", "PackageName", "com.quv.alpha");
    WriteProjectFileValue(files[1], "ProjInfo", "PackageName", "com.quv.beta");
    const QMap<QString, Expected> expected{{"alpha", {TestTempDir() + "/one", 0, "com.quv.alpha"}},
                                           {"beta", {TestTempDir() + "/two", 1, "com.quv.beta"}}};

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    QStringList torn; // written by the worker only, read after it ended
    std::thread worker([&] {
        while (!stop.load()) {
            const BuildFolders f = CurrentBuildFolders();
            const std::shared_ptr<const ProjectSnapshot> p = CurrentProject();
            ++reads;
            if (!f.projectName.isEmpty()) {
                const Expected e = expected.value(f.projectName);
                const QString source = e.folder + "/" + f.projectName;
                if (f.sourceDir != source || f.buildDir != e.folder + "/生成" || f.compileDir != e.folder + "/编译"
                    || !f.entryFile.startsWith(source + "/") || f.language != e.language)
                    torn << "folders: " + f.projectName + " " + f.sourceDir + " " + f.buildDir;
            }
            if (p->loaded) {
                const Expected e = expected.value(p->projectName);
                const QString source = e.folder + "/" + p->projectName;
                if (p->projectFolder != e.folder || p->projectFile != source + ".quvproj" || p->projectDir != source
                    || p->mainTwinPath != source + "/main.twin" || !p->startFilePath.startsWith(source + "/")
                    || p->buildDir != e.folder + "/生成" || p->language != e.language || p->packageName != e.package
                    || p->startFilePath != source + "/" + p->startFileName)
                    torn << "snapshot: " + p->projectName + " " + p->projectFolder + " " + p->packageName;
            }
        }
    });
    // Enough switches, and enough reads during them that they overlap.
    bool opened = true;
    for (int i = 0; opened && (i < 200 || reads.load() < 2000); ++i)
        opened = OpenProject(files[i % 2], hooks);
    stop = true;
    worker.join();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(torn.isEmpty()) << torn.size() << " torn reads, the first: " << torn.value(0).toStdString();
    EXPECT_TRUE(Boxes().isEmpty());
}
