// Runs the debug bridge and holds the bridge commands of the device link: port forwards, log
// clearing, starting the device runtime, installs and the Wi-Fi connect.
// Every command gets an argument list; serials, addresses and package names are checked before
// they reach the bridge (the device joins shell arguments into one command line).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

// What one run of the bridge gave: its merged output (captured runs only), and whether it ended
// within its time, uncut by the calling thread's stop, with exit code 0. An answer made from
// output alone (a test's recorded output) counts as complete.
struct BridgeAnswer {
    BridgeAnswer(QByteArray out = {}, bool done = true) : output(std::move(out)), completed(done) {}
    QByteArray output;
    bool completed = true;
};

// Runs the bridge with `args`. With `capture` the merged output (at most limit-1 bytes) comes back;
// the child is ended after timeoutMs. Tests replace it to feed recorded output.
using AdbExecutor = std::function<BridgeAnswer(const QStringList& args, int limit, int timeoutMs, bool capture)>;
void SetAdbExecutor(AdbExecutor executor); // an empty function restores the real bridge
BridgeAnswer RunBridgeProcess(const QString& program, const QStringList& args, int limit, int timeoutMs, bool capture);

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

// Forwards the device runtime's two PC ports to the selected device. A forward counts only when
// the bridge took it and its forward list shows it for this device and these ports; otherwise
// nothing more is forwarded, the runtime counts as not answering, and the failure text (naming the
// port and the bridge's answer) goes to *failure, or to a message box when failure is null.
bool ForwardAppPorts(QString* failure = nullptr);
// One checked forward of localPort on this machine to devicePort on the device; false with the
// failure text in *failure.
bool ForwardPort(const QString& serial, int localPort, int devicePort, QString* failure);
// The text of a failed forward: the PC port and what the bridge said.
QString ForwardFailureText(int localPort, const QString& answer);
// Whether "forward --list" output (CR LF line ends) shows that forward of that device.
bool IsForwardListed(const QString& forwardList, const QString& serial, int localPort, int devicePort);
// A forward of a debug session (its channel's, its command port's): made as ForwardPort makes it,
// and noted before the bridge is asked, so that one whose command was cut short (by the calling
// thread's stop) is still found at the session's end.
bool ForwardSessionPort(const QString& serial, int localPort, int devicePort, QString* failure);
// The session's end on the calling thread: EndSessionForwards, then RemoveEndedSessionForwards.
void RemoveSessionForwards();
// Every forward noted so far becomes one of an ended session; a forward that a later session asks
// for (even with the same device and ports) is that session's until its own end.
void EndSessionForwards();
// Removes every noted forward of an ended session that the bridge's list still shows to its device
// and port ("forward --remove" on that serial), and nothing else: the live session's stay, and stay
// noted. A noted forward is forgotten only once a list that the bridge gave whole shows it gone, or
// once the bridge has confirmed its removal: after a list that failed, came late or was cut short,
// or a removal that did, it stays noted for the next call. Each bridge call waits kRemoveForwardMs
// at most and ends at once when the calling thread's token is set. The bridge removes by PC port
// alone: a port that a live session holds is never removed, and a session's forward of a port
// whose removal is on its way waits until it has landed (ForwardSessionPort).
void RemoveEndedSessionForwards();
// How many session forwards wait for a removal of their port to land (a look from outside).
int SessionForwardAsksWaiting();
bool HasSessionForwards();
constexpr int kRemoveForwardMs = 3000;
void ForwardDebugAppPorts(const QString& serial);
// Clears the selected device when the bridge's device list does not show it attached ("device").
void ForgetDetachedDevice();
// Clears the log of `serial` (empty: of the selected device).
bool ClearDeviceLog(const QString& serial = QString());
void StartDeviceApp();
bool StartActivity(const QString& package, const QString& activity);
bool InstallApp(const QString& package, const QString& activity, const QString& apkPath);
// Installs the program's apk/dQuvApp.apk over the runtime on the selected device ("install -r"). Where
// the phone refuses it because of the installed one (another signer, a newer version), the author is
// shown the phone's reason and asked whether to uninstall the phone's runtime first; nothing is
// uninstalled without a yes. Other failures show the bridge's output. The result is left in
// g_bInstallSucceeded. `asking` (when given) is called with true as the author is asked and with
// false once the author has answered. Once the runtime's package was replaced or removed,
// g_bDeviceAppAlive is clear: the phone has ended the runtime.
void ReinstallDebugApp(const std::function<void(bool asking)>& asking = {});
// Connects the bridge to ADDRESS (port 5555); the address becomes the selected device only when
// the bridge connected.
bool ConnectDeviceByIp(const QString& address);
