// The per-user profile of the program under the company key "QuvDeveloper": window layout, visual
// style ("ApplicationLook") and recent files. On Linux it is a QSettings store in the user's
// configuration folder.
#pragma once

#include <QString>
#include <memory>

class QSettings;

std::unique_ptr<QSettings> OpenAppProfile();

// The program's own version, shown in the title and compared by the version manager.
extern const QString g_strAppVersion;

// Addresses of the maker's pages (the web site, forum, video tutorials and script centre). Each is
// read from section "Web" of the settings file when set there, else the built-in default.
QString MakerSiteUrl();
QString MakerForumUrl();
QString MakerVideoTutorialUrl();
QString MakerScriptCentreUrl();
