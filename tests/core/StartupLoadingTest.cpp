#include "core/StartupLoading.h"

#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "editor/ApiMng.h"
#include "editor/CatalogueLoading.h"
#include "editor/ControlCatalogue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

namespace {

using quvtest::MessageBoxRecorder;

const char* const kApi = R"(<?xml version="1.0" encoding="utf-8"?>
<api><Platform name="android"><dll name="系统"><namespace name="基础">
<function name="tap"><pram>(x, y)</pram><example>函数原型:|tap(x, y)</example></function>
</namespace></dll></Platform></api>
)";
const char* const kControls = R"(<controls><control name="按钮"><attr name="标题" default="按钮"/></control></controls>)";

QString PluginCatalogue(const char* ns, const char* fn)
{
    return QStringLiteral("<api><Platform name=\"android\"><dll name=\"插件\"><namespace name=\"%1\">"
                          "<function name=\"%2\"><pram>(字符串)</pram><example>%2</example></function>"
                          "</namespace></dll></Platform></api>")
        .arg(QLatin1String(ns), QLatin1String(fn));
}

void WriteText(const QString& path, const QString& text) { quvtest::WriteFileBytes(path, text.toStdString()); }

// A program folder with the two required catalogues.
void MakeProgramFolder(const QString& dir)
{
    WriteText(dir + QStringLiteral("/api.xml"), QString::fromUtf8(kApi));
    WriteText(dir + QStringLiteral("/control.xml"), QString::fromUtf8(kControls));
}

std::string Utf16LeFile(const QString& text)
{
    std::string bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.push_back(static_cast<char>(c.unicode() & 0xFF));
        bytes.push_back(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

QStringList MessageTexts()
{
    QStringList texts;
    for (const auto& call : MessageBoxRecorder::Instance().Calls())
        texts.append(call.text);
    return texts;
}

class StartupLoadingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBoxRecorder::Instance().Clear();
        app = quvtest::TestAppDir();
    }
    QString app;
};

TEST_F(StartupLoadingTest, FirstStartCreatesFoldersAndSettingsFileAndLoadsEverything)
{
    quvtest::SeedTestAppDir();
    LoadStartupData(LoadCatalogues);

    EXPECT_EQ(g_strAppDir, app);
    for (const char* sub : {"bak", "bak/android", "autobak", "autobak/android"})
        EXPECT_TRUE(QFileInfo(app + QLatin1Char('/') + QLatin1String(sub)).isDir()) << sub;
    EXPECT_EQ(g_strBakAndroidDir, app + QStringLiteral("/bak/android"));
    EXPECT_EQ(g_strAutoBakAndroidDir, app + QStringLiteral("/autobak/android"));
    EXPECT_EQ(quvtest::ReadFileBytes(app + QStringLiteral("/MainSettings.ini")), std::string("\xFF\xFE", 2));

    EXPECT_FALSE(g_apiMng.FindApiExample(QStringLiteral("traceprint")).isEmpty());
    EXPECT_FALSE(g_apiMng.FindApiExample(QStringLiteral("splitstr")).isEmpty()) << "the sample plug-in is loaded";
    EXPECT_FALSE(g_controlMng.controls.empty());
    EXPECT_EQ(g_bCataloguesLoaded.load(), 1);

    EXPECT_EQ(g_nTabWidth, 4);
    EXPECT_EQ(g_strFontFace, QStringLiteral("新宋体"));
    EXPECT_TRUE(g_strPluginVersion.get().isEmpty());
    EXPECT_TRUE(MessageTexts().isEmpty());
}

TEST_F(StartupLoadingTest, ExistingSettingsFileIsReadAndNeverRewritten)
{
    MakeProgramFolder(app);
    const std::string settings =
        Utf16LeFile(QStringLiteral("[Editor]\r\nTabWidth=8\r\nFontFace=宋体\r\n[plugin]\r\nverNo=3.1.2\r\n"));
    quvtest::WriteFileBytes(app + QStringLiteral("/MainSettings.ini"), settings);

    LoadStartupData(LoadCatalogues);

    EXPECT_EQ(quvtest::ReadFileBytes(app + QStringLiteral("/MainSettings.ini")), settings);
    EXPECT_EQ(g_nTabWidth, 8);
    EXPECT_EQ(g_strFontFace, QStringLiteral("宋体"));
    EXPECT_EQ(g_strPluginVersion.get(), QStringLiteral("3.1.2"));
}

TEST_F(StartupLoadingTest, BackupFolderThatCannotBeCreatedStopsTheRestOfTheLoading)
{
    const struct {
        const char* blocked; // a plain file where the folder belongs
        const char16_t* message;
    } cases[] = {
        {"bak", u"创建备份文件夹失败"},
        {"bak/android", u"创建android备份文件夹失败"},
        {"autobak", u"创建备份文件夹失败"},
        {"autobak/android", u"创建android备份文件夹失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocked);
        QDir(app).removeRecursively();
        MakeProgramFolder(app);
        quvtest::WriteFileBytes(app + QLatin1Char('/') + QLatin1String(c.blocked), "x");
        MessageBoxRecorder::Instance().Clear();

        LoadStartupData(LoadCatalogues);

        EXPECT_EQ(MessageTexts(), QStringList{QString::fromUtf16(c.message)});
        EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("/MainSettings.ini")));
        EXPECT_FALSE(g_apiMng.FindApiExample(QStringLiteral("tap")).isEmpty()) << "catalogues come first";
    }
}

TEST_F(StartupLoadingTest, PluginNeedsItsScriptBesideItEvenUnderAFolderNamedXml)
{
    // The suffix alone is replaced: a ".xml" inside a folder name must not change the script path.
    g_strAppDir = quvtest::TestTempDir() + QStringLiteral("/tools.xml/QUV");
    MakeProgramFolder(g_strAppDir);
    const QString plugins = g_strAppDir + QStringLiteral("/plugin/");
    WriteText(plugins + QStringLiteral("paired.xml"), PluginCatalogue("paired", "pairedFunc"));
    WriteText(plugins + QStringLiteral("paired.lua"), QStringLiteral("-- script"));
    WriteText(plugins + QStringLiteral("lonely.xml"), PluginCatalogue("lonely", "lonelyFunc"));
    WriteText(plugins + QStringLiteral("broken.xml"), QStringLiteral("<api><Platform>"));
    WriteText(plugins + QStringLiteral("broken.lua"), QString());
    // A folder that bears the script's name is no script.
    WriteText(plugins + QStringLiteral("folder.xml"), PluginCatalogue("folder", "folderFunc"));
    QDir().mkpath(plugins + QStringLiteral("folder.lua"));

    LoadCatalogues();

    EXPECT_EQ(g_apiMng.FindApiExample(QStringLiteral("pairedFunc")), QStringLiteral("pairedFunc"));
    EXPECT_TRUE(g_apiMng.FindApiExample(QStringLiteral("lonelyFunc")).isEmpty());
    EXPECT_TRUE(g_apiMng.FindApiExample(QStringLiteral("folderFunc")).isEmpty());
    EXPECT_TRUE(MessageTexts().isEmpty()) << "a broken plug-in catalogue is ignored";
}

TEST_F(StartupLoadingTest, ReloadFromAWorkerThreadSwapsTheModelOnTheInterfaceThread)
{
    g_strAppDir = app;
    MakeProgramFolder(app);
    LoadCatalogues();
    ASSERT_TRUE(g_apiMng.FindApiExample(QStringLiteral("swipe")).isEmpty());

    WriteText(app + QStringLiteral("/api.xml"), QString::fromUtf8(kApi).replace(QStringLiteral("tap"), QStringLiteral("swipe")));
    std::atomic<bool> done{false};
    std::thread refresh([&] {
        LoadCatalogues();
        done = true;
    });
    // The swap waits for the interface thread: until it runs, readers still see the old model.
    const QDeadlineTimer deadline(30000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    refresh.join();
    EXPECT_FALSE(g_apiMng.FindApiExample(QStringLiteral("swipe")).isEmpty());
    EXPECT_TRUE(g_apiMng.FindApiExample(QStringLiteral("tap")).isEmpty());
}

// A required catalogue that fails shows its messages and ends the program with a non-zero code.
// The death test runs in a child process; its message boxes are answered there and written to
// stderr so that the parent can check them.
class StartupLoadingDeathTest : public StartupLoadingTest {
protected:
    static void RunStartup()
    {
        SetMessageBoxHook([](const QString& text, const QString&, unsigned) {
            std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
            return IDOK;
        });
        LoadStartupData(LoadCatalogues);
    }
};

TEST_F(StartupLoadingDeathTest, MissingOrBrokenCatalogueEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* api;      // nullptr: no api.xml
        const char* controls; // nullptr: no control.xml
        const char* messages;
    } cases[] = {
        {nullptr, kControls, "message: 无法定位api.xml文件,可能文件被破坏,请重新安装,或者联系官方"},
        {"<api><Platform>", kControls, "message: 未能定位到APIXML文件!\nmessage: 初始化API管理对象失败!"},
        {kApi, nullptr, "message: 未能定位到APIXML文件!\nmessage: 初始化控件XML对象失败!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messages);
        QDir(app).removeRecursively();
        QDir().mkpath(app);
        if (c.api)
            quvtest::WriteFileBytes(app + QStringLiteral("/api.xml"), c.api);
        if (c.controls)
            quvtest::WriteFileBytes(app + QStringLiteral("/control.xml"), c.controls);
        EXPECT_EXIT(RunStartup(), ::testing::ExitedWithCode(kCatalogueFailureExitCode), c.messages);
    }
}

} // namespace
