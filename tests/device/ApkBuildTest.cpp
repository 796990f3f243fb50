// The application-package build from a compiled project to <build folder>/<name>.apk with the real
// package tools; the dialogs, the upload and the template update are answered by the test.
#include "ApkFixture.h"
#include "CompileFixture.h"
#include "core/AppGlobals.h"
#include "core/FolderHelper.h"
#include "core/PackWorkRoot.h"
#include "core/ProjectFile.h"
#include "core/ProjectState.h"
#include "core/Settings.h"
#include "device/ApkBuild.h"
#include "device/ApkDialogs.h"
#include "device/ApkPacker.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <sys/stat.h>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

class ApkBuildTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!devicetest::PackToolsInstalled())
            GTEST_SKIP() << "the package tools are not installed";
        g_strAppDir = TestAppDir();
        ASSERT_TRUE(InitSettingsFile());
        const QString release = devicetest::SeedTemplatePackage();
        if (release.isEmpty())
            GTEST_SKIP() << "the build made no template package";
        ASSERT_TRUE(devicetest::MakeSigningKey());
        ASSERT_TRUE(devicetest::SeedPackTemplate(EnsurePackWorkRoot()));
        ProjectSnapshot p;
        p.projectFolder = project.root;
        p.projectName = project.f.projectName;
        p.projectDir = project.f.sourceDir;
        p.buildDir = project.f.buildDir;
        p.compileDir = project.f.compileDir;
        p.loaded = true;
        p.packageName = QStringLiteral("com.quv.demo.app");
        p.apkVersion = QStringLiteral("1.0");
        p.apkAppName = QStringLiteral("演示 Tap's");
        SetCurrentProject(p);
        project.f.packageName = p.packageName;
        project.f.apkVersion = p.apkVersion;
        project.f.apkAppName = p.apkAppName;
        project.Source(QStringLiteral("main.t"), "sleep(1)\n");
        hooks.reporter = rows.Reporter();
        hooks.confirmVersion = [this](QString& v) {
            askedVersion = v;
            v = version;
            return confirm;
        };
        hooks.showEnvironmentHelp = [this](const QString& message, const QString& link) { help << message + u'|' + link; };
        hooks.uploadSources = [this](const BuildFolders&, QString&) { return uploads; };
        hooks.updatePackTemplate = [this] { return templateReady; };
    }
    void TearDown() override { SetCurrentProject(ProjectSnapshot{}); }

    bool Build()
    {
        WriteFileBytes(project.CompileFile(QStringLiteral("rx.lua")), "\x1bLua compiled");
        return BuildApk(project.f, hooks);
    }
    QString Apk() const { return project.f.buildDir + QStringLiteral("/Demo.apk"); }

    ProjectFixture project;
    RowRecorder rows;
    ApkBuildHooks hooks;
    QString version = QStringLiteral("2.5");
    QString askedVersion;
    bool confirm = true;
    bool uploads = true;
    int templateReady = 1;
    QStringList help;
};

} // namespace

TEST_F(ApkBuildTest, CompiledProjectBecomesASignedPackage)
{
    WriteFileBytes(project.f.buildDir + QStringLiteral("/rx.lua"), "old");
    ASSERT_TRUE(Build()) << rows.Texts().join(u'\n').toStdString();
    EXPECT_EQ(askedVersion, QStringLiteral("1.0"));
    EXPECT_EQ(CurrentProject()->apkVersion, QStringLiteral("2.5"));
    EXPECT_TRUE(QFileInfo(Apk()).isFile());
    EXPECT_TRUE(QFileInfo(project.f.buildDir + QStringLiteral("/tap.rc")).isFile());
    EXPECT_FALSE(QFileInfo::exists(project.f.buildDir + QStringLiteral("/rx.lua")));
    EXPECT_TRUE(project.CompileFolderFiles().isEmpty());
    const std::vector<Row> r = rows.Rows();
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[0], (Row{QStringLiteral(">APK版本号:2.5"), true}));
    EXPECT_EQ(r[1], (Row{QStringLiteral(">检查当前java版本"), true}));
    EXPECT_EQ(r.back(), (Row{QStringLiteral(">apk生成成功"), false}));
    EXPECT_TRUE(rows.Texts().contains(QStringLiteral(">正在编译:演示 Tap's.apk...")));
    // Only a Java that passed the test is stored, and it exists.
    const QString java = ReadSetting(QStringLiteral("APKSDK"), QStringLiteral("java"));
    EXPECT_TRUE(QFileInfo(java).isExecutable()) << java.toStdString();
    EXPECT_TRUE(help.isEmpty());
    EXPECT_EQ(rows.Progress().back(), 0);
}

TEST_F(ApkBuildTest, FailuresStopWithTheirRowAndNoPackage)
{
    const struct {
        const char* name;
        std::function<void()> spoil;
        QString row;         // the last row written ("" for none of its own)
        const char* box;     // a message box text that must have been shown
        bool help;           // the packing-environment help was shown
    } cases[] = {
        {"version cancelled", [this] { confirm = false; }, ">用户取消生成APK", "", false},
        {"no upload", [this] { uploads = false; }, ">取消生成,网络连接失败......", "无法获取更新信息,请重新尝试!", false},
        {"template refused", [this] { templateReady = 0; }, ">准备获取服务器最新版本信息", "", false},
        {"bad package name", [this] { project.f.packageName = QStringLiteral("com.quv.Demo.app"); },
         ">正在生成:演示 Tap's.apk 资源...", "APK的包名格式错误：符号.的后面必须有小写字母,请修改!", false},
        // A lone half of the key pair is left for the user to restore; it is named, never replaced.
        {"certificate missing", [] { QFile::remove(SigningKeyPaths().cert); },
         MissingSigningKeyRow({SigningKeyPaths().cert}), "", true},
        {"broken template", [] { WriteFileBytes(PackWorkRoot() + "/appbak/AndroidManifest.xml", "<manifest package=\"com.quv.script.app\""); },
         ">APK打包出错,打包失败,请检查是否安装好了APK打包环境", "", true},
        {"failed signing", [] { WriteFileBytes(SigningKeyPaths().key, "not a key"); },
         ">APK打包出错,签名失败,请检查是否安装好了APK打包环境", "", true},
    };
    const std::string manifest = ReadFileBytes(PackWorkRoot() + "/appbak/AndroidManifest.xml");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        confirm = uploads = true;
        templateReady = 1;
        help.clear();
        MessageBoxRecorder::Instance().Clear();
        project.f.packageName = QStringLiteral("com.quv.demo.app");
        WriteFileBytes(PackWorkRoot() + "/appbak/AndroidManifest.xml", manifest);
        QFile::remove(SigningKeyPaths().key);
        ASSERT_TRUE(devicetest::MakeSigningKey());
        QFile::remove(Apk());
        RowRecorder fresh;
        hooks.reporter = fresh.Reporter();
        c.spoil();
        EXPECT_FALSE(Build());
        EXPECT_FALSE(QFileInfo::exists(Apk()));
        const std::vector<Row> r = fresh.Rows();
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.back().text, c.row);
        if (*c.box) {
            EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().contains(QString::fromUtf8(c.box)));
        }
        EXPECT_EQ(!help.isEmpty(), c.help);
        if (c.help) {
            const bool keys = c.row.startsWith(QStringLiteral(">APK打包出错,缺少签名密钥文件"));
            const QString message = keys ? MissingSigningKeyMessage({SigningKeyPaths().cert}) : CMyApkEnviDlg::DefaultMessage();
            EXPECT_TRUE(help[0].startsWith(message + u'|')) << help[0].toStdString();
        }
        EXPECT_EQ(fresh.Progress().back(), 0);
    }
}

TEST_F(ApkBuildTest, MissingKeyPairIsMadeForThisUser)
{
    const SigningKeyPair keys = SigningKeyPaths();
    const QString folder = QFileInfo(keys.key).absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(Build()) << rows.Texts().join(u'\n').toStdString();
    EXPECT_TRUE(help.isEmpty());
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    EXPECT_EQ(mode(keys.key), 0600);
    EXPECT_EQ(mode(keys.cert), 0600);
    EXPECT_EQ(mode(folder), 0700);
    // Nothing but the pair is left beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("quv.pk8"), QStringLiteral("quv.x509.pem")}));
    // The package is signed with the new pair.
    QProcess verify;
    verify.start(QStringLiteral("apksigner"), {QStringLiteral("verify"), QStringLiteral("--print-certs"), Apk()});
    ASSERT_TRUE(verify.waitForFinished(120000));
    EXPECT_EQ(verify.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(verify.readAllStandardOutput()).contains(QStringLiteral("CN=QUV script package")));

    // Where the pair cannot be made, the build names the files and the setup command, and the
    // last package stays.
    const std::string good = ReadFileBytes(Apk());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    WriteFileBytes(folder, "a file where the key folder belongs");
    RowRecorder failed;
    hooks.reporter = failed.Reporter();
    EXPECT_FALSE(Build());
    EXPECT_EQ(failed.Texts().last(), MissingSigningKeyRow({keys.key, keys.cert}));
    EXPECT_TRUE(failed.Texts().last().contains(QStringLiteral("bash scripts/setup.sh")));
    ASSERT_EQ(help.size(), 1);
    EXPECT_TRUE(help[0].startsWith(MissingSigningKeyMessage({keys.key, keys.cert}) + u'|'));
    EXPECT_EQ(ReadFileBytes(Apk()), good);
    EXPECT_EQ(failed.Progress().back(), 0);
}

TEST_F(ApkBuildTest, WritesOnlyTheProjectItStartedWith)
{
    // This build's project file, without an app name; another project opens while the version
    // dialog is up.
    project.f.projectFile = project.root + QStringLiteral("/Demo.quvproj");
    project.f.apkAppName.clear();
    ASSERT_TRUE(CreateProjectFile(project.f.projectFile));
    ProjectFixture other(QStringLiteral("Other"));
    ProjectSnapshot next = *CurrentProject();
    next.projectFolder = other.root;
    next.projectName = other.f.projectName;
    next.projectFile = other.root + QStringLiteral("/Other.quvproj");
    next.projectDir = other.f.sourceDir;
    next.apkVersion = QStringLiteral("9.9");
    next.apkAppName = QStringLiteral("Other app");
    ASSERT_TRUE(CreateProjectFile(next.projectFile));
    ASSERT_TRUE(WriteProjectFileValue(next.projectFile, QStringLiteral("ProjInfo"), QStringLiteral("Version"), next.apkVersion));
    const std::string otherFile = ReadFileBytes(next.projectFile);
    hooks.confirmVersion = [&next](QString& v) {
        SetCurrentProject(next);
        v = QStringLiteral("2.5");
        return true;
    };
    // The packer stops at its preparation, after the app name was stored.
    QFile::remove(PackWorkRoot() + "/appbak/AndroidManifest.xml");
    EXPECT_FALSE(Build());
    EXPECT_EQ(rows.Texts().last(), PackFailureRow(2));
    EXPECT_EQ(ReadProjectFileValue(project.f.projectFile, QStringLiteral("ProjInfo"), QStringLiteral("Version")), QStringLiteral("2.5"));
    EXPECT_EQ(ReadProjectFileValue(project.f.projectFile, QStringLiteral("ProjInfo"), QStringLiteral("AppName")), QStringLiteral("Demo"));
    EXPECT_EQ(ReadFileBytes(next.projectFile), otherFile);
    EXPECT_EQ(CurrentProject()->apkVersion, QStringLiteral("9.9"));
    EXPECT_EQ(CurrentProject()->apkAppName, QStringLiteral("Other app"));
    EXPECT_TRUE(rows.Texts().contains(QStringLiteral(">正在生成:Demo.apk 资源...")));
}

// The package <build folder>/<name>.apk that is a link out of the project (to a file, or to where
// none is yet) is never written through: the build stops before packing and says where it leads.
TEST_F(ApkBuildTest, APackageThatLinksOutOfTheProjectIsNotWrittenThrough)
{
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "a file there" : "nothing there");
        const QString outside = TestTempDir() + "/home/Demo.apk";
        QFile::remove(outside);
        if (present)
            WriteFileBytes(outside, "someone else's");
        QFile::remove(Apk());
        ASSERT_TRUE(QFile::link(outside, Apk()));
        RowRecorder fresh;
        hooks.reporter = fresh.Reporter();
        EXPECT_FALSE(Build());
        const QString reaches = QFileInfo(QFileInfo(outside).absolutePath()).canonicalFilePath() + "/Demo.apk";
        ASSERT_FALSE(fresh.Texts().isEmpty());
        EXPECT_EQ(fresh.Texts().last(),
                  QStringLiteral(">APK打包出错,%1 %2").arg(Apk(), OutsideFolderText(reaches, project.root)));
        if (present)
            EXPECT_EQ(ReadFileBytes(outside), "someone else's");
        else
            EXPECT_FALSE(QFileInfo::exists(outside));
        EXPECT_TRUE(QFileInfo(Apk()).isSymLink());
    }
}

TEST(PackFailureRows, ResultTable)
{
    EXPECT_EQ(PackFailureRow(2), QStringLiteral(">APK打包出错,拷贝资源文件失败,请检查是否安装好了APK打包环境"));
    EXPECT_EQ(PackFailureRow(6), QStringLiteral(">APK打包出错,jdk java.exe未找到路径,请检查是否安装好了APK打包环境"));
    EXPECT_EQ(PackFailureRow(0), QStringLiteral(">APK打包出错,未知错误,请检查是否安装好了APK打包环境"));
    EXPECT_EQ(PackFailureRow(7), PackFailureRow(0));
}

TEST_F(ApkBuildTest, NoUsableJavaShowsTheJavaHelpAndStoresNothing)
{
    ForgetJavaPath();
    // The program folder's own runtime is missing and PATH offers none.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(TestTempDir() + "/empty"));
    EXPECT_FALSE(Build());
    qputenv("PATH", path);
    ASSERT_EQ(help.size(), 1);
    EXPECT_TRUE(help[0].contains(QStringLiteral("没有JAVA JDK环境"))) << help[0].toStdString();
    EXPECT_TRUE(help[0].endsWith(QStringLiteral("/index/cilentList.html")));
    EXPECT_TRUE(ReadSetting(QStringLiteral("APKSDK"), QStringLiteral("java")).isEmpty());
    EXPECT_EQ(rows.Texts().last(), QStringLiteral(">检查当前java版本"));
    EXPECT_FALSE(QFileInfo::exists(Apk()));
}
