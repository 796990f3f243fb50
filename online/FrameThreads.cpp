#include "online/FrameThreads.h"

#include "core/AppGlobals.h"
#include "core/FolderHelper.h"
#include "core/Md5Checksum.h"
#include "core/Settings.h"
#include "core/UiThread.h"
#include "online/DownFile.h"
#include "online/NewsFeed.h"
#include "online/OpenWebPage.h"
#include "online/VerMng.h"
#include "platform/Workers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QXmlStreamReader>
#include <cstdio>
#include <mutex>

namespace {

constexpr int kPageTimeoutMs = 10000;
constexpr int kDeviceRescanMs = 3000;

std::mutex g_scheduleMutex;
NewsSchedule g_schedule;

int Ms(std::chrono::milliseconds d) { return static_cast<int>(d.count()); }

int StoredNewsId() { return ParseDecimalPrefix(ReadSetting(QStringLiteral("News"), QStringLiteral("ID"))); }

} // namespace

bool WaitUnlessExiting(int ms)
{
    const std::stop_token stop = CurrentStopToken();
    QElapsedTimer t;
    t.start();
    while (!g_bAppExiting.load() && !stop.stop_requested()) {
        const qint64 left = ms - t.elapsed();
        if (left <= 0)
            return true;
        if (!SleepUnlessStopped(static_cast<int>(std::min<qint64>(left, 50)), stop))
            return false;
    }
    return false;
}

std::optional<QString> DevicePollTitle(int platform, bool pingOk, int connectKind, const QString& device)
{
    if (platform != 1 || !pingOk)
        return QString(); // the not-connected title
    if (connectKind == 0 || connectKind == 1)
        return device;
    return std::nullopt;
}

void DevicePollThreadProc(const FrameThreadServices& s)
{
    try {
        while (!g_bAppExiting.load()) {
            if (!WaitUnlessExiting(100))
                return;
            if (s.appAlive && !s.appAlive()) {
                g_bAppExiting = true;
                return;
            }
            const int platform = s.platform ? s.platform() : 1;
            const bool ok = platform == 1 && s.pingDeviceApp && s.pingDeviceApp();
            if (g_bAppExiting.load())
                return;
            const int kind = s.connectKind ? s.connectKind() : 0;
            const QString device = ok && s.currentDevice ? s.currentDevice() : QString();
            if (const auto title = DevicePollTitle(platform, ok, kind, device); title && s.updateMainTitle)
                s.updateMainTitle(*title);
            if (!WaitUnlessExiting(1000))
                return;
        }
    } catch (...) {
        // A failing poll ends quietly; the title keeps its last state.
    }
}

void DeviceEnumThreadProc(const FrameThreadServices& s)
{
    // A scan that found no device is repeated after a pause until one finds a device: the first
    // scan after the start often meets a bridge server that has just started and not yet listed
    // its devices, or a phone whose connection is still being set up, and a scan that was never
    // repeated left the program without a device until the author asked for one.
    bool found = true;
    QElapsedTimer sinceScan;
    while (WaitUnlessExiting(100)) {
        const bool asked = s.devicesScanned && !s.devicesScanned();
        const bool again = !found && sinceScan.isValid() && sinceScan.elapsed() >= kDeviceRescanMs;
        if (!asked && !again)
            continue;
        found = s.scanDevices && s.scanDevices() > 0;
        sinceScan.start();
        // A rescan of its own does not answer a request made while it ran.
        if (asked && s.setDevicesScanned)
            s.setDevicesScanned();
    }
}

bool CheckUpdateNotice(const FrameThreadServices& s)
{
    std::string body;
    const QString own = s.ownVersion ? s.ownVersion() : QString();
    if (!FetchPage(UpdatePageUrl(own), 1000, kPageTimeoutMs, body))
        return false;
    const QString link = ParseUpdateReply(body);
    if (link.isEmpty() || !s.showNews)
        return false;
    // The notice carries the stored id, so that showing it never changes which news were seen.
    s.showNews(StoredNewsId(), QString::fromUtf8("QUV更新提示"), QString::fromUtf8("QUV发布最新版本,点击下载最新版本!"), link);
    return true;
}

bool CheckNews(const FrameThreadServices& s)
{
    std::string body;
    if (!FetchPage(NewsUrl(), 2047, kPageTimeoutMs, body))
        return false;
    NewsItem rec;
    if (!ParseNewsReply(body, StoredNewsId(), rec) || !s.showNews)
        return false;
    // Only web pages are ever opened from an alert.
    s.showNews(rec.id, rec.title, rec.text, IsWebLink(rec.link) ? rec.link : QString());
    return true;
}

void SetNewsSchedule(const NewsSchedule& schedule)
{
    std::lock_guard<std::mutex> l(g_scheduleMutex);
    g_schedule = schedule;
}

NewsSchedule CurrentNewsSchedule()
{
    std::lock_guard<std::mutex> l(g_scheduleMutex);
    return g_schedule;
}

void NewsAndUpdateThreadProc(const FrameThreadServices& s)
{
    const NewsSchedule schedule = CurrentNewsSchedule();
    if (!WaitUnlessExiting(Ms(schedule.firstDelay)))
        return;
    CheckUpdateNotice(s);
    for (;;) {
        if (!WaitUnlessExiting(Ms(schedule.between)))
            return;
        if (CheckNews(s) && !WaitUnlessExiting(Ms(schedule.afterItem)))
            return;
    }
}

CatalogueRefresh RefreshApiCatalogue(const VerInfo& rec, const std::function<bool(const QString&)>& validate,
                                     DownloadOutcome* downloaded)
{
    const QString api = g_strAppDir + QStringLiteral("/api.xml");
    if (rec.strFileMd5.toUpper() == GetFileMD5(api))
        return CatalogueRefresh::Unchanged;
    if (rec.strDownAddr.isEmpty() || rec.strLocalPath.isEmpty())
        return CatalogueRefresh::DownloadFailed;
    CDownFile down;
    down.SetDownload(rec.strDownAddr, rec.strLocalPath, rec.strFileMd5);
    if (!down.Start(nullptr))
        return CatalogueRefresh::DownloadFailed;
    while (down.IsBusy()) {
        if (!WaitUnlessExiting(100)) {
            down.Terminate();
            break;
        }
    }
    down.Wait();
    if (downloaded)
        *downloaded = down.Outcome();
    if (down.GetResult() != CDownFile::kDone)
        return CatalogueRefresh::DownloadFailed;
    if (validate && !validate(rec.strLocalPath)) {
        QFile::remove(rec.strLocalPath);
        return CatalogueRefresh::Unreadable;
    }
    // The old catalogue stays beside the new one; the new one takes its name in one step. A backup
    // that cannot be made leaves the previous one in place.
    const QString backup = api + QStringLiteral(".bak");
    if (QFile::exists(api) && !ReplaceWithCopyAtomically(api, backup))
        return CatalogueRefresh::NotReplaced;
    const QByteArray from = QFile::encodeName(rec.strLocalPath);
    const QByteArray to = QFile::encodeName(api);
    if (std::rename(from.constData(), to.constData()) != 0)
        return CatalogueRefresh::NotReplaced;
    return CatalogueRefresh::Replaced;
}

void ApiCatalogueRefreshThreadProc(const FrameThreadServices& s)
{
    if (!s.catalogueVersion)
        return;
    VerInfo rec;
    for (;;) {
        rec = s.catalogueVersion();
        if (!rec.strFileMd5.isEmpty() && (!s.cataloguesLoaded || s.cataloguesLoaded()))
            break;
        if (!WaitUnlessExiting(1000))
            return;
    }
    DownloadOutcome downloaded;
    const CatalogueRefresh result = RefreshApiCatalogue(rec, s.validateCatalogue, &downloaded);
    if (result == CatalogueRefresh::Replaced && s.reloadCatalogues)
        PostToUiThread(s.reloadCatalogues); // the catalogue model is swapped on the interface thread
    // A download that failed (refused by the checks, not written here, or failed on the way) is said
    // once in the output pane with its reason; the refresh runs in the background, and the old
    // catalogue stays in use. The program's end says nothing.
    const QString why = DownloadFailureReason(downloaded);
    if (result == CatalogueRefresh::DownloadFailed && !why.isEmpty() && s.report)
        s.report(QStringLiteral(">API函数目录未更新: ") + why);
}

bool IsReadableApiCatalogue(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&f);
    int platforms = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Platform"))
            ++platforms;
    }
    return !xml.hasError() && platforms > 0;
}
