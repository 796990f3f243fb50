#include "ProjectTestSupport.h"
#include "core/AppGlobals.h"
#include "core/ProjectFile.h"
#include "core/Settings.h"
#include "maker/MyValidator.h"
#include "project/ProjectCreation.h"
#include "platform/AtomicFile.h"
#include "project/RecentFiles.h"

#include <QDir>
#include <cerrno>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

// Every file and folder below a folder, relative, sorted; folders end with "/".
QStringList Tree(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString rel = QDir(root).relativeFilePath(it.filePath());
        out << (it.fileInfo().isDir() ? rel + "/" : rel);
    }
    out.sort();
    return out;
}

std::string Golden(const char* name)
{
    return ReadFileBytes(SourceDir() + "/tests/project/golden/" + name);
}

class ProjectCreationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetUpProgramFolder());
        location = TestTempDir() + "/work";
        QDir().mkpath(location);
    }
    QString location;
};

} // namespace

// A template's project file that is a named pipe, a folder or a socket offers no package name,
// and nothing waits for a program to write to the pipe.
TEST_F(ProjectCreationTest, ATemplateProjectFileThatIsNoFileOffersNoPackageName)
{
    const QString root = TestTempDir() + "/templates";
    const QStringList odd = MakeNonRegularFiles(root + "/T0");
    ASSERT_EQ(odd.size(), 3);
    for (const QString& path : odd) {
        QString name = "stale";
        EXPECT_TRUE(ReturnsWithoutAWriter(odd[0], [&] { name = TemplatePackageName(root, "T0|" + QFileInfo(path).fileName()); }))
            << path.toStdString();
        EXPECT_EQ(name, QString()) << path.toStdString();
    }
}

// A blank project: its folders and the exact bytes of its files; it becomes current.
TEST_F(ProjectCreationTest, BlankProjectTreeAndBytes)
{
    QString file;
    const NewProjectForm form{location + "/", "演示_1", 1, "com.quv.demo"};
    ASSERT_EQ(CreateBlankProject(form, g_strAppDir, &file), "");
    const QString folder = location + "/演示_1";
    EXPECT_EQ(file, folder + "/演示_1.quvproj");
    EXPECT_EQ(Tree(folder), (QStringList{"演示_1.quvproj", "演示_1/", "演示_1/main.twin", "演示_1/演示_1.t", "演示_1/资源/",
                                         "演示_1/资源/main.png", "生成/", "编译/"}));
    EXPECT_EQ(ReadFileBytes(folder + "/演示_1/演示_1.t"), Golden("start.t"));
    EXPECT_EQ(ReadFileBytes(folder + "/演示_1/main.twin"), Golden("main.twin"));
    EXPECT_EQ(ReadFileBytes(folder + "/演示_1.quvproj"), Golden("blank.quvproj"));
    EXPECT_EQ(ReadFileBytes(folder + "/演示_1/资源/main.png"), ReadFileBytes(g_strAppDir + "/image/main.png"));
    EXPECT_EQ(g_strProjectFile.get(), file);
    EXPECT_EQ(g_strStartFilePath.get(), folder + "/演示_1/演示_1.t");
    EXPECT_EQ(g_strPackageName.get(), "com.quv.demo");
    EXPECT_EQ(g_strApkVersion.get(), "1.0");
    EXPECT_TRUE(g_bProjectLoaded);

    // The same name again is refused before anything is written.
    EXPECT_EQ(CreateBlankProject(form, g_strAppDir, &file), "此路径下已经存在一个同名项目,无法创建,请重试!");
}

TEST_F(ProjectCreationTest, RefusalsComeInOrderAndWriteNothing)
{
    const struct {
        QString location;
        QString name;
        QString package;
        QString message;
    } table[] = {
        {"<选择项目路径>", "a", "com.quv.a", "请选择项目路径!"},
        {location, "<输入名称>", "com.quv.a", "请输入项目名称!"},
        {location, "1abc", "com.quv.a", "请输入正确的项目名称,以中文或者字母或者下划线开头,名称中只能出现中文,字母,下划线,数字!"},
        {location, "a/b", "com.quv.a", "请输入正确的项目名称,以中文或者字母或者下划线开头,名称中只能出现中文,字母,下划线,数字!"},
        {location, "..", "com.quv.a", "请输入正确的项目名称,以中文或者字母或者下划线开头,名称中只能出现中文,字母,下划线,数字!"},
        {location, "function", "com.quv.a", "项目名称不能使用关键字,请重新新建项目!"},
        {location, "ok", "", "请输入包名!"},
        {location, "ok", "com.quv.Demo", "APK的包名格式错误：符号.的后面必须有小写字母,请修改!"},
        {location, "ok", "com.quv.dEmo", "APK的包名格式错误：包名只允许小写字母,请修改!"},
        {location, "ok", "com.quv.demo2", "APK的包名格式错误：包名只允许小写字母,请修改!"},
        {location, "ok", "com.quv", "APK的包名格式错误：包名必须包含一个或二个点,请修改!"},
        {location, "ok", "com.quv.a.b.c.d", "APK的包名格式错误：包名必须包含一个或二个点,请修改!"},
        {location + "/missing", "ok", "com.quv.a", "不合法的项目路径,请先选择正确的项目路径!"},
    };
    for (const auto& c : table) {
        QString file;
        EXPECT_EQ(CreateBlankProject({c.location, c.name, 1, c.package}, g_strAppDir, &file), c.message) << c.name.toStdString();
    }
    EXPECT_TRUE(Tree(location).isEmpty());
    EXPECT_EQ(MyValidator::testKeyword("demo"), MyValidator::kOrdinaryName);
    EXPECT_TRUE(MyValidator::validateNameNoException("_中文abc9"));

    // Without main.png in the program folder: the folders and the start script are there, the rest is not.
    QFile::remove(g_strAppDir + "/image/main.png");
    QString file;
    EXPECT_EQ(CreateBlankProject({location, "nopic", 1, "com.quv.a.b"}, g_strAppDir, &file),
              g_strAppDir + "/image/main.png资源文件丢失!");
    EXPECT_EQ(Tree(location + "/nopic"), (QStringList{"nopic/", "nopic/nopic.t", "nopic/资源/"}));
}

// A template is copied and renamed after the new project; its start file and package follow.
TEST_F(ProjectCreationTest, ProjectFromTheShippedTemplate)
{
    const QString root = g_strAppDir + "/Template/Android";
    const QStringList templates = ListTemplates(root);
    ASSERT_FALSE(templates.isEmpty());
    const QString entry = templates.first();
    EXPECT_EQ(TemplatePackageName(root, entry), "com.quv.floatdemo");
    const QString t = entry.section('|', 1).remove(".quvproj");

    QString file;
    ASSERT_EQ(CreateFromTemplate({location, "mine", 1, "com.quv.mine"}, root, entry, &file), "");
    const QString folder = location + "/mine";
    EXPECT_EQ(file, folder + "/mine.quvproj");
    // Only opening the copy makes it current: a copy that then fails to open leaves no project
    // whose file is the copy's and whose folders are another's.
    EXPECT_NE(g_strProjectFile.get(), file);
    EXPECT_TRUE(QFile::exists(folder + "/mine/mine.t"));
    EXPECT_TRUE(QFile::exists(folder + "/mine/main.twin"));
    EXPECT_FALSE(QFile::exists(folder + "/" + t));
    EXPECT_EQ(ReadProjectFileValue(file, "ProjInfo", "EnterFile"), "mine.t");
    EXPECT_EQ(ReadProjectFileValue(file, "ProjInfo", "PackageName"), "com.quv.mine");
    EXPECT_EQ(ReadFileBytes(folder + "/mine/" + "mine.t"), ReadFileBytes(root + "/" + entry.section('|', 0, 0) + "/" + t + "/" + t + ".t"));

    // A project named like the template, and a package text that is not valid element text: the
    // project file stays well formed and keeps the text as typed.
    MessageBoxRecorder::Instance().Clear();
    ASSERT_EQ(CreateFromTemplate({location, t, 1, "com.quv.a&b<c"}, root, entry, &file), "");
    EXPECT_EQ(file, location + "/" + t + "/" + t + ".quvproj");
    EXPECT_TRUE(QFile::exists(location + "/" + t + "/" + t + "/" + t + ".t"));
    EXPECT_EQ(ReadProjectFileValue(file, "ProjInfo", "EnterFile"), t + ".t");
    EXPECT_EQ(ReadProjectFileValue(file, "ProjInfo", "PackageName"), "com.quv.a&b<c");
    EXPECT_TRUE(MessageBoxRecorder::Instance().Calls().empty());

    // An existing target folder is refused and left as it was.
    QDir().mkpath(location + "/taken");
    WriteFileBytes(location + "/taken/keep.txt", "mine");
    EXPECT_EQ(CreateFromTemplate({location, "taken", 1, "com.quv.x"}, root, entry, &file),
              "此路径下已经存在一个同名项目,无法创建,请重试!");
    EXPECT_EQ(Tree(location + "/taken"), QStringList{"keep.txt"});
    EXPECT_EQ(CreateFromTemplate({location, "x", 1, "com.quv.x"}, root, "no bar", &file),
              "当前模版格式不正确,请选择其他模版,并在后期删除该模版!");
    EXPECT_EQ(CreateFromTemplate({location, "y", 1, "com.quv.x"}, root, "../..|x.quvproj", &file),
              "拷贝模版失败,请重新选择项目路径或者模版!");
}

// A template whose start file has another extension, and one without a package.
TEST_F(ProjectCreationTest, TemplateStartFileIsRenamedWhateverItsExtension)
{
    const QString root = TestTempDir() + "/templates";
    WriteFileBytes(root + "/T0/tp.quvproj",
                   "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n<Project>\r\n\t<ProjInfo>\r\n"
                   "\t\t<EnterFile>tp.s</EnterFile>\r\n\t\t<Language>1</Language>\r\n\t</ProjInfo>\r\n</Project>\r\n");
    WriteFileBytes(root + "/T0/tp/tp.t", "x = 1\n");
    WriteFileBytes(root + "/T0/tp/main.twin", "<?xml version='1.0'?>\n");
    EXPECT_EQ(ListTemplates(root), QStringList{"T0|tp.quvproj"});
    EXPECT_EQ(TemplatePackageName(root, "T0|tp.quvproj"), "");
    QString file;
    ASSERT_EQ(CreateFromTemplate({location, "n", 1, "com.quv.n"}, root, "T0|tp.quvproj", &file), "");
    EXPECT_EQ(ReadFileBytes(file),
              "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n<Project>\r\n\t<ProjInfo>\r\n"
              "\t\t<EnterFile>n.s</EnterFile>\r\n\t\t<Language>1</Language>\r\n\t</ProjInfo>\r\n</Project>\r\n");
}

TEST_F(ProjectCreationTest, NewScriptHoldsOnlyTheByteOrderMark)
{
    const struct {
        QString name;
        QString message;
    } table[] = {
        {"a", ""},
        {"a", "文件已存在，创建失败!"},
        {"", ""}, // a file named ".t"
        {"../escape", "文件名不能包含 / \\ 或 .. ,创建失败!"},
        {"sub/b", "文件名不能包含 / \\ 或 .. ,创建失败!"},
        {"c\\d", "文件名不能包含 / \\ 或 .. ,创建失败!"},
    };
    for (const auto& c : table) {
        QString path;
        EXPECT_EQ(CreateNewScript(location, c.name, &path), c.message) << c.name.toStdString();
    }
    EXPECT_EQ(Tree(location), (QStringList{".t", "a.t"}));
    EXPECT_EQ(ReadFileBytes(location + "/a.t"), "\xEF\xBB\xBF");
    QString path;
    // A failure names the file and the system's reason.
    EXPECT_EQ(CreateNewScript(location + "/missing", "z", &path),
              QStringLiteral("文件创建失败!\n%1/missing/z.t\n%2").arg(location, SystemErrorText(ENOENT)));
}

TEST(RecentFilesTest, NewestFirstFourAtMostProjectsOnly)
{
    // A first run: the copy that only reorders writes nothing.
    AddRecentProjectToRegistry("/p/A.quvproj");
    EXPECT_TRUE(RecentFiles().isEmpty());
    for (const char* p : {"/p/C.quvproj", "/p/B.quvproj", "/p/A.quvproj", "/p/x.t", "/p/main.twin"})
        AddToRecentFileList(p);
    EXPECT_EQ(RecentFiles(), (QStringList{"/p/A.quvproj", "/p/B.quvproj", "/p/C.quvproj"}));
    AddRecentProjectToRegistry("/p/B.quvproj");
    EXPECT_EQ(RecentFiles(), (QStringList{"/p/B.quvproj", "/p/A.quvproj", "/p/C.quvproj"}));
    AddToRecentFileList("/p/D.quvproj");
    AddToRecentFileList("/p/E.quvproj");
    EXPECT_EQ(RecentFiles(), (QStringList{"/p/E.quvproj", "/p/D.quvproj", "/p/B.quvproj", "/p/A.quvproj"}));
    RemoveFromRecentFileList("/p/B.quvproj");
    EXPECT_EQ(RecentFiles(), (QStringList{"/p/E.quvproj", "/p/D.quvproj", "/p/A.quvproj"}));
}
