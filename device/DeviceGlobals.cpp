#include "DeviceGlobals.h"

#include "core/SharedString.h"

#include <mutex>

namespace {
SharedString g_strLinkAppDir;
SharedString g_strAdbPath;
SharedString g_strCurDevice;
std::mutex g_devicesMutex;
std::vector<DeviceInfo> g_vecDevices;
} // namespace

std::atomic<bool> g_bDeviceAppAlive{false};
std::atomic<bool> g_bInstallSucceeded{false};
std::atomic<int> g_bDevicesEnumerated{0};
std::atomic<int> g_nDebugSessionTag{-1};
std::atomic<int> g_nDeviceDebugPort{0};
std::atomic<int> g_nAppCommandPort{12580};
std::atomic<int> g_nAppHeartbeatPort{12581};

QString GetLinkAppDir() { return g_strLinkAppDir.get(); }
void SetLinkAppDir(const QString& dir) { g_strLinkAppDir.set(dir); }
QString GetAdbPath() { return g_strAdbPath.get(); }
void SetAdbPath(const QString& path) { g_strAdbPath.set(path); }
QString GetCurrentDevice() { return g_strCurDevice.get(); }
void SetCurrentDevice(const QString& serial) { g_strCurDevice.set(serial); }

std::vector<DeviceInfo> GetDeviceList()
{
    std::lock_guard lock(g_devicesMutex);
    return g_vecDevices;
}

void SetDeviceList(std::vector<DeviceInfo> devices)
{
    std::lock_guard lock(g_devicesMutex);
    g_vecDevices.swap(devices);
}
