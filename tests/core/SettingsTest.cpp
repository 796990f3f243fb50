#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "core/Settings.h"
#include "platform/AtomicFile.h"
#include "platform/ProfileFile.h"

#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

using quvtest::ReadFileBytes;
using quvtest::Utf16LeWithBom;
using quvtest::WriteFileBytes;

namespace {

// Puts every loaded global back to the value it holds at program start.
void ResetGlobals()
{
    g_strFontFace = QStringLiteral("新宋体");
    g_nFontSize = 11;
    g_bFontBold = false;
    g_nTabWidth = 4;
    g_bReplaceSign = true;
    for (auto& c : g_EditColor)
        c = 0x123456;
    for (auto& c : g_EditBkColor)
        c = 0x123456;
    g_strJavaPath = QStringLiteral("stale");
    g_strCygwinPath = QStringLiteral("stale");
    g_strRedfingerDevicesIp = QStringLiteral("stale");
    g_bDeleteLine = true;
    g_bAutoSet = true;
    g_bStartPageShow = true;
    g_bStartPageClose = true;
    g_bAutoBackupRun = true;
    g_nAutoBackupMinutes = 60;
}

class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitAppDir();
        QFile::remove(quvtest::TestAppDir() + QStringLiteral("/MainSettings.ini"));
        ASSERT_TRUE(InitSettingsFile());
    }
    void LoadFrom(const QString& text)
    {
        WriteFileBytes(g_strSettingsFile, Utf16LeWithBom(text));
        ResetGlobals();
        LoadEditorSettings();
        LoadStartPageSettings();
    }
};

} // namespace

TEST_F(Settings, FirstStartCreatesTheBomOnlyFileAndKeepsInitialValues)
{
    EXPECT_EQ(g_strSettingsFile, quvtest::TestAppDir() + QStringLiteral("/MainSettings.ini"));
    EXPECT_EQ(ReadFileBytes(g_strSettingsFile), std::string("\xFF\xFE", 2));
    // The defaults before any load are those the loaders produce from an empty file.
    EXPECT_EQ(g_EditColor[kColorKeywords], 0xFF0000u);
    EXPECT_EQ(g_EditBkColor[kBkSelText], 0x6F3D11u);
    LoadFrom(QString());
    EXPECT_EQ(g_strFontFace, QStringLiteral("新宋体"));
    EXPECT_EQ(g_nFontSize, 11);
    EXPECT_FALSE(g_bFontBold);
    EXPECT_EQ(g_nTabWidth, 4);
    EXPECT_TRUE(g_bReplaceSign);
    const ColorRef colours[] = {0xFF0000, 0x8B8600, 0x1515A3, 0x8000FF, 0x008000, 0x000000};
    for (int i = 0; i < kEditColorCount; ++i)
        EXPECT_EQ(g_EditColor[i], colours[i]) << i;
    const ColorRef bk[] = {0xFFFFFF, 0xF5F5F5, 0xA5A5A5, 0xF0F0F0, 0x8B8600, 0xB0FFFF, 0xB0FFFF, 0xC8C8C8, 0x6F3D11};
    for (int i = 0; i < kEditBkColorCount; ++i)
        EXPECT_EQ(g_EditBkColor[i], bk[i]) << i;
    EXPECT_EQ(g_strJavaPath.get(), QString());
    EXPECT_FALSE(g_bDeleteLine);
    EXPECT_FALSE(g_bAutoSet);
    EXPECT_TRUE(g_bStartPageShow);
    EXPECT_TRUE(g_bStartPageClose);
    EXPECT_TRUE(g_bAutoBackupRun);
    EXPECT_EQ(g_nAutoBackupMinutes, 60);

    // An existing file is never rewritten by the start-up step.
    const std::string filled = Utf16LeWithBom(QStringLiteral("[News]\r\nID=7\r\n"));
    WriteFileBytes(g_strSettingsFile, filled);
    ASSERT_TRUE(InitSettingsFile());
    EXPECT_EQ(ReadFileBytes(g_strSettingsFile), filled);
}

TEST_F(Settings, LoadRules)
{
    struct Case {
        const char* file;
        std::function<bool()> check;
    };
    const Case cases[] = {
        // Numbers are held to the range their dialog allows: font sizes 6 to 24, tab widths 0 to 8
        // (a negative one is 4), backup intervals from 1 minute.
        {"[Editor]\r\nFontSize=abc", [] { return g_nFontSize == 6; }},
        {"[Editor]\r\nFontSize=99999999999", [] { return g_nFontSize == 24; }},
        {"[Editor]\r\nTabWidth=99999999999", [] { return g_nTabWidth == 8; }},
        {"[Editor]\r\nTabWidth=1073741824", [] { return g_nTabWidth == 8; }},
        {"[Editor]\r\nTabWidth=9", [] { return g_nTabWidth == 8; }},
        {"[Editor]\r\nTabWidth=-3", [] { return g_nTabWidth == 4; }},
        {"[Editor]\r\nTabWidth=0", [] { return g_nTabWidth == 0; }},
        {"[BakManager]\r\nTime=0", [] { return g_nAutoBackupMinutes == 1; }},
        {"[BakManager]\r\nTime=-2147483648", [] { return g_nAutoBackupMinutes == 1; }},
        {"[Editor]\r\nFontSize=", [] { return g_nFontSize == 11; }},
        {"[Editor]\r\nFontSize=14px", [] { return g_nFontSize == 14; }},
        {"[Editor]\r\nFontSize=\u300014", [] { return g_nFontSize == 6; }}, // only the C locale's blanks lead
        {"[Editor]\r\nFontSize=-3", [] { return g_nFontSize == 6; }},
        {"[Editor]\r\nFontFace=", [] { return g_strFontFace == QStringLiteral("新宋体"); }},
        {"[Editor]\r\nFontFace=Noto Sans Mono CJK SC", [] { return g_strFontFace == QStringLiteral("Noto Sans Mono CJK SC"); }},
        {"[Editor]\r\nFontBold=true", [] { return !g_bFontBold; }},
        {"[Editor]\r\nFontBold=1", [] { return g_bFontBold; }},
        {"[Editor]\r\nReplaceSign=", [] { return g_bReplaceSign; }},
        {"[Editor]\r\nReplaceSign=0", [] { return !g_bReplaceSign; }},
        {"[editor]\r\ntabwidth=8", [] { return g_nTabWidth == 8; }},
        {"[StartPage]\r\nShow=FALSE\r\nClose=false", [] { return !g_bStartPageShow && !g_bStartPageClose; }},
        {"[StartPage]\r\nShow=0\r\nClose=no", [] { return g_bStartPageShow && g_bStartPageClose; }},
        {"[BakManager]\r\nRun=False\r\nTime=15", [] { return !g_bAutoBackupRun && g_nAutoBackupMinutes == 15; }},
        {"[BakManager]\r\nRun=true\r\nTime=", [] { return g_bAutoBackupRun && g_nAutoBackupMinutes == 60; }},
        {"[OtherSetting]\r\nautoSet=1", [] { return !g_bDeleteLine && g_bAutoSet; }},
        {"[OtherSetting]\r\ndeleteLine=true\r\nautoSet=", [] { return !g_bDeleteLine && !g_bAutoSet; }},
        {"[EditColor]\r\nkeywords=", [] { return g_EditColor[kColorKeywords] == 0xFF0000; }},
        {"[EditColor]\r\nkeywords=zz12", [] { return g_EditColor[kColorKeywords] == 0; }},
        {"[EditColor]\r\ntext=12ab34xyz", [] { return g_EditColor[kColorText] == 0x12AB34; }},
        // Unlike the decimal rule, the colour rule takes no sign and the whole unsigned range.
        {"[EditColor]\r\ntext=+FF", [] { return g_EditColor[kColorText] == 0; }},
        {"[EditColor]\r\ntext=-1", [] { return g_EditColor[kColorText] == 0; }},
        {"[EditColor]\r\ntext=0xff", [] { return g_EditColor[kColorText] == 0xFF; }},
        {"[EditColor]\r\ntext=FFFFFFFF", [] { return g_EditColor[kColorText] == 0xFFFFFFFFu; }},
        {"[EditColor]\r\ntext=1FFFFFFFF", [] { return g_EditColor[kColorText] == 0xFFFFFFFFu; }},
        {"[EditBkColor]\r\nbp=b0ffff", [] { return g_EditBkColor[kBkBreakpoint] == 0xB0FFFF; }},
        {"[APKSDK]\r\njava=/usr/bin/java\r\n[Redfinger]\r\ncygwin=\r\ndevicesIp=10.0.0.2",
         [] {
             return g_strJavaPath.get() == QStringLiteral("/usr/bin/java") && g_strCygwinPath.get().isEmpty() &&
                    g_strRedfingerDevicesIp.get() == QStringLiteral("10.0.0.2");
         }},
    };
    for (const auto& c : cases) {
        LoadFrom(QString::fromUtf8(c.file));
        EXPECT_TRUE(c.check()) << c.file;
    }
}

TEST_F(Settings, ValuesRoundTripAndLongValuesAreCut)
{
    EXPECT_TRUE(WriteSetting(QStringLiteral("配置"), QStringLiteral("项目新建位置"), QStringLiteral("/home/用户/项目")).ok());
    EXPECT_EQ(ReadSetting(QStringLiteral("配置"), QStringLiteral("项目新建位置")), QStringLiteral("/home/用户/项目"));
    const QString longValue = QString(2000, QChar(u'7'));
    EXPECT_TRUE(WriteSetting(QStringLiteral("News"), QStringLiteral("ID"), longValue).ok());
    EXPECT_EQ(ReadSetting(QStringLiteral("News"), QStringLiteral("ID")), longValue.left(1023));
    EXPECT_EQ(ReadSetting(QStringLiteral("News"), QStringLiteral("missing")), QString());
}

TEST_F(Settings, MissingFileReadsEmptyAndFailedWriteReportsFalse)
{
    g_strSettingsFile = quvtest::TestTempDir() + QStringLiteral("/gone/MainSettings.ini");
    EXPECT_EQ(ReadSetting(QStringLiteral("Editor"), QStringLiteral("FontSize")), QString());
    EXPECT_FALSE(WriteSetting(QStringLiteral("Editor"), QStringLiteral("FontSize"), QStringLiteral("9")).ok());
    ResetGlobals();
    LoadEditorSettings();
    EXPECT_EQ(g_nFontSize, 11);
    EXPECT_EQ(g_EditColor[kColorString], 0x1515A3u);
}

// A settings file of two names is written into itself. A write cut short once the file began to
// change (the file may be torn) is told, naming the file, the reason and the copy that holds the
// new settings whole; a write that left the file as it was is the caller's to tell.
TEST_F(Settings, AWriteCutShortInTheFileIsToldWithTheCopy)
{
    ASSERT_TRUE(WriteSetting(QStringLiteral("Editor"), QStringLiteral("FontSize"), QStringLiteral("11")).ok());
    const QString second = quvtest::TestAppDir() + QStringLiteral("/second.ini");
    ASSERT_EQ(::link(QFile::encodeName(g_strSettingsFile).constData(), QFile::encodeName(second).constData()), 0);
    quvtest::MessageBoxRecorder::Instance().Clear();
    WriteResult result;
    {
        const quvtest::CutShortWritesIntoFiles cut;
        result = WriteSetting(QStringLiteral("Editor"), QStringLiteral("FontSize"), QString(40000, QChar(u'9')));
    }
    const QStringList copies = quvtest::WriterFilesIn(quvtest::TestAppDir());
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(result, EFBIG);
    EXPECT_EQ(result.KeptCopy(), copies[0]);
    EXPECT_EQ(quvtest::MessageBoxRecorder::Instance().Texts(),
              QStringList{QStringLiteral("保存设置失败: %1\n%2\n新的内容完整地保存在 %3").arg(g_strSettingsFile, SystemErrorText(EFBIG), copies[0])});
    EXPECT_EQ(ReadProfileString(copies[0], QStringLiteral("Editor"), QStringLiteral("FontSize"), QString(), 50000), QString(40000, QChar(u'9')));

    quvtest::MessageBoxRecorder::Instance().Clear();
    g_strSettingsFile = quvtest::TestTempDir() + QStringLiteral("/gone/MainSettings.ini");
    EXPECT_EQ(WriteSetting(QStringLiteral("Editor"), QStringLiteral("FontSize"), QStringLiteral("9")), ENOENT);
    EXPECT_TRUE(quvtest::MessageBoxRecorder::Instance().Texts().isEmpty());
}

TEST_F(Settings, SaveEditorSettingsWritesFiveKeysInOrder)
{
    SaveEditorSettings(QStringLiteral("文泉驿等宽微米黑"), 12, true, 2, false);
    EXPECT_EQ(g_nFontSize, 12);
    EXPECT_TRUE(g_bFontBold);
    EXPECT_EQ(ReadFileBytes(g_strSettingsFile),
              Utf16LeWithBom(QStringLiteral("[Editor]\r\nFontFace=文泉驿等宽微米黑\r\nFontSize=12\r\nFontBold=1\r\n"
                                       "TabWidth=2\r\nReplaceSign=0\r\n")));
    ResetGlobals();
    LoadEditorSettings();
    EXPECT_EQ(g_strFontFace, QStringLiteral("文泉驿等宽微米黑"));
    EXPECT_EQ(g_nTabWidth, 2);
    EXPECT_FALSE(g_bReplaceSign);
}
