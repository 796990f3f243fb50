// Device-link state shared by the interface thread and the device workers: the bridge's path, the
// selected device, the device list, the runtime flags and the PC ports of the device runtime.
// Texts and the list are guarded by a mutex (read as copies, replaced whole); flags and numbers
// are atomics.
#pragma once

#include <QString>
#include <atomic>
#include <vector>

// One device found by a scan.
struct DeviceInfo {
    QString serial;        // as the bridge lists it
    QString name;          // "brand - model", or "未知品牌-N"
    QString systemVersion; // ro.build.version.release, trimmed
    QString appVersion;    // versionName of the device runtime, or "未知"
};

// Field limits of a device record (characters, without terminator).
constexpr int kDeviceSerialMax = 127;
constexpr int kDeviceNameMax = 127;
constexpr int kDeviceVersionMax = 31;

QString GetLinkAppDir();
void SetLinkAppDir(const QString& dir);
QString GetAdbPath();
void SetAdbPath(const QString& path);

// The selected device's serial; empty when none is selected.
QString GetCurrentDevice();
void SetCurrentDevice(const QString& serial);

// A copy of the device list of the last finished scan.
std::vector<DeviceInfo> GetDeviceList();
void SetDeviceList(std::vector<DeviceInfo> devices);

// The runtime answered the last heartbeat; cleared too once its package is replaced or removed
// (the phone ends it then).
extern std::atomic<bool> g_bDeviceAppAlive;
extern std::atomic<bool> g_bInstallSucceeded;  // the last install printed "Success"
extern std::atomic<int> g_bDevicesEnumerated;  // cleared by whoever wants a fresh device list
extern std::atomic<int> g_nDebugSessionTag;    // -1 when no debug session
extern std::atomic<int> g_nDeviceDebugPort;    // device port of the last debug answer

// PC-side ports that the bridge forwards to the device runtime (commands, heartbeat) and the
// device ports behind them. Tests move the PC ports to free ones.
extern std::atomic<int> g_nAppCommandPort;   // 12580
extern std::atomic<int> g_nAppHeartbeatPort; // 12581
constexpr int kDeviceCommandPort = 10086;
constexpr int kDeviceHeartbeatPort = 10087;
constexpr int kParkedCommandPort = 20000;
constexpr int kParkedHeartbeatPort = 20001;

// The device runtime application.
inline constexpr const char* kRuntimePackage = "com.quv.app";
inline constexpr const char* kRuntimeActivity = "ui.activity.SplashActivity";
