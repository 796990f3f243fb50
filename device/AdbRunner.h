// Runs the debug bridge and holds the bridge commands of the device link: port forwards, log
// clearing, starting the device runtime, installs and the Wi-Fi connect.
// Every command gets an argument list; serials, addresses and package names are checked before
// they reach the bridge (the device joins shell arguments into one command line).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// Runs the bridge with `args`. With `capture` the merged output (at most limit-1 bytes) comes back;
// the child is ended after timeoutMs. Tests replace it to feed recorded output.
using AdbExecutor = std::function<QByteArray(const QStringList& args, int limit, int timeoutMs, bool capture)>;
void SetAdbExecutor(AdbExecutor executor); // an empty function restores the real bridge
QByteArray RunBridgeProcess(const QString& program, const QStringList& args, int limit, int timeoutMs, bool capture);

// Bridge output with every line ending turned into CR LF ("\n", "\r\n" and "\r\r\n" alike).
QString NormaliseLineEnds(const QByteArray& output);

// Runs the bridge hidden, waits at most 15 s, reads nothing.
void RunAdb(const QStringList& args);
// Runs the bridge and returns its output as text with CR LF line ends (empty when it did not run).
// A timeout of 0 means 30 s.
QString CaptureAdb(const QStringList& args, int limit, int timeoutMs);

// Checks of outside text before it becomes a bridge argument.
bool IsValidSerial(const QString& serial);
bool IsValidPackageName(const QString& package);
bool IsValidActivityName(const QString& activity);
bool IsValidDeviceAddress(const QString& address); // IPv4 dotted quad or host name, no port

// Stores the program folder and the bridge path: <program folder>/android/qadb when present,
// else adb on PATH.
bool InitDeviceLink();

// One attempt to end the program's private bridge copies (<program folder>/android/qadb) that run
// as this user: true when none was found. A bridge on PATH is shared with other programs and is
// never touched.
bool EndPrivateAdbProcesses(const QString& appDir);

bool ForwardAppPorts();
void ForwardDebugAppPorts(const QString& serial);
bool ClearDeviceLog();
void StartDeviceApp();
bool StartActivity(const QString& package, const QString& activity);
bool InstallApp(const QString& package, const QString& activity, const QString& apkPath);
void ReinstallDebugApp();
bool ConnectDeviceByIp(const QString& address);
