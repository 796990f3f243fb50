#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "core/AppProfile.h"
#include "core/FolderHelper.h"
#include "core/MessageBox.h"
#include "core/ProjectFile.h"
#include "core/StartupLoading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <gtest/gtest.h>

using quvtest::MessageBoxRecorder;
using quvtest::ReadFileBytes;
using quvtest::TestTempDir;
using quvtest::WriteFileBytes;

namespace {

const std::string kDecl = "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n";
const std::string kNewFile = kDecl +
                             "<Project>\r\n<ProjInfo>\r\n<EnterFile/>\r\n<Language/>\r\n<Version/>\r\n<ExeIco/>\r\n"
                             "<Platform/>\r\n</ProjInfo>\r\n</Project>\r\n";
const QString kDamaged = QStringLiteral("项目管理文件(.quvproj)损坏，自动修复点击是，否则点击否！");
const QString kRepairFailed = QStringLiteral("自动修复失败，请手动处理！");

// Each test works in a folder of its own (program folder and projects).
QString g_testBase;

// A project N in the test's folder with its source folder and main.twin, made current.
QString MakeProject(const QString& name, bool android = true)
{
    const QString folder = g_testBase + "/projects/" + name;
    QDir().mkpath(folder + "/" + name);
    WriteFileBytes(folder + "/" + name + "/main.twin", android ? "\xEF\xBB\xBF<?xml version='1.0'?><a/>" : "plain");
    const QString file = folder + "/" + name + ".quvproj";
    SetCurrentProject(folder, name, file, folder + "/" + name, folder + "/" + name + "/" + name + ".t", name + ".t",
                      folder + "/" + name + "/main.twin", folder + "/生成", folder + "/编译", 0);
    return file;
}

// A backup folder holding the project file with the given bytes (none: no file); an automatic
// one unless the name says "_bak_".
void MakeBackup(const QString& folderName, const QString& fileName, const char* bytes)
{
    const QString root = g_strAppDir + (folderName.contains("_bak_") ? "/bak/android/" : "/autobak/android/");
    const QString dir = root + folderName;
    QDir().mkpath(dir);
    if (bytes)
        WriteFileBytes(dir + "/" + fileName, bytes);
}

std::vector<QString> Texts()
{
    std::vector<QString> out;
    for (const auto& c : MessageBoxRecorder::Instance().Calls())
        out.push_back(c.text);
    return out;
}

class ProjectFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBoxRecorder::Instance().Clear();
        g_testBase = TestTempDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        g_strAppDir = g_testBase + "/app";
        ASSERT_TRUE(InitBackupFolders());
    }
};

// The failure message naming the backup roots searched (none: the project has none).
QString RepairFailedIn(const QString& fileName, bool roots)
{
    if (!roots)
        return kRepairFailed + "\n此项目没有可查找的备份目录。";
    return kRepairFailed + "\n以下备份目录中没有可用的 " + fileName + ":\n" + g_strAppDir + "/bak/android\n" + g_strAppDir +
           "/autobak/android";
}

TEST_F(ProjectFileTest, NewFileIsTenLinesWithEmptyKeys)
{
    const QString file = MakeProject("demo");
    ASSERT_TRUE(CreateProjectFile());
    EXPECT_EQ(ReadFileBytes(file), kNewFile);
    for (const char* key : {"EnterFile", "Language", "Version", "ExeIco", "Platform", "PackageName"})
        EXPECT_EQ(ReadProjectFileValue("ProjInfo", key), "") << key;
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ProjectFileTest, WritesFillEmptyTagsAndAddNewKeysBeforeTheSectionEnd)
{
    const QString file = MakeProject("demo");
    ASSERT_TRUE(CreateProjectFile());
    WriteProjectFileValue("ProjInfo", "Version", "1.0");
    EXPECT_TRUE(SetProjectValue("ProjInfo", "AppName", "A<B & 中"));
    WriteProjectFileValue("ProjInfo", "Version", "1.1");
    EXPECT_EQ(ReadFileBytes(file), kDecl +
                                       "<Project>\r\n<ProjInfo>\r\n<EnterFile/>\r\n<Language/>\r\n<Version>1.1</Version>\r\n"
                                       "<ExeIco/>\r\n<Platform/>\r\n<AppName>A&lt;B &amp; \xE4\xB8\xAD</AppName>\r\n"
                                       "</ProjInfo>\r\n</Project>\r\n");
    EXPECT_EQ(ReadProjectFileValue("ProjInfo", "AppName"), QStringLiteral("A<B & 中"));
    EXPECT_EQ(ReadProjectFileValue("ProjInfo", "Version"), "1.1");
}

// A value reads back as it was written, also one that begins with a character that elsewhere
// marks the byte order.
TEST_F(ProjectFileTest, ValuesReadBackAsWritten)
{
    MakeProject("demo");
    ASSERT_TRUE(CreateProjectFile());
    const QString feff(QChar(0xFEFF)), fffe(QChar(0xFFFE));
    for (const QString& value : {feff + "main.t", fffe + "ab", feff, QStringLiteral("中 & <x>")}) {
        ASSERT_TRUE(WriteProjectFileValue("ProjInfo", "EnterFile", value));
        EXPECT_EQ(ReadProjectFileValue("ProjInfo", "EnterFile"), value) << value.toStdString();
        QStringList values;
        ASSERT_TRUE(ReadProjectFileValues(g_strProjectFile.get(), "ProjInfo", {"EnterFile"}, &values));
        EXPECT_EQ(values, QStringList{value});
    }
}

TEST_F(ProjectFileTest, AnyRootNameIsReadAndAMissingSectionIsAdded)
{
    const QString file = MakeProject("demo");
    WriteFileBytes(file, "\xEF\xBB\xBF<Other>\r\n<Misc/>\r\n</Other>\r\n");
    EXPECT_EQ(ReadProjectFileValue("ProjInfo", "Version"), "");
    WriteProjectFileValue("ProjInfo", "Version", "2");
    // The byte-order mark the file had is written again.
    EXPECT_EQ(ReadFileBytes(file), "\xEF\xBB\xBF<Other>\r\n<Misc/>\r\n<ProjInfo>\r\n<Version>2</Version>\r\n</ProjInfo>\r\n</Other>\r\n");
    EXPECT_EQ(ReadProjectFileValue("ProjInfo", "Version"), "2");
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ProjectFileTest, AFileMislabelledAsUtf16IsReadWithoutTheRepairQuestion)
{
    // UTF-8 bytes without a mark that declare UTF-16 (a common mislabel) are read as the bytes are.
    const QString file = MakeProject("demo");
    WriteFileBytes(file, "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<Project>\r\n<ProjInfo>\r\n"
                         "<AppName>\xE4\xB8\xAD</AppName>\r\n</ProjInfo>\r\n</Project>\r\n");
    EXPECT_EQ(ReadProjectFileValue("ProjInfo", "AppName"), QStringLiteral("中"));
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ProjectFileTest, NoProjectMeansNothingIsWritten)
{
    SetCurrentProject(QString(), QString(), "  ", QString(), QString(), QString(), QString(), QString(), QString(), 0);
    EXPECT_FALSE(SetProjectValue("ProjInfo", "Version", "1"));
    EXPECT_EQ(g_strProjectFile.get(), "");
    EXPECT_EQ(ReadProjectFileValue("ProjInfo", "Version"), "");
    EXPECT_TRUE(Texts().empty());
    EXPECT_TRUE(QDir(QDir::currentPath()).entryList({QStringLiteral(".~quv*")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ProjectFileTest, RefusingTheRepairLeavesTheFileAlone)
{
    const QString file = MakeProject("demo");
    WriteFileBytes(file, "<Project><ProjInfo>");
    MessageBoxRecorder::Instance().QueueAnswer(IDNO);
    MessageBoxRecorder::Instance().QueueAnswer(IDNO);
    EXPECT_EQ(ReadProjectFileValue("ProjInfo", "Version"), "");
    WriteProjectFileValue("ProjInfo", "Version", "9");
    EXPECT_EQ(ReadFileBytes(file), "<Project><ProjInfo>");
    EXPECT_EQ(Texts(), (std::vector<QString>{kDamaged, kDamaged}));
    EXPECT_EQ(MessageBoxRecorder::Instance().Calls()[0].type & 0xF, unsigned(MB_YESNO));
}

// A named pipe, a folder or a socket in the project file's place is no damaged file: reads and
// writes refuse it at once, naming it, without offering the repair (which would put a copy in
// its place) and without waiting for a program to write to the pipe.
TEST_F(ProjectFileTest, AnythingButARegularFileIsRefusedWithoutTheRepair)
{
    const QString file = MakeProject("demo");
    MakeBackup("demo_20240101120000", "demo.quvproj", "<Project><ProjInfo><Version>1</Version></ProjInfo></Project>");
    const QStringList odd = quvtest::MakeNonRegularFiles(g_testBase + "/odd");
    ASSERT_EQ(odd.size(), 3);
    const char* const kinds[] = {"命名管道", "文件夹", "套接字"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kinds[i]);
        QFile::remove(file);
        ASSERT_EQ(std::rename(QFile::encodeName(odd[i]).constData(), QFile::encodeName(file).constData()), 0);
        MessageBoxRecorder::Instance().Clear();
        MessageBoxRecorder::Instance().QueueAnswer(IDYES);
        MessageBoxRecorder::Instance().QueueAnswer(IDYES);
        QString version = "stale";
        bool written = true;
        EXPECT_TRUE(quvtest::ReturnsWithoutAWriter(file, [&] {
            version = ReadProjectFileValue("ProjInfo", "Version");
            written = WriteProjectFileValue("ProjInfo", "Version", "9");
        }));
        EXPECT_EQ(version, "");
        EXPECT_FALSE(written);
        const QString refusal = QStringLiteral("项目配置文件出错!\n%1\n不是普通文件,而是%2").arg(file, QString::fromUtf8(kinds[i]));
        EXPECT_EQ(Texts(), (std::vector<QString>{refusal, refusal}));
        EXPECT_FALSE(QFileInfo(file).isFile()) << "nothing took the entry's place";
        if (QFileInfo(file).isDir())
            QDir(file).removeRecursively();
    }
}

TEST_F(ProjectFileTest, RepairTakesTheNewestBackupOfThisProject)
{
    const QString file = MakeProject("demo");
    WriteFileBytes(file, "garbage");
    const char* older = "<Project><ProjInfo><Version>old</Version></ProjInfo></Project>";
    const char* newer = "<Project><ProjInfo><Version>new</Version></ProjInfo></Project>";
    const char* other = "<Project><ProjInfo><Version>other</Version></ProjInfo></Project>";
    // Created newest first, so a listing in creation order would meet the older one last.
    MakeBackup("demo_autobak_20270101000000", "demo.quvproj", nullptr);  // newest, but without the file
    MakeBackup("demo_autobak_20261201093000", "demo.quvproj", newer);
    MakeBackup("demo_autobak_20250101000000", "demo.quvproj", older);
    MakeBackup("demo_x_autobak_20280101000000", "demo.quvproj", other);  // project "demo_x"
    WriteFileBytes(g_strAppDir + "/autobak/android/demo_autobak_20290101000000", "a file, not a folder");
    MessageBoxRecorder::Instance().QueueAnswer(IDYES);
    EXPECT_EQ(ReadProjectFileValue("ProjInfo", "Version"), "new");
    EXPECT_EQ(ReadFileBytes(file), newer);
    EXPECT_EQ(Texts(), std::vector<QString>{kDamaged});
}

// Without a backup of its own the repair fails and the file stays as it was: values made up for
// it would turn the project into another one (another platform, another start file).
TEST_F(ProjectFileTest, RepairWithoutABackupFailsAndWritesNothing)
{
    const struct {
        const char* name;
        bool android;
        bool rootSet;
    } cases[] = {
        {"plain", true, false},   // no backup roots: no backup to take
        {"desk", false, true},    // other platforms have no backup root at all
        {"my_proj", true, true},  // only other projects' backups exist
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxRecorder::Instance().Clear();
        ASSERT_TRUE(InitBackupFolders());
        MakeBackup("my_autobak_20260101000000", QString(c.name) + ".quvproj", "<Project><ProjInfo><Version>x</Version></ProjInfo></Project>");
        MakeBackup("my_bak_20260101000000", QString(c.name) + ".quvproj", "<Project><ProjInfo><Version>x</Version></ProjInfo></Project>");
        MakeBackup("desk_autobak_20260101000000", "desk.quvproj", "<Project><ProjInfo><Version>x</Version></ProjInfo></Project>");
        if (!c.rootSet) {
            g_strBakAndroidDir.clear();
            g_strAutoBakAndroidDir.clear();
        }
        const QString file = MakeProject(c.name, c.android);
        WriteFileBytes(file, "<Project><ProjInfo>");
        MessageBoxRecorder::Instance().QueueAnswer(IDYES);
        EXPECT_EQ(ReadProjectFileValue("ProjInfo", "Platform"), "");
        EXPECT_EQ(ReadFileBytes(file), "<Project><ProjInfo>");
        EXPECT_EQ(Texts(), (std::vector<QString>{kDamaged, RepairFailedIn(QString(c.name) + ".quvproj", c.rootSet && c.android)}));
    }
}

TEST_F(ProjectFileTest, FailedRepairIsReportedOnce)
{
    const QString file = MakeProject("demo");
    WriteFileBytes(file, "<broken>");
    MakeBackup("demo_autobak_20260101000000", "demo.quvproj", "<also broken>");
    MessageBoxRecorder::Instance().QueueAnswer(IDYES);
    EXPECT_EQ(ReadProjectFileValue("ProjInfo", "Version"), "");
    EXPECT_EQ(Texts(), (std::vector<QString>{kDamaged, RepairFailedIn("demo.quvproj", true)}));
    // A backup's broken copy never replaces the file.
    EXPECT_EQ(ReadFileBytes(file), "<broken>");
}

// The repair takes the newest backup of either kind, manual or automatic, whose copy of the file is
// well formed.
TEST_F(ProjectFileTest, RepairTakesTheNewestBackupOfEitherKind)
{
    const char* manual = "<Project><ProjInfo><Version>manual</Version></ProjInfo></Project>";
    const char* automatic = "<Project><ProjInfo><Version>automatic</Version></ProjInfo></Project>";
    const struct {
        const char* name;
        std::vector<std::pair<QString, const char*>> backups;
        const char* taken;
    } cases[] = {
        // A new user's first interval: no automatic backup yet.
        {"manual only", {{"demo_bak_20260101000000", manual}}, manual},
        {"manual newer", {{"demo_bak_20260301000000", manual}, {"demo_autobak_20260201000000", automatic}}, manual},
        {"automatic newer", {{"demo_bak_20260101000000", manual}, {"demo_autobak_20260201000000", automatic}}, automatic},
        {"newest broken", {{"demo_bak_20260301000000", "<broken"}, {"demo_autobak_20260201000000", automatic}}, automatic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& root : {g_strBakAndroidDir, g_strAutoBakAndroidDir}) {
            QDir(root).removeRecursively();
            QDir().mkpath(root);
        }
        MessageBoxRecorder::Instance().Clear();
        const QString file = MakeProject("demo");
        WriteFileBytes(file, "garbage");
        for (const auto& [folder, bytes] : c.backups)
            MakeBackup(folder, "demo.quvproj", bytes);
        MessageBoxRecorder::Instance().QueueAnswer(IDYES);
        ReadProjectFileValue("ProjInfo", "Version");
        EXPECT_EQ(ReadFileBytes(file), c.taken);
        EXPECT_EQ(Texts(), std::vector<QString>{kDamaged});
    }
}

// A project file that is a link out of its project folder (a project received from elsewhere) is
// read, but nothing the program writes on its own goes there: no repair, which is refused with
// where the file really is, and no value (the package name an opening fills in).
TEST_F(ProjectFileTest, AProjectFileThatLinksOutOfItsFolderIsNeverWritten)
{
    const std::string good = kDecl + "<Project>\r\n<ProjInfo>\r\n<Version>1</Version>\r\n</ProjInfo>\r\n</Project>\r\n";
    const struct {
        const char* what;
        const char* bytes; // where the link leads; null: nothing there
        const char* version;
    } cases[] = {
        {"damaged file", "<Project><ProjInfo>", ""},
        {"nothing where the link leads", nullptr, ""},
        {"well-formed file", good.c_str(), "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxRecorder::Instance().Clear();
        const QString file = MakeProject("demo");
        MakeBackup("demo_bak_20260101000000", "demo.quvproj", good.c_str());
        const QString outside = g_testBase + "/outside/demo.quvproj";
        QFile::remove(outside);
        if (c.bytes)
            WriteFileBytes(outside, c.bytes);
        QFile::remove(file);
        ASSERT_TRUE(QFile::link(QStringLiteral("../../outside/demo.quvproj"), file));
        MessageBoxRecorder::Instance().QueueAnswer(IDYES); // a repair, were it offered
        EXPECT_EQ(ReadProjectFileValue("ProjInfo", "Version"), QString::fromUtf8(c.version));
        EXPECT_FALSE(WriteProjectFileValue("ProjInfo", "PackageName", "com.quv.demo"));
        const QString reaches = QFileInfo(QFileInfo(outside).absolutePath()).canonicalFilePath() + "/demo.quvproj";
        const QString refusal = QStringLiteral("项目配置文件出错!\n%1 %2,不能自动修复")
                                    .arg(file, OutsideFolderText(reaches, QFileInfo(file).absolutePath()));
        EXPECT_EQ(Texts(), c.version[0] ? std::vector<QString>{} : std::vector<QString>{refusal});
        if (c.bytes)
            EXPECT_EQ(ReadFileBytes(outside), c.bytes);
        else
            EXPECT_FALSE(QFileInfo::exists(outside));
        EXPECT_TRUE(QFileInfo(file).isSymLink());
    }
}

// A link out of the project folder put in the damaged file's place while the repair question is up
// (by another program): the repair that the answer starts writes nothing where the link leads,
// leaves the link, and says where the file really is.
TEST_F(ProjectFileTest, ALinkOutSwappedInWhileTheRepairQuestionIsUpIsNeverWritten)
{
    const char* backup = "<Project><ProjInfo><Version>backup</Version></ProjInfo></Project>";
    const struct {
        const char* what;
        const char* bytes; // where the link leads; null: nothing there
    } cases[] = {
        {"a link to another file", "<Project><ProjInfo><Version>outside</Version></ProjInfo></Project>"},
        {"a link to where nothing stands", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxRecorder::Instance().Clear();
        const QString file = MakeProject("demo");
        QFile::remove(file); // the link of the case before
        WriteFileBytes(file, "garbage");
        MakeBackup("demo_bak_20260101000000", "demo.quvproj", backup);
        const QString outside = g_testBase + "/outside/demo.quvproj";
        QDir().mkpath(QFileInfo(outside).path());
        QFile::remove(outside);
        if (c.bytes)
            WriteFileBytes(outside, c.bytes);
        MessageBoxRecorder::Instance().QueueAnswer(IDYES, [&] {
            ASSERT_TRUE(QFile::remove(file));
            ASSERT_TRUE(QFile::link(QStringLiteral("../../outside/demo.quvproj"), file));
        });
        EXPECT_EQ(ReadProjectFileValue("ProjInfo", "Version"), QString());
        const QString reaches = QFileInfo(QFileInfo(outside).path()).canonicalFilePath() + "/demo.quvproj";
        const QString refusal = QStringLiteral("项目配置文件出错!\n%1 %2,不能自动修复")
                                    .arg(file, OutsideFolderText(reaches, QFileInfo(file).absolutePath()));
        EXPECT_EQ(Texts(), (std::vector<QString>{kDamaged, refusal}));
        if (c.bytes)
            EXPECT_EQ(ReadFileBytes(outside), c.bytes);
        else
            EXPECT_FALSE(QFileInfo::exists(outside));
        EXPECT_TRUE(QFileInfo(file).isSymLink());
    }
}

TEST_F(ProjectFileTest, CheckingAnotherFileLeavesTheCurrentProjectAlone)
{
    const QString file = MakeProject("demo");
    ASSERT_TRUE(CreateProjectFile());
    const QString other = g_testBase + "/elsewhere.quvproj";
    WriteFileBytes(other, "not xml");
    MessageBoxRecorder::Instance().QueueAnswer(IDNO);
    EXPECT_EQ(ReadProjectFileValue(other, "ProjInfo", "Platform"), "");
    EXPECT_EQ(g_strProjectFile.get(), file);
    EXPECT_EQ(ReadFileBytes(other), "not xml");
}

TEST_F(ProjectFileTest, LoadProjectInfoFillsThePackageValues)
{
    const QString file = MakeProject("demo");
    WriteFileBytes(file, kDecl + "<Project>\r\n<ProjInfo>\r\n<Version>3.2</Version>\r\n<AppName>演示</AppName>\r\n"
                                 "<PackageName>Com.Quv.Demo</PackageName>\r\n</ProjInfo>\r\n</Project>\r\n");
    UpdateCurrentProject([](ProjectSnapshot& p) { p.packageName = "com.quv"; });
    LoadProjectInfo();
    EXPECT_EQ(g_strPackageName.get(), "com.quv");  // the rejected name keeps the default
    EXPECT_EQ(Texts(), std::vector<QString>{QStringLiteral("APK的包名格式错误：包名只允许小写字母,请修改!")});
    EXPECT_EQ(ReadProjectFileValue("ProjInfo", "PackageName"), "com.quv");  // and writes it back
    EXPECT_EQ(g_strApkVersion.get(), "3.2");
    EXPECT_EQ(g_strApkAppName.get(), QStringLiteral("演示"));

    WriteProjectFileValue("ProjInfo", "PackageName", "com.quv.demo");
    LoadProjectInfo();
    EXPECT_EQ(g_strPackageName.get(), "com.quv.demo");
}

TEST(PackageName, Rules)
{
    const QString endsWithDot = QStringLiteral("APK的包名格式错误：包名不能以.符号结尾,请修改!");
    const QString afterDot = QStringLiteral("APK的包名格式错误：符号.的后面必须有小写字母,请修改!");
    const QString lowerOnly = QStringLiteral("APK的包名格式错误：包名只允许小写字母,请修改!");
    const QString needsPrefix = QStringLiteral("APK的包名格式错误：包名必须包含com.quv,如com.quv.aaaa或com.quv.aaa.bbb");
    const QString dots = QStringLiteral("APK的包名格式错误：包名必须包含一个或二个点,请修改!");
    const struct {
        const char* name;
        QString problem;
    } cases[] = {
        {"", QStringLiteral("请输入包名!")},
        {"com.quv", dots},
        {"com.quv.abc", QString()},
        {"com.quv.abc.def", QString()},
        {"my.com.quv", QString()},
        {"a.b.com.quv.c", QString()},
        {"a.b.c.com.quv.d", dots},
        {"com.quv.abc1", lowerOnly},
        {"com.quv.", endsWithDot},
        {"com.quv..a", afterDot},
        {"com.quv.Abc", afterDot},
        {"com.quv.a_b", lowerOnly},
        {"Com.quv.a", lowerOnly},
        {"org.example.app", needsPrefix},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PackageNameProblem(c.name), c.problem) << c.name;

    MessageBoxRecorder::Instance().Clear();
    EXPECT_FALSE(CheckPackageName("com.quv"));
    EXPECT_TRUE(CheckPackageName("com.quv.ok"));
    ASSERT_EQ(Texts(), std::vector<QString>{dots});
    EXPECT_EQ(MessageBoxRecorder::Instance().Calls()[0].type, unsigned(MB_OK));
}

} // namespace
