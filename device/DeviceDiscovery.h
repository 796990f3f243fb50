// Finds the devices the debug bridge reaches: connects running emulators, reads the device list,
// each device's brand, model, release and runtime version, and publishes the new list.
#pragma once

#include <QString>
#include <vector>

struct EmulatorInfo {
    int processId = 0;
    int instance = 0;
    QString address; // "127.0.0.1:PORT", empty when no rule applies
    QString exeName;
};

// Scans and publishes the device list; returns the number of devices kept. With exactly one it
// becomes the selected device and its runtime ports are forwarded; a forward that fails is told
// in *forwardFailure, or in a message box when that is null. Never call it on the interface
// thread: it waits for the bridge.
int ScanDevices(QString* forwardFailure = nullptr);

// versionName of the device runtime on that device, "未知" when the package is not reported.
QString GetDebugAppVersion(const QString& serial);

bool IsEmulatorProcess(const QString& exeName);
// Applies the emulator port rules to a process's command line; fills instance and address (empty
// when no rule applies or the rule gives no valid port).
int GetEmulatorAdbPort(const QString& commandLine, EmulatorInfo* info);
std::vector<EmulatorInfo> FindRunningEmulators();

// The serials of the device lines in "devices" output (CR LF line ends): lines with a tab,
// skipping the heading and the server's own notices.
std::vector<QString> ParseDeviceSerials(const QString& devicesOutput);
// Whether a release text names a release the runtime supports (it starts with a digit).
bool IsSupportedRelease(const QString& release);
