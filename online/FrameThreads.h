// The main frame's background threads that watch the outside world: the device poll that keeps
// the title's device state current, the program-update notice and news feed, the device
// enumeration on demand, and the one-shot refresh of the API catalogue. Each thread body takes
// the frame's services as callbacks; the bodies never touch widgets themselves.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

struct DownloadOutcome;
struct VerInfo;

struct FrameThreadServices {
    std::function<bool()> appAlive;                       // the application object still exists
    std::function<int()> platform;                        // 1 for an Android project
    std::function<bool()> pingDeviceApp;
    std::function<int()> connectKind;                     // 0 USB, 1 Wi-Fi
    std::function<QString()> currentDevice;
    std::function<void(const QString& deviceText)> updateMainTitle;
    std::function<int()> scanDevices;
    std::function<bool()> devicesScanned;
    std::function<void()> setDevicesScanned;
    // Hands one news item to the frame and waits until it was handled.
    std::function<void(int id, const QString& title, const QString& text, const QString& link)> showNews;
    std::function<QString()> ownVersion;
    std::function<bool()> cataloguesLoaded;
    // Checks that a downloaded catalogue can be read; reloads the catalogues afterwards.
    std::function<bool(const QString& path)> validateCatalogue;
    std::function<void()> reloadCatalogues;               // runs on the interface thread
    std::function<VerInfo()> catalogueVersion;            // the version record of the API catalogue
    std::function<void(const QString& line)> report;      // a line for the output pane (any thread)
};

// One device poll: the device text for the title, or nothing when the title stays as it is.
std::optional<QString> DevicePollTitle(int platform, bool pingOk, int connectKind, const QString& device);

void DevicePollThreadProc(const FrameThreadServices& s);
void DeviceEnumThreadProc(const FrameThreadServices& s);
void NewsAndUpdateThreadProc(const FrameThreadServices& s);

// The news thread's pauses: before the update notice, before each look at the feed, and the
// longer pause after a shown item. Tests hand in short ones; a thread reads them as it starts.
struct NewsSchedule {
    std::chrono::milliseconds firstDelay{3000};
    std::chrono::milliseconds between{60000};
    std::chrono::milliseconds afterItem{120000};
};
void SetNewsSchedule(const NewsSchedule& schedule);
NewsSchedule CurrentNewsSchedule();

// One look at the update page and one at the news feed; true when an item was handed over.
bool CheckUpdateNotice(const FrameThreadServices& s);
bool CheckNews(const FrameThreadServices& s);

enum class CatalogueRefresh { Unchanged, Replaced, DownloadFailed, Unreadable, NotReplaced };
// Compares the server's catalogue with api.xml in the program folder and, when they differ,
// downloads it (whole, and only with a record MD5 of 32 hexadecimal digits that it matches),
// checks that it reads, and puts it in place of api.xml (the old one kept as api.xml.bak). api.xml is never left missing or half-written.
// *downloaded gets what became of the download when one was made.
CatalogueRefresh RefreshApiCatalogue(const VerInfo& rec, const std::function<bool(const QString&)>& validate,
                                     DownloadOutcome* downloaded = nullptr);
void ApiCatalogueRefreshThreadProc(const FrameThreadServices& s);

// Waits up to ms milliseconds; false (at once) when the program is exiting or the calling
// thread's stop token is set.
bool WaitUnlessExiting(int ms);

// A catalogue file that parses as XML and holds at least one Platform element.
bool IsReadableApiCatalogue(const QString& path);
