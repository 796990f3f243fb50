// The application-package packer: its pure rules in tables, and the whole pack with the real
// package tools on the build's template application.
#include "ApkFixture.h"
#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "core/PackWorkRoot.h"
#include "core/Settings.h"
#include "device/ApkPacker.h"
#include "device/PackTemplate.h"
#include "online/VerMng.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

using quvtest::ReadFileBytes;
using quvtest::WriteFileBytes;

namespace {

QString RunProgram(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(120000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

} // namespace

TEST(JavaVersion, MajorVersionOfTheVersionLine)
{
    const struct {
        const char* output;
        int major;
    } cases[] = {
        {"java version \"1.8.0_201\"\nJava(TM) SE Runtime Environment (build 1.8.0_201-b09)", 8},
        {"openjdk version \"17.0.15\" 2025-04-15\nOpenJDK Runtime Environment (build 17.0.15+6-Debian-1deb12u1)", 17},
        {"openjdk version \"11\" 2018-09-25", 11},
        {"java version \"1.7.0_80\"", 7},
        {"Picked up _JAVA_OPTIONS: -Xmx1g\nopenjdk version \"21.0.2\" 2024-01-16", 21},
        {"bash: java: command not found", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JavaMajorVersion(QString::fromUtf8(c.output)), c.major) << c.output;
}

TEST(JavaVersion, ToolTestRefusesWhatIsNoJava)
{
    EXPECT_FALSE(CheckJavaVersion(QString()));
    EXPECT_FALSE(CheckJavaVersion(quvtest::TestTempDir() + QStringLiteral("/missing/java")));
    // A program that prints a version line of an old Java.
    const QString fake = quvtest::TestTempDir() + QStringLiteral("/oldjava");
    WriteFileBytes(fake, "#!/bin/sh\necho 'java version \"1.6.0_45\"' >&2\n");
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(CheckJavaVersion(fake));
}

TEST(ReplaceInFile, RewritesBytesExactly)
{
    const struct {
        std::string before;
        const char* find;
        const char* replacement;
        std::string after;
    } cases[] = {
        {"package=\"com.a\"", "com.a", "com.b.c", "package=\"com.b.c\""},
        {"aaaa", "aa", "b", "bb"},                             // left to right, not overlapping
        {"x", "x", "xx", "xx"},                                // a replacement holding the text is not rescanned
        {std::string("a\0b\r\nLapp/dev;\0", 15), "Lapp/dev", "Lcom/quv/x", std::string("a\0b\r\nLcom/quv/x;\0", 17)},
        {"\xEF\xBB\xBFname", "name", "", "\xEF\xBB\xBF"},       // an empty replacement deletes
        {"untouched", "absent", "x", "untouched"},
    };
    for (const auto& c : cases) {
        const QString path = quvtest::TestTempDir() + QStringLiteral("/r.txt");
        WriteFileBytes(path, c.before);
        EXPECT_TRUE(ReplaceInFile(path, QByteArray(c.find), QByteArray(c.replacement))) << c.before;
        EXPECT_EQ(ReadFileBytes(path), c.after) << c.before;
    }
}

TEST(ReplaceInFile, SeveralTextsInOnePass)
{
    const struct {
        std::string before;
        std::vector<TextReplacement> replacements;
        std::string after;
    } cases[] = {
        // What one replacement put in is not searched for the other.
        {"package=\"com.a.app\" com.a.perm", {{"com.a.app", "com.a.perm.x"}, {"com.a.perm", "com.a.perm.x"}},
         "package=\"com.a.perm.x\" com.a.perm.x"},
        {"<a><b><a>", {{"<b>", "<a>"}, {"<a>", "<b>"}}, "<b><a><b>"},
        // Two texts that start at the same byte: the earlier in the list wins.
        {"abc", {{"ab", "1"}, {"abc", "2"}}, "1c"},
        {"none here", {{"x", "y"}, {"z", "w"}}, "none here"},
    };
    for (const auto& c : cases) {
        const QString path = quvtest::TestTempDir() + QStringLiteral("/r.txt");
        WriteFileBytes(path, c.before);
        EXPECT_TRUE(ReplaceInFile(path, QList<TextReplacement>(c.replacements.begin(), c.replacements.end()))) << c.before;
        EXPECT_EQ(ReadFileBytes(path), c.after) << c.before;
    }
    EXPECT_FALSE(ReplaceInFile(quvtest::TestTempDir() + QStringLiteral("/r.txt"), {{"", "x"}}));
}

TEST(ReplaceInFile, MissingFileIsNotCreated)
{
    const QString path = quvtest::TestTempDir() + QStringLiteral("/none.xml");
    EXPECT_FALSE(ReplaceInFile(path, "a", "b"));
    EXPECT_FALSE(QFileInfo::exists(path));
    // A folder of that name is no file either.
    QDir().mkpath(path);
    EXPECT_FALSE(ReplaceInFile(path, "a", "b"));
}

TEST(PackerText, EscapesForResourcesAndAttributes)
{
    const struct {
        const char* text;
        const char* android;
    } cases[] = {
        {"Tap's", "Tap\\'s"},
        {"@x", "\\@x"},
        {"?x", "\\?x"},
        {"a@b?", "a@b?"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\dir", "C:\\\\dir"},
        {"two\nlines", "two\\nlines"},
        {"脚本", "脚本"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeAndroidString(QString::fromUtf8(c.text)), QString::fromUtf8(c.android)) << c.text;
    EXPECT_EQ(EscapeXmlAttribute(QStringLiteral("1\"2&<3>'")), QStringLiteral("1&quot;2&amp;&lt;3&gt;&apos;"));
    EXPECT_EQ(SmaliTypeName(QStringLiteral("com.quv.demo")), QStringLiteral("Lcom/quv/demo"));
}

TEST(PackerText, IconMustBeARealPng)
{
    const QString dir = quvtest::TestTempDir();
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir + QStringLiteral("/main.PNG"), "PNG"));
    ASSERT_TRUE(image.save(dir + QStringLiteral("/photo.png"), "JPG"));
    WriteFileBytes(dir + QStringLiteral("/cut.png"), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_TRUE(IsPngIcon(dir + QStringLiteral("/main.PNG")));
    EXPECT_FALSE(IsPngIcon(dir + QStringLiteral("/photo.png")));
    EXPECT_FALSE(IsPngIcon(dir + QStringLiteral("/cut.png")));
    EXPECT_FALSE(IsPngIcon(dir + QStringLiteral("/missing.png")));
}

TEST(PackTemplateDecision, FromTheThreeVersions)
{
    using A = PackTemplateAction;
    const struct {
        const char* env;
        const char* local;
        const char* server;
        A action;
    } cases[] = {
        {"2.1.3", "2.1.3", "2.1.3", A::Current},
        {"2.1.4", "2.1.3", "2.1.3", A::Current},   // the template is ahead
        {"2.1.2", "2.1.3", "2.1.3", A::Rebuild},   // the local package is current, the template is not
        {"", "2.1.3", "2.1.3", A::Rebuild},        // no template yet
        {"2.1", "2.1.3", "2.1.3", A::Rebuild},     // other piece counts: the local package decides
        {"2.1.2", "2.1.2", "2.1.3", A::Ask},       // the server has a newer package
        {"2.1.2", "", "2.1.3", A::Ask},            // no local package
        {"", "2.1.3", "", A::Rebuild},             // no server answer: the local package beats 0.0.3
        {"2.0.0", "", "", A::Current},             // no server answer, a template of the same shape
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecidePackTemplateUpdate(c.env, c.local, c.server), c.action) << c.env << " " << c.local << " " << c.server;
}

namespace {

// A work root with the decoded template, a signing key and a remembered Java.
class RealPacker : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!devicetest::PackToolsInstalled())
            GTEST_SKIP() << "the package tools are not installed";
        g_strAppDir = quvtest::TestAppDir();
        ASSERT_TRUE(InitSettingsFile());
        release_ = devicetest::SeedTemplatePackage();
        if (release_.isEmpty())
            GTEST_SKIP() << "the build made no template package";
        ASSERT_TRUE(devicetest::MakeSigningKey());
        root_ = EnsurePackWorkRoot();
        ASSERT_TRUE(devicetest::SeedPackTemplate(root_));
        QString java;
        ASSERT_TRUE(ResolveJavaPath(java));
        dir_ = quvtest::TestTempDir();
        WriteFileBytes(dir_ + QStringLiteral("/tap.rc"), "7z package bytes");
        QImage icon(48, 48, QImage::Format_RGB32);
        icon.fill(Qt::green);
        ASSERT_TRUE(icon.save(dir_ + QStringLiteral("/main.png"), "PNG"));
    }

    int Prepare(CApkPacker& p, const QString& version = QStringLiteral("2.0"))
    {
        return p.Prepare(QStringLiteral("演示 Tap's"), QStringLiteral("com.quv.demo.x"), dir_ + QStringLiteral("/tap.rc"),
                         dir_ + QStringLiteral("/main.png"), version);
    }

    QString release_, root_, dir_;
};

} // namespace

TEST_F(RealPacker, BuildsAndSignsAnInstallablePackage)
{
    CApkPacker p(root_);
    ASSERT_EQ(Prepare(p, QStringLiteral("2.0\"b")), CApkPacker::kReady);
    // The template's own names are gone from the code; the icon is replaced where it lies.
    const std::string smali = ReadFileBytes(root_ + QStringLiteral("/app/smali/ui/activity/MainActivity.smali"));
    EXPECT_NE(smali.find("Lcom/quv/demo/x/ScriptHost;"), std::string::npos);
    EXPECT_EQ(smali.find("Lapp/dev"), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/app/res/drawable-hdpi")));
    EXPECT_EQ(QImage(root_ + QStringLiteral("/app/res/drawable-hdpi-v4/ic_launcher.png")).size(), QSize(48, 48));

    ASSERT_TRUE(p.BuildPackage()) << p.LastToolOutput().toStdString();
    const QString out = dir_ + QStringLiteral("/Demo");
    ASSERT_TRUE(p.SignPackage(out)) << p.LastToolOutput().toStdString();

    const QString badging = RunProgram(QStringLiteral("aapt"), {"dump", "badging", out + ".apk"});
    EXPECT_TRUE(badging.contains(QStringLiteral("package: name='com.quv.demo.x'"))) << badging.toStdString();
    EXPECT_TRUE(badging.contains(QStringLiteral("versionName='2.0\\\"b'"))) << badging.toStdString();
    EXPECT_TRUE(badging.contains(QStringLiteral("application-label:'演示 Tap's'"))) << badging.toStdString();
    EXPECT_TRUE(badging.contains(QStringLiteral("launchable-activity: name='ui.activity.MainActivity'")));
    EXPECT_TRUE(RunProgram(QStringLiteral("aapt"), {"list", out + ".apk"}).split(u'\n').contains(QStringLiteral("assets/tap_rc")));
    int rc = -1;
    RunProgram(QStringLiteral("apksigner"), {"verify", out + ".apk"}, &rc);
    EXPECT_EQ(rc, 0);

    // A second build starts again from the template: the names of the first are gone. Its package
    // name holds the template's vendor name, which is replaced as well, and stays as given.
    CApkPacker again(root_);
    ASSERT_EQ(again.Prepare(QStringLiteral("@second"), QStringLiteral("com.quv.runtime.demo"), dir_ + QStringLiteral("/tap.rc"),
                            QString(), QStringLiteral("3")),
              CApkPacker::kReady);
    ASSERT_TRUE(again.BuildPackage()) << again.LastToolOutput().toStdString();
    ASSERT_TRUE(again.SignPackage(out));
    const QString second = RunProgram(QStringLiteral("aapt"), {"dump", "badging", out + ".apk"});
    EXPECT_TRUE(second.contains(QStringLiteral("package: name='com.quv.runtime.demo' versionCode='1' versionName='3'")))
        << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("application-label:'@second'")));
    EXPECT_EQ(PackageNameOf(out + ".apk"), QStringLiteral("com.quv.runtime.demo"));
}

TEST_F(RealPacker, FailuresLeaveNoPackage)
{
    const QString out = dir_ + QStringLiteral("/Demo");
    const std::string good = "the last good package";
    const struct {
        const char* name;
        std::function<void()> spoil;
        bool prepares;
        bool builds;
    } cases[] = {
        {"no package tool", [] { qputenv("PATH", QFile::encodeName(quvtest::TestTempDir() + "/empty")); }, false, false},
        {"no key pair", [] { QFile::remove(SigningKeyPaths().key); }, false, false},
        {"no template backup", [this] { QFile::remove(root_ + "/appbak/AndroidManifest.xml"); }, false, false},
        {"broken manifest", [this] { WriteFileBytes(root_ + "/appbak/AndroidManifest.xml", "<manifest package=\"com.quv.script.app\""); }, true, false},
        // A template whose package the rename does not reach builds a package of another name.
        {"package not renamed", [this] {
             const QString manifest = root_ + "/appbak/AndroidManifest.xml";
             ASSERT_TRUE(ReplaceInFile(manifest, "package=\"com.quv.script.app\"", "package=\"com.quv.other.app\""));
         }, true, false},
        {"failed signing", [] { WriteFileBytes(SigningKeyPaths().key, "not a key"); }, true, true},
    };
    const QByteArray path = qgetenv("PATH");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The template and the key pair as they were before the last case spoiled them.
        ASSERT_TRUE(devicetest::SeedPackTemplate(root_));
        ASSERT_TRUE(devicetest::MakeSigningKey());
        WriteFileBytes(out + ".apk", good);
        c.spoil();
        CApkPacker p(root_);
        const int prepared = Prepare(p);
        EXPECT_EQ(prepared == CApkPacker::kReady, c.prepares);
        if (prepared == CApkPacker::kReady) {
            const bool built = p.BuildPackage();
            EXPECT_EQ(built, c.builds);
            EXPECT_EQ(QFileInfo::exists(p.UnsignedPackage()), c.builds);
            if (!built)
                EXPECT_FALSE(p.LastToolOutput().isEmpty());
            else
                EXPECT_FALSE(p.SignPackage(out));
            EXPECT_FALSE(QFileInfo::exists(p.SignedPackage()));
        }
        EXPECT_EQ(ReadFileBytes(out + ".apk"), good);
        qputenv("PATH", path);
    }
}

TEST_F(RealPacker, RebuildSwapsOnlyAWholeTemplate)
{
    const std::string manifest = ReadFileBytes(root_ + QStringLiteral("/appbak/AndroidManifest.xml"));
    ASSERT_FALSE(manifest.empty());
    // A release package that does not decode leaves the template as it was.
    const QString broken = dir_ + QStringLiteral("/broken.apk");
    WriteFileBytes(broken, "not a package");
    QString output;
    EXPECT_EQ(RebuildPackTemplate(root_, broken, {}, &output), RebuildResult::DecodeFailed);
    EXPECT_FALSE(output.isEmpty());
    EXPECT_EQ(ReadFileBytes(root_ + QStringLiteral("/appbak/AndroidManifest.xml")), manifest);
    EXPECT_TRUE(QFileInfo(root_ + QStringLiteral("/app/apktool.yml")).isFile());
    EXPECT_EQ(GetStandalonePackVersion(), QStringLiteral("2.1.0"));
    EXPECT_EQ(RebuildPackTemplate(root_, dir_ + QStringLiteral("/missing.apk"), {}), RebuildResult::MissingFiles);
    // A work root that is the program folder keeps everything but the template.
    const QString appDir = g_strAppDir;
    g_strAppDir = root_;
    WriteFileBytes(root_ + QStringLiteral("/MainSettings.ini"), "settings");
    EXPECT_EQ(RebuildPackTemplate(root_, release_, {}), RebuildResult::Done);
    g_strAppDir = appDir;
    EXPECT_EQ(ReadFileBytes(root_ + QStringLiteral("/MainSettings.ini")), "settings");
    EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/app.new")));
    EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/app.old")));
}
