#include "AdbRunner.h"

#include "DeviceGlobals.h"
#include "core/AppGlobals.h"
#include "core/MessageBox.h"
#include "core/ProcessHelper.h"
#include "platform/Processes.h"
#include "platform/Workers.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <vector>
#include <unistd.h>

namespace {

constexpr int kRunAdbTimeoutMs = 15000;
constexpr int kForwardAnswerLimit = 1024;
constexpr int kForwardListLimit = 65536;
const QString kNoDeviceMessage = QStringLiteral("未选择设备，请选择设备！");

std::mutex g_executorMutex;
AdbExecutor g_executor;

// The forwards that debug sessions made and that no end has seen go yet; each is noted once. Only
// those of a session that has ended are removed: the live session keeps its own. One still being
// asked for is left to the session that asks: a removal meanwhile would not find it in the list,
// and the forward it finds later with the same device and ports is that session's.
// The bridge removes a forward by its PC port alone ("forward --remove tcp:PORT"), and a removal
// may take seconds to land: while one is on its way, a forward of the same PC port waits for it,
// so that it never lands on a forward that a live session has made since.
struct SessionForward {
    QString serial;
    int localPort;
    int devicePort;
    bool asking = false;
    bool ended = false;    // its session has ended
    bool removing = false; // its removal is on its way to the bridge
    bool Is(const SessionForward& o) const { return serial == o.serial && localPort == o.localPort && devicePort == o.devicePort; }
    bool Removable() const { return ended && !asking; }
};
std::mutex g_sessionForwardsMutex;
std::condition_variable_any g_removalsChanged; // a removal has landed (or was given up)
std::vector<SessionForward> g_sessionForwards;
int g_asksWaiting = 0;

bool RemovalUnderWay(int localPort)
{
    return std::any_of(g_sessionForwards.begin(), g_sessionForwards.end(),
                       [localPort](const SessionForward& f) { return f.removing && f.localPort == localPort; });
}

std::vector<SessionForward>::iterator FindSessionForward(const SessionForward& f)
{
    return std::find_if(g_sessionForwards.begin(), g_sessionForwards.end(), [&f](const SessionForward& n) { return n.Is(f); });
}

// Notes the forward as one being asked for by the live session; one noted for an ended session
// with the same device and ports is the live session's from now on.
void NoteSessionForward(const SessionForward& f)
{
    std::unique_lock lock(g_sessionForwardsMutex);
    // A removal of the port on its way is bounded by its own time limit; the calling thread's stop
    // ends the wait, and the ask it then makes is cut short too (its forward stays noted).
    if (RemovalUnderWay(f.localPort)) {
        ++g_asksWaiting;
        g_removalsChanged.wait(lock, CurrentStopToken(), [&f] { return !RemovalUnderWay(f.localPort); });
        --g_asksWaiting;
    }
    const auto it = FindSessionForward(f);
    if (it == g_sessionForwards.end()) {
        g_sessionForwards.push_back({f.serial, f.localPort, f.devicePort, true, false});
    } else {
        it->asking = true;
        it->ended = false;
    }
}

// Keeps the forward asked for as noted (`made`), or forgets it.
void SettleSessionForward(const SessionForward& f, bool made)
{
    std::lock_guard lock(g_sessionForwardsMutex);
    const auto it = FindSessionForward(f);
    if (it == g_sessionForwards.end())
        return;
    if (made)
        it->asking = false;
    else
        g_sessionForwards.erase(it);
}

// Marks the forward's removal as on its way, when it is still one of an ended session that no
// session asks for and no live session holds its PC port (with another device or port).
bool ClaimRemoval(const SessionForward& f)
{
    std::lock_guard lock(g_sessionForwardsMutex);
    const auto it = FindSessionForward(f);
    if (it == g_sessionForwards.end() || !it->Removable() || it->removing)
        return false;
    if (std::any_of(g_sessionForwards.begin(), g_sessionForwards.end(),
                    [&f](const SessionForward& n) { return n.localPort == f.localPort && !n.Removable(); }))
        return false;
    it->removing = true;
    return true;
}

// The removal has landed (`confirmed`: the bridge took it) or was given up: a forward of its port
// may be asked for again. A confirmed one is forgotten.
void SettleRemoval(const SessionForward& f, bool confirmed)
{
    {
        std::lock_guard lock(g_sessionForwardsMutex);
        const auto it = FindSessionForward(f);
        if (it != g_sessionForwards.end()) {
            it->removing = false;
            if (confirmed && it->Removable())
                g_sessionForwards.erase(it);
        }
    }
    g_removalsChanged.notify_all();
}

// Forgets a forward that an end saw go, unless the live session has asked for it again meanwhile.
void ForgetSessionForward(const SessionForward& f)
{
    std::lock_guard lock(g_sessionForwardsMutex);
    const auto it = FindSessionForward(f);
    if (it != g_sessionForwards.end() && it->Removable())
        g_sessionForwards.erase(it);
}

BridgeAnswer Execute(const QStringList& args, int limit, int timeoutMs, bool capture)
{
    AdbExecutor executor;
    {
        std::lock_guard lock(g_executorMutex);
        executor = g_executor;
    }
    if (executor)
        return executor(args, limit, timeoutMs, capture);
    return RunBridgeProcess(GetAdbPath(), args, limit, timeoutMs, capture);
}

// "-s SERIAL" plus the rest, or nothing when the serial would not be a single safe argument.
bool WithDevice(const QString& serial, const QStringList& rest, QStringList* args)
{
    if (!IsValidSerial(serial))
        return false;
    *args = QStringList{QStringLiteral("-s"), serial} + rest;
    return true;
}

QString ForwardSpec(int port)
{
    return QStringLiteral("tcp:%1").arg(port);
}

} // namespace

void SetAdbExecutor(AdbExecutor executor)
{
    std::lock_guard lock(g_executorMutex);
    g_executor = std::move(executor);
}

BridgeAnswer RunBridgeProcess(const QString& program, const QStringList& args, int limit, int timeoutMs, bool capture)
{
    if (program.isEmpty())
        return {QByteArray(), false};
    ToolOptions how;
    how.timeoutMs = timeoutMs;
    how.limit = std::max(0, limit - 1);
    how.capture = capture;
    how.nullInput = true;
    CaptureResult result;
    QByteArray output = RunTool(program, args, how, &result);
    return {std::move(output), result.started && !result.timedOut && !result.stopped && result.exitCode == 0};
}

QString NormaliseLineEnds(const QByteArray& output)
{
    QByteArray bytes = output;
    static const QRegularExpression eol(QStringLiteral("\r*\n"));
    QString text = QString::fromUtf8(bytes);
    text.replace(eol, QStringLiteral("\r\n"));
    return text;
}

void RunAdb(const QStringList& args)
{
    Execute(args, 0, kRunAdbTimeoutMs, false);
}

QString CaptureAdb(const QStringList& args, int limit, int timeoutMs)
{
    return NormaliseLineEnds(Execute(args, limit, timeoutMs == 0 ? 30000 : timeoutMs, true).output);
}

bool IsValidSerial(const QString& serial)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.:\\[\\]][A-Za-z0-9_.:\\[\\]-]{0,126}")));
    return re.match(serial).hasMatch();
}

bool IsValidPackageName(const QString& package)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z][A-Za-z0-9_]*(\\.[A-Za-z][A-Za-z0-9_]*)+")));
    return package.size() <= 255 && re.match(package).hasMatch();
}

bool IsValidActivityName(const QString& activity)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("\\.?[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)*")));
    return activity.size() <= 255 && re.match(activity).hasMatch();
}

bool IsValidDeviceAddress(const QString& address)
{
    static const QRegularExpression ipv4(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,3}(\\.[0-9]{1,3}){3}")));
    if (ipv4.match(address).hasMatch()) {
        for (const QString& part : address.split(u'.'))
            if (part.toInt() > 255)
                return false;
        return true;
    }
    static const QRegularExpression dotsOnly(QRegularExpression::anchoredPattern(QStringLiteral("[0-9.]+")));
    static const QRegularExpression host(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*")));
    return address.size() <= 253 && !dotsOnly.match(address).hasMatch() && host.match(address).hasMatch();
}

bool InitDeviceLink()
{
    const QString dir = g_strAppDir.isEmpty() ? InitAppDir() : g_strAppDir;
    SetLinkAppDir(dir);
    const QString privateCopy = dir + QStringLiteral("/android/qadb");
    if (QFileInfo(privateCopy).isExecutable())
        SetAdbPath(privateCopy);
    else
        SetAdbPath(QStandardPaths::findExecutable(QStringLiteral("adb")));
    return !GetAdbPath().isEmpty();
}

bool EndPrivateAdbProcesses(const QString& appDir)
{
    const QString privateCopy = QFileInfo(appDir + QStringLiteral("/android/qadb")).canonicalFilePath();
    if (privateCopy.isEmpty())
        return true;
    bool found = false;
    const uid_t me = ::getuid();
    for (const proc::ProcessEntry& p : proc::ListProcesses()) {
        if (p.name != QStringLiteral("qadb") || proc::ProcessExePath(p.pid) != privateCopy)
            continue;
        if (proc::ProcessOwner(p.pid) != me)
            continue;
        found = true;
        proc::EndProcess(p.pid);
    }
    return !found;
}

QString ForwardFailureText(int localPort, const QString& answer)
{
    const QString said = answer.trimmed();
    return QStringLiteral("错误:端口%1转发失败,adb回答: %2")
        .arg(localPort)
        .arg(said.isEmpty() ? QStringLiteral("(转发列表中没有该端口)") : said);
}

bool IsForwardListed(const QString& forwardList, const QString& serial, int localPort, int devicePort)
{
    const QString wanted = QStringLiteral("%1 tcp:%2 tcp:%3").arg(serial).arg(localPort).arg(devicePort);
    const QStringList lines = forwardList.split(QStringLiteral("\r\n"));
    return std::any_of(lines.begin(), lines.end(), [&wanted](const QString& line) { return line.trimmed() == wanted; });
}

namespace {
// What came of a forward asked for: there (its list shows it), absent (the bridge refused it, or
// a whole list does not show it), or not known (the bridge answered too late or not whole).
enum class AskedForward { Made, Absent, Unknown };

AskedForward AskForward(const QString& serial, int localPort, int devicePort, QString* failure)
{
    QStringList args;
    if (!WithDevice(serial, {QStringLiteral("forward"), ForwardSpec(localPort), ForwardSpec(devicePort)}, &args)) {
        *failure = ForwardFailureText(localPort, QStringLiteral("无效的设备"));
        return AskedForward::Absent;
    }
    const QString answer = CaptureAdb(args, kForwardAnswerLimit, kRunAdbTimeoutMs);
    // The bridge says nothing when it took the forward; a refusal ("cannot bind listener",
    // "device offline") is an error text. Whatever it said, only a forward that its list shows for
    // this device and these ports is used.
    AskedForward asked = AskedForward::Absent;
    if (!answer.contains(QStringLiteral("error"), Qt::CaseInsensitive)) {
        const BridgeAnswer list = Execute({QStringLiteral("forward"), QStringLiteral("--list")}, kForwardListLimit, kRunAdbTimeoutMs, true);
        if (IsForwardListed(NormaliseLineEnds(list.output), serial, localPort, devicePort))
            return AskedForward::Made;
        asked = list.completed ? AskedForward::Absent : AskedForward::Unknown;
    }
    *failure = ForwardFailureText(localPort, answer);
    return asked;
}
} // namespace

bool ForwardPort(const QString& serial, int localPort, int devicePort, QString* failure)
{
    return AskForward(serial, localPort, devicePort, failure) == AskedForward::Made;
}

bool ForwardSessionPort(const QString& serial, int localPort, int devicePort, QString* failure)
{
    const SessionForward forward{serial, localPort, devicePort};
    NoteSessionForward(forward);
    const AskedForward asked = AskForward(serial, localPort, devicePort, failure);
    // Only a forward known to be absent is forgotten: one whose command or list was cut short (by
    // the calling thread's stop or the bridge's time) may have been made.
    SettleSessionForward(forward, asked != AskedForward::Absent);
    return asked == AskedForward::Made;
}

bool HasSessionForwards()
{
    std::lock_guard lock(g_sessionForwardsMutex);
    return !g_sessionForwards.empty();
}

void EndSessionForwards()
{
    std::lock_guard lock(g_sessionForwardsMutex);
    for (SessionForward& f : g_sessionForwards)
        f.ended = true;
}

void RemoveSessionForwards()
{
    EndSessionForwards();
    RemoveEndedSessionForwards();
}

void RemoveEndedSessionForwards()
{
    std::vector<SessionForward> noted;
    {
        std::lock_guard lock(g_sessionForwardsMutex);
        std::copy_if(g_sessionForwards.begin(), g_sessionForwards.end(), std::back_inserter(noted),
                     [](const SessionForward& f) { return f.Removable(); });
    }
    if (noted.empty())
        return;
    // Only what the list shows as made to that device and port is removed: a port that another
    // program or session forwards since stays as it is. A list that is not whole shows nothing
    // gone: a bridge that is busy, stopped or failing still holds the forwards.
    const BridgeAnswer listed = Execute({QStringLiteral("forward"), QStringLiteral("--list")}, kForwardListLimit, kRemoveForwardMs, true);
    if (!listed.completed)
        return;
    const QString list = NormaliseLineEnds(listed.output);
    for (const SessionForward& f : noted) {
        QStringList args;
        if (!IsForwardListed(list, f.serial, f.localPort, f.devicePort)
            || !WithDevice(f.serial, {QStringLiteral("forward"), QStringLiteral("--remove"), ForwardSpec(f.localPort)}, &args)) {
            ForgetSessionForward(f);
            continue;
        }
        if (CurrentStopToken().stop_requested())
            return;
        // A session started since the list may have forwarded the same ports again: they are its.
        if (!ClaimRemoval(f))
            continue;
        SettleRemoval(f, Execute(args, kForwardAnswerLimit, kRemoveForwardMs, true).completed);
    }
}

int SessionForwardAsksWaiting()
{
    std::lock_guard lock(g_sessionForwardsMutex);
    return g_asksWaiting;
}

bool ForwardAppPorts(QString* failure)
{
    const QString serial = GetCurrentDevice();
    if (serial.isEmpty()) {
        g_bDeviceAppAlive = false;
        QuvMessageBox(kNoDeviceMessage);
        return false;
    }
    QString why;
    if (!ForwardPort(serial, g_nAppCommandPort, kDeviceCommandPort, &why)
        || !ForwardPort(serial, g_nAppHeartbeatPort, kDeviceHeartbeatPort, &why)) {
        g_bDeviceAppAlive = false;
        if (failure)
            *failure = why;
        else
            QuvMessageBox(why);
        return false;
    }
    return true;
}

void ForwardDebugAppPorts(const QString& serial)
{
    const QString device = serial.isEmpty() ? GetCurrentDevice() : serial;
    const QString command = ForwardSpec(g_nAppCommandPort);
    const QString heartbeat = ForwardSpec(g_nAppHeartbeatPort);
    const QList<QStringList> commands = {
        {QStringLiteral("forward"), QStringLiteral("--remove"), command},
        {QStringLiteral("forward"), command, ForwardSpec(kParkedCommandPort)},
        {QStringLiteral("forward"), QStringLiteral("--remove"), heartbeat},
        {QStringLiteral("forward"), heartbeat, ForwardSpec(kParkedHeartbeatPort)},
    };
    for (const QStringList& rest : commands) {
        QStringList args;
        if (WithDevice(device, rest, &args))
            RunAdb(args);
    }
    g_bDeviceAppAlive = false;
}

void ForgetDetachedDevice()
{
    const QString serial = GetCurrentDevice();
    if (serial.isEmpty())
        return;
    const QStringList lines = CaptureAdb({QStringLiteral("devices")}, kForwardListLimit, 10000).split(QStringLiteral("\r\n"));
    const QString attached = serial + QStringLiteral("\tdevice");
    if (!std::any_of(lines.begin(), lines.end(), [&attached](const QString& line) { return line.trimmed() == attached; }))
        SetCurrentDevice(QString());
}

bool ClearDeviceLog(const QString& device)
{
    const QString serial = device.isEmpty() ? GetCurrentDevice() : device;
    if (serial.isEmpty()) {
        g_bDeviceAppAlive = false;
        QuvMessageBox(kNoDeviceMessage);
        return false;
    }
    QStringList args;
    if (!WithDevice(serial, {QStringLiteral("shell"), QStringLiteral("logcat"), QStringLiteral("-c")}, &args))
        return false;
    RunAdb(args);
    return true;
}

void StartDeviceApp()
{
    QStringList args;
    if (WithDevice(GetCurrentDevice(),
                   {QStringLiteral("shell"), QStringLiteral("am"), QStringLiteral("start"), QStringLiteral("-n"),
                    QStringLiteral("%1/%2").arg(QLatin1String(kRuntimePackage), QLatin1String(kRuntimeActivity))},
                   &args))
        RunAdb(args);
}

// The start of an activity with its output judged; shared by StartActivity and InstallApp.
static bool StartActivityChecked(const QString& package, const QString& activity)
{
    QStringList args;
    if (!IsValidPackageName(package) || !IsValidActivityName(activity)
        || !WithDevice(GetCurrentDevice(),
                       {QStringLiteral("shell"), QStringLiteral("am"), QStringLiteral("start"), QStringLiteral("-n"),
                        package + u'/' + activity},
                       &args)) {
        QuvMessageBox(QStringLiteral("启动指定的Activity失败，原因如下:\n") + QStringLiteral("无效的设备、包名或Activity名"),
                      MB_OK | MB_ICONERROR, QStringLiteral("错误提示:"));
        return false;
    }
    const QString out = CaptureAdb(args, 2048, 180000);
    if (out.contains(QStringLiteral("Error type")) || out.contains(QStringLiteral("usage: am [subcommand] [options]"))) {
        QuvMessageBox(QStringLiteral("启动指定的Activity失败，原因如下:\n") + out.trimmed(), MB_OK | MB_ICONERROR,
                      QStringLiteral("错误提示:"));
        return false;
    }
    return true;
}

bool StartActivity(const QString& package, const QString& activity)
{
    return StartActivityChecked(package, activity);
}

// The package manager reports a finished install with a line of its own that reads "Success";
// the word elsewhere (a file name the bridge echoes in its failure) does not count.
static bool InstallSucceeded(const QString& output)
{
    const QStringList lines = output.split(QStringLiteral("\r\n"));
    return std::any_of(lines.begin(), lines.end(), [](const QString& line) { return line.trimmed() == u"Success"; });
}

// The phone ends the process of a package that it replaces or removes: once the runtime's package
// was installed or uninstalled, the runtime does not run until it is started again, whatever the
// last heartbeat said, so the next debug run starts it.
static void NoteRuntimeReplaced()
{
    g_bDeviceAppAlive = false;
}

static void InstallFailed(const QString& output)
{
    QuvMessageBox(QStringLiteral("安装APK失败，原因如下:\n") + output.trimmed(), MB_OK, QStringLiteral("错误提示"));
}

bool InstallApp(const QString& package, const QString& activity, const QString& apkPath)
{
    g_bInstallSucceeded = false;
    const QString serial = GetCurrentDevice();
    QStringList uninstall, install;
    if (!IsValidPackageName(package) || !WithDevice(serial, {QStringLiteral("uninstall"), package}, &uninstall)
        || !WithDevice(serial, {QStringLiteral("install"), apkPath}, &install)) {
        InstallFailed(QStringLiteral("无效的设备或包名"));
        return false;
    }
    CaptureAdb(uninstall, 2048, 30000);
    const QString out = CaptureAdb(install, 2048, 30000);
    if (package == QLatin1String(kRuntimePackage))
        NoteRuntimeReplaced();
    if (!InstallSucceeded(out)) {
        InstallFailed(out);
        return false;
    }
    g_bInstallSucceeded = true;
    return StartActivityChecked(package, activity);
}

// The phone's own words in install output ("Failure [CODE: text]"), without the bridge's lines about
// the push; the whole output where they are not found.
static QString PhoneInstallReason(const QString& output)
{
    const qsizetype at = output.indexOf(QStringLiteral("Failure ["));
    if (at < 0)
        return output.trimmed();
    const qsizetype end = output.indexOf(QStringLiteral("\r\n"), at);
    return output.mid(at, end < 0 ? -1 : end - at).trimmed();
}

// Whether install output is a refusal that uninstalling the installed package would remove.
static bool IsRefusalOverInstalled(const QString& output)
{
    // A package of another signer (INCONSISTENT_CERTIFICATES on old systems), an older version, or
    // a system that does not replace without being asked: the package on the phone stands in the way.
    static const char* const kCodes[] = {"INSTALL_FAILED_UPDATE_INCOMPATIBLE", "INSTALL_PARSE_FAILED_INCONSISTENT_CERTIFICATES",
                                         "INSTALL_FAILED_VERSION_DOWNGRADE", "INSTALL_FAILED_ALREADY_EXISTS"};
    return std::any_of(std::begin(kCodes), std::end(kCodes), [&output](const char* code) { return output.contains(QLatin1String(code)); });
}

void ReinstallDebugApp(const std::function<void(bool asking)>& asking)
{
    g_bInstallSucceeded = false;
    const QString serial = GetCurrentDevice();
    const QString apk = GetLinkAppDir() + QStringLiteral("/apk/dQuvApp.apk");
    QStringList replace, uninstall, install;
    if (!WithDevice(serial, {QStringLiteral("install"), QStringLiteral("-r"), apk}, &replace)
        || !WithDevice(serial, {QStringLiteral("uninstall"), QLatin1String(kRuntimePackage)}, &uninstall)
        || !WithDevice(serial, {QStringLiteral("install"), apk}, &install)) {
        InstallFailed(QStringLiteral("无效的设备"));
        return;
    }
    // The runtime goes over the one on the phone, so that the phone's own check applies: it takes
    // the package only from the signer of the installed one.
    QString out = CaptureAdb(replace, 1024, 180000);
    if (InstallSucceeded(out)) {
        NoteRuntimeReplaced();
        g_bInstallSucceeded = true;
        return;
    }
    if (!IsRefusalOverInstalled(out)) {
        InstallFailed(out);
        return;
    }
    // Removing the runtime on the phone would let a package of any signer in: only the author decides.
    if (asking)
        asking(true);
    const int answer = QuvMessageBox(QStringLiteral("手机拒绝覆盖安装调试APP，原因如下:\n%1\n\n"
                                                    "手机上已安装的调试APP与本地的签名不同或版本更新；签名不同的安装包可能并非官方发布。\n"
                                                    "是否卸载手机上的调试APP(其数据将被清除)后再安装？")
                                         .arg(PhoneInstallReason(out)),
                                     MB_YESNO | MB_ICONWARNING, QStringLiteral("错误提示"));
    if (asking)
        asking(false);
    if (answer != IDYES)
        return;
    CaptureAdb(uninstall, 1024, 30000);
    out = CaptureAdb(install, 1024, 180000);
    NoteRuntimeReplaced();
    if (InstallSucceeded(out))
        g_bInstallSucceeded = true;
    else
        InstallFailed(out);
}

bool ConnectDeviceByIp(const QString& address)
{
    if (!IsValidDeviceAddress(address))
        return false;
    const QString out = CaptureAdb({QStringLiteral("connect"), address}, 1024, 30000);
    // Bridges word a refusal differently ("unable to connect", "failed to connect", "cannot
    // connect"); a connect that worked always says "connected to".
    const bool connected = !out.isEmpty() && !out.contains(QStringLiteral("unable ")) && out.contains(QStringLiteral("connected to"));
    // Only a device the bridge reached becomes the one every later command goes to; after a
    // refusal the device selected before stays selected.
    if (connected)
        SetCurrentDevice(address + QStringLiteral(":5555"));
    return connected;
}
