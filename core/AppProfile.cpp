#include "core/AppProfile.h"
#include "core/AppGlobals.h"
#include "core/Settings.h"
#include "platform/RegularFile.h"

#include <QSettings>
#include <QStandardPaths>

const QString g_strAppVersion = QStringLiteral("2.1.1");

std::unique_ptr<QSettings> OpenAppProfile()
{
    // The user's own store only, as the registry key of the current user holds it (no fallback to
    // shared files of the organisation or the system).
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                         + QStringLiteral("/QuvDeveloper/QUV.conf");
    // The toolkit opens the store by its path and would wait there on a named pipe that another
    // program put in its place, holding the interface thread. Such an entry (or a folder, a device)
    // is neither read nor replaced: the session goes on with a store of its own that is written
    // nowhere, as where no store can be kept.
    if (!NonRegularFileText(file).isEmpty())
        return std::make_unique<QSettings>(QString(), QSettings::IniFormat);
    return std::make_unique<QSettings>(file, QSettings::NativeFormat);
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
