#include "core/Settings.h"

#include "core/AppGlobals.h"
#include "core/MessageBox.h"
#include "platform/LeadingInteger.h"
#include "platform/ProfileFile.h"
#include "platform/RegularFile.h"

#include <algorithm>

QString g_strSettingsFile;

const char* const kEditColorKeys[kEditColorCount] = {"keywords", "number", "string", "qdapi", "comment", "text"};
const char* const kEditColorDefaults[kEditColorCount] = {"FF0000", "8B8600", "1515A3", "8000FF", "008000", "000000"};
const char* const kEditBkColorKeys[kEditBkColorCount] = {"code",   "expbk", "expline", "linebk",   "line",
                                                         "bp",     "curline", "seltextbk", "seltext"};
const char* const kEditBkColorDefaults[kEditBkColorCount] = {"FFFFFF", "F5F5F5", "A5A5A5", "F0F0F0", "8B8600",
                                                             "b0ffff", "b0ffff", "c8c8c8", "6f3d11"};

QString g_strFontFace = QStringLiteral("新宋体");
int g_nFontSize = 11;
bool g_bFontBold = false;
int g_nTabWidth = 4;
bool g_bReplaceSign = true;
// Before loading, the colours hold the values of their default texts.
ColorRef g_EditColor[kEditColorCount] = {0xFF0000, 0x8B8600, 0x1515A3, 0x8000FF, 0x008000, 0x000000};
ColorRef g_EditBkColor[kEditBkColorCount] = {0xFFFFFF, 0xF5F5F5, 0xA5A5A5, 0xF0F0F0, 0x8B8600,
                                             0xB0FFFF, 0xB0FFFF, 0xC8C8C8, 0x6F3D11};
SharedString g_strJavaPath;
SharedString g_strCygwinPath;
SharedString g_strRedfingerDevicesIp;
std::atomic<bool> g_bDeleteLine{false};
std::atomic<bool> g_bAutoSet{false};
std::atomic<bool> g_bStartPageShow{true};
std::atomic<bool> g_bStartPageClose{true};
std::atomic<bool> g_bAutoBackupRun{true};
std::atomic<int> g_nAutoBackupMinutes{60};

bool InitSettingsFile()
{
    g_strSettingsFile = g_strAppDir + QStringLiteral("/MainSettings.ini");
    return CreateEmptyProfile(g_strSettingsFile);
}

WriteResult WriteSetting(const QString& section, const QString& key, const QString& value)
{
    const QString file = g_strSettingsFile;
    WriteResult result = WriteProfileString(file, section, key, value);
    if (!result.KeptCopy().isEmpty())
        QuvMessageBox(QStringLiteral("保存设置失败: %1\n%2").arg(file, WriteFailureReason(file, result)), MB_OK | MB_ICONWARNING);
    return result;
}

QString ReadSetting(const QString& section, const QString& key)
{
    return ReadProfileString(g_strSettingsFile, section, key, QString(), 1024);
}

QString ReadSettingOr(const QString& section, const QString& key, const QString& fallback)
{
    const QString v = ReadSetting(section, key).trimmed();
    return v.isEmpty() ? fallback : v;
}

int ParseDecimalPrefix(const QString& text)
{
    return ReadLeadingInteger(text, 10, LeadingBlanks::CLocale);
}

// The colour rule is not the C library's reading: no sign (a text that does not begin with a
// hexadecimal digit is black) and the whole unsigned 32-bit range; only spaces and tabs lead.
ColorRef ParseHexPrefix(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X'))
        i += 2;
    uint64_t v = 0;
    for (int d; i < text.size() && (d = DigitValue(text[i], 16)) >= 0; ++i)
        v = std::min<uint64_t>((v << 4) | static_cast<uint64_t>(d), 0xFFFFFFFFu);
    return static_cast<ColorRef>(v);
}

namespace {

QString Read(const char* section, const char* key)
{
    return ReadSetting(QString::fromUtf8(section), QString::fromUtf8(key));
}

void TextRule(QString& global, const QString& text)
{
    if (!text.isEmpty())
        global = text;
}

void DecimalRule(int& global, const QString& text)
{
    if (!text.isEmpty())
        global = ParseDecimalPrefix(text);
}

// The ranges the settings dialogs allow; a value from a hand-edited file is held to them, so an
// indentation of depth × tab width or a font of that size stays sensible.
int ClampFontSize(int size) { return std::clamp(size, 6, 24); }
int ClampTabWidth(int width) { return width < 0 ? 4 : std::min(width, 8); }

void OneRule(bool& global, const QString& text)
{
    if (!text.isEmpty())
        global = text == QStringLiteral("1");
}

void FalseRule(std::atomic<bool>& global, const QString& text)
{
    if (text.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
        global = false;
}

ColorRef ColourRule(const QString& text, const char* def)
{
    return ParseHexPrefix(text.isEmpty() ? QString::fromLatin1(def) : text);
}

} // namespace

void LoadEditorSettings()
{
    TextRule(g_strFontFace, Read("Editor", "FontFace"));
    DecimalRule(g_nFontSize, Read("Editor", "FontSize"));
    OneRule(g_bFontBold, Read("Editor", "FontBold"));
    DecimalRule(g_nTabWidth, Read("Editor", "TabWidth"));
    g_nFontSize = ClampFontSize(g_nFontSize);
    g_nTabWidth = ClampTabWidth(g_nTabWidth);
    OneRule(g_bReplaceSign, Read("Editor", "ReplaceSign"));
    for (int i = 0; i < kEditColorCount; ++i)
        g_EditColor[i] = ColourRule(Read("EditColor", kEditColorKeys[i]), kEditColorDefaults[i]);
    for (int i = 0; i < kEditBkColorCount; ++i)
        g_EditBkColor[i] = ColourRule(Read("EditBkColor", kEditBkColorKeys[i]), kEditBkColorDefaults[i]);
    g_strJavaPath = Read("APKSDK", "java");
    g_strCygwinPath = Read("Redfinger", "cygwin");
    g_strRedfingerDevicesIp = Read("Redfinger", "devicesIp");
    g_bDeleteLine = Read("OtherSetting", "deleteLine") == QStringLiteral("1");
    g_bAutoSet = Read("OtherSetting", "autoSet") == QStringLiteral("1");
}

void LoadStartPageSettings()
{
    FalseRule(g_bStartPageShow, Read("StartPage", "Show"));
    FalseRule(g_bStartPageClose, Read("StartPage", "Close"));
    FalseRule(g_bAutoBackupRun, Read("BakManager", "Run"));
    int minutes = g_nAutoBackupMinutes;
    DecimalRule(minutes, Read("BakManager", "Time"));
    g_nAutoBackupMinutes = std::max(minutes, 1);
}

void SaveEditorSettings(const QString& fontFace, int fontSize, bool bold, int tabWidth, bool replaceSign)
{
    fontSize = ClampFontSize(fontSize);
    tabWidth = ClampTabWidth(tabWidth);
    g_strFontFace = fontFace;
    g_nFontSize = fontSize;
    g_bFontBold = bold;
    g_nTabWidth = tabWidth;
    g_bReplaceSign = replaceSign;
    WriteSetting(QStringLiteral("Editor"), QStringLiteral("FontFace"), fontFace);
    WriteSetting(QStringLiteral("Editor"), QStringLiteral("FontSize"), QString::number(fontSize));
    WriteSetting(QStringLiteral("Editor"), QStringLiteral("FontBold"), bold ? QStringLiteral("1") : QStringLiteral("0"));
    WriteSetting(QStringLiteral("Editor"), QStringLiteral("TabWidth"), QString::number(tabWidth));
    WriteSetting(QStringLiteral("Editor"), QStringLiteral("ReplaceSign"),
                 replaceSign ? QStringLiteral("1") : QStringLiteral("0"));
}
