// Start-up loading: everything the environment prepares before its first window exists.
//
//  LoadStartupData (once, on the interface thread, before any window): program folder, catalogues,
//  backup folders, MainSettings.ini (created holding only the UTF-16LE mark FF FE when missing),
//  the settings loaders and the installed plug-in package's version.
//
//  LoadCatalogues (start-up, and again from the catalogue refresh after a newer api.xml was
//  downloaded): reads api.xml, the plug-in catalogues and control.xml into new models and swaps
//  them into g_apiMng and g_controlMng on the interface thread. A required catalogue that is
//  missing or unreadable is reported and ends the program with exit code 1.
#pragma once

#include "core/SharedString.h"

#include <QString>
#include <atomic>

// Backup roots (no trailing "/"), set by LoadStartupData and only read afterwards.
extern QString g_strBakDir;
extern QString g_strBakAndroidDir;
extern QString g_strAutoBakDir;
extern QString g_strAutoBakAndroidDir;

// Version text of the installed plug-in package ([plugin] verNo), read at start-up.
extern SharedString g_strPluginVersion;

// 1 once the catalogues have been loaded; the catalogue refresh waits for it.
extern std::atomic<int> g_bCataloguesLoaded;

void LoadStartupData();
void LoadCatalogues();

// Exit code of a start that failed on a required catalogue.
constexpr int kCatalogueFailureExitCode = 1;
