// The settings store MainSettings.ini in the program folder, and the settings globals loaded from it.
//  - g_strSettingsFile: "<g_strAppDir>/MainSettings.ini", set by InitSettingsFile() at start-up.
//  - ReadSetting(section, key): the value (trimmed, at most 1,023 characters), empty when the file,
//    section or key is missing. WriteSetting(section, key, value): the writer's result (done when the
//    file was rewritten). A write into the file itself cut short (the file may be torn) is told to
//    the user, naming the file, the reason and the copy that holds the new content whole; other
//    failures leave the file as it was and are the caller's to tell.
//    Both may be called from any thread; each call is one complete read or write of one key.
//  - LoadEditorSettings / LoadStartPageSettings fill the globals below with their load rules;
//    SaveEditorSettings stores and writes the five [Editor] values.
//  - Globals read by worker threads are atomics or SharedString; the others belong to the interface thread.
#pragma once

#include "core/SharedString.h"
#include "platform/WriteResult.h"

#include <QString>
#include <atomic>
#include <cstdint>

extern QString g_strSettingsFile;

// Sets g_strSettingsFile from g_strAppDir and creates the file holding only FF FE when it is missing.
// False when the file could not be created.
bool InitSettingsFile();

WriteResult WriteSetting(const QString& section, const QString& key, const QString& value);
QString ReadSetting(const QString& section, const QString& key);
// The setting without surrounding blanks, or `fallback` when it is missing or blank.
QString ReadSettingOr(const QString& section, const QString& key, const QString& fallback);

void LoadEditorSettings();
void LoadStartPageSettings();
void SaveEditorSettings(const QString& fontFace, int fontSize, bool bold, int tabWidth, bool replaceSign);

// Colours: 24-bit, red in the low byte (stored as "%06X").
using ColorRef = uint32_t;
enum EditColorIndex { kColorKeywords, kColorNumber, kColorString, kColorQdApi, kColorComment, kColorText, kEditColorCount };
enum EditBkColorIndex {
    kBkCode, kBkExpBk, kBkExpLine, kBkLineBk, kBkLine, kBkBreakpoint, kBkCurLine, kBkSelTextBk, kBkSelText,
    kEditBkColorCount
};
// Setting keys and default texts of the colours, in index order.
extern const char* const kEditColorKeys[kEditColorCount];
extern const char* const kEditColorDefaults[kEditColorCount];
extern const char* const kEditBkColorKeys[kEditBkColorCount];
extern const char* const kEditBkColorDefaults[kEditBkColorCount];

extern QString g_strFontFace;
extern int g_nFontSize;
extern bool g_bFontBold;
extern int g_nTabWidth;
extern bool g_bReplaceSign;
extern ColorRef g_EditColor[kEditColorCount];
extern ColorRef g_EditBkColor[kEditBkColorCount];
extern SharedString g_strJavaPath;
extern SharedString g_strCygwinPath;
extern SharedString g_strRedfingerDevicesIp;
extern std::atomic<bool> g_bDeleteLine;
extern std::atomic<bool> g_bAutoSet;
extern std::atomic<bool> g_bStartPageShow;
extern std::atomic<bool> g_bStartPageClose;
extern std::atomic<bool> g_bAutoBackupRun;
extern std::atomic<int> g_nAutoBackupMinutes;

// Load rules, exposed for the settings pages that re-read single keys.
// The decimal rule reads a leading number as the C library does (C-locale blanks, a sign, the nearest
// limit beyond the int range; 0 when no digit leads); the colour rule takes the leading hexadecimal
// digits (0 when none).
int ParseDecimalPrefix(const QString& text);
ColorRef ParseHexPrefix(const QString& text);
