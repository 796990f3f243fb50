#include "DeviceGlobals.h"

#include <mutex>

namespace {
std::mutex g_linkMutex;
QString g_strLinkAppDir;
QString g_strAdbPath;
QString g_strCurDevice;
std::vector<DeviceInfo> g_vecDevices;
} // namespace

std::atomic<bool> g_bDeviceAppAlive{false};
std::atomic<bool> g_bInstallSucceeded{false};
std::atomic<int> g_bDevicesEnumerated{0};
std::atomic<int> g_nDebugSessionTag{-1};
std::atomic<int> g_nDeviceDebugPort{0};
std::atomic<int> g_nAppCommandPort{12580};
std::atomic<int> g_nAppHeartbeatPort{12581};

QString GetLinkAppDir()
{
    std::lock_guard lock(g_linkMutex);
    return g_strLinkAppDir;
}

void SetLinkAppDir(const QString& dir)
{
    std::lock_guard lock(g_linkMutex);
    g_strLinkAppDir = dir;
}

QString GetAdbPath()
{
    std::lock_guard lock(g_linkMutex);
    return g_strAdbPath;
}

void SetAdbPath(const QString& path)
{
    std::lock_guard lock(g_linkMutex);
    g_strAdbPath = path;
}

QString GetCurrentDevice()
{
    std::lock_guard lock(g_linkMutex);
    return g_strCurDevice;
}

void SetCurrentDevice(const QString& serial)
{
    std::lock_guard lock(g_linkMutex);
    g_strCurDevice = serial;
}

std::vector<DeviceInfo> GetDeviceList()
{
    std::lock_guard lock(g_linkMutex);
    return g_vecDevices;
}

void SetDeviceList(std::vector<DeviceInfo> devices)
{
    std::lock_guard lock(g_linkMutex);
    g_vecDevices.swap(devices);
}
