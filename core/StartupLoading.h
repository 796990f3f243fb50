// Start-up loading: everything the environment prepares before its first window exists.
//
//  LoadStartupData (once, on the interface thread, before any window): program folder, catalogues
//  (through the loader the caller hands in, as soon as the program folder is known), backup
//  folders, MainSettings.ini (created holding only the UTF-16LE mark FF FE when missing), the
//  settings loaders and the installed plug-in package's version.
#pragma once

#include "core/SharedString.h"

#include <QString>
#include <functional>

// Backup roots (no trailing "/"), set by LoadStartupData and only read afterwards.
extern QString g_strBakDir;
extern QString g_strBakAndroidDir;
extern QString g_strAutoBakDir;
extern QString g_strAutoBakAndroidDir;

// Version text of the installed plug-in package ([plugin] verNo), read at start-up.
extern SharedString g_strPluginVersion;

void LoadStartupData(const std::function<void()>& loadCatalogues);

// The backup roots below the program folder, set and made in order; false (after its message) at
// the first that cannot be made, and those after it are not set.
bool InitBackupFolders();
