#include "core/AppProfile.h"
#include "core/AppGlobals.h"
#include "core/Settings.h"


#include <QSettings>

const QString g_strAppVersion = QStringLiteral("2.1.1");

std::unique_ptr<QSettings> OpenAppProfile()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QuvDeveloper"),
                                       QStringLiteral("QUV"));
}

namespace {
QString WebAddress(const char* key, const char* fallback)
{
    return ReadSettingOr(QStringLiteral("Web"), QString::fromLatin1(key), QString::fromLatin1(fallback));
}
} // namespace

QString MakerSiteUrl() { return WebAddress("Site", "https://www.quv.example/"); }
QString MakerForumUrl() { return WebAddress("Forum", "https://bbs.quv.example/"); }
QString MakerVideoTutorialUrl() { return WebAddress("VideoTutorial", "https://www.quv.example/video/"); }
QString MakerScriptCentreUrl() { return WebAddress("ScriptCentre", "https://www.quv.example/scripts/"); }
