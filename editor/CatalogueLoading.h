// Catalogue loading (start-up, and again from the catalogue refresh after a newer api.xml was
// downloaded): reads api.xml, the plug-in catalogues and control.xml of the program folder into new
// models and swaps them into g_apiMng and g_controlMng on the interface thread. A required
// catalogue that is missing or unreadable is reported and ends the program with exit code 1.
#pragma once

#include <atomic>

// 1 once the catalogues have been loaded; the catalogue refresh waits for it.
extern std::atomic<int> g_bCataloguesLoaded;

void LoadCatalogues();

// Exit code of a start that failed on a required catalogue.
constexpr int kCatalogueFailureExitCode = 1;
