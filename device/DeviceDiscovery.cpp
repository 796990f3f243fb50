#include "DeviceDiscovery.h"

#include "AdbRunner.h"
#include "DeviceGlobals.h"
#include "core/MessageBox.h"
#include "platform/Processes.h"
#include "platform/Workers.h"

#include <QStringList>
#include <algorithm>
#include <atomic>

namespace {

std::atomic<bool> g_foreignServerReported{false};

// The text before the first "\r" of a property answer, or nothing when the answer has no line end.
bool FirstLine(const QString& output, QString* line)
{
    const qsizetype cr = output.indexOf(u'\r');
    if (cr < 0)
        return false;
    *line = output.left(cr);
    return true;
}

QString PropertyOf(const QString& serial, const char* name)
{
    return CaptureAdb({QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("getprop"), QLatin1String(name)},
                      255, 30000);
}

// Leading decimal digits of text (0 when it does not start with one).
int LeadingNumber(const QString& text)
{
    qsizetype n = 0;
    while (n < text.size() && n < 9 && text[n].isDigit())
        ++n;
    return text.left(n).toInt();
}

} // namespace

bool IsSupportedRelease(const QString& release)
{
    return !release.isEmpty() && release[0].isDigit() && release[0].unicode() < 128;
}

std::vector<QString> ParseDeviceSerials(const QString& devicesOutput)
{
    std::vector<QString> serials;
    bool heading = false;
    for (const QString& line : devicesOutput.split(QStringLiteral("\r\n"))) {
        if (!heading) {
            heading = line.startsWith(QStringLiteral("List of devices"));
            continue;
        }
        const qsizetype tab = line.indexOf(u'\t');
        if (tab > 0 && !line.startsWith(u'*'))
            serials.push_back(line.left(tab));
    }
    return serials;
}

QString GetDebugAppVersion(const QString& serial)
{
    const QString out = CaptureAdb({QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("dumpsys"),
                                    QStringLiteral("package"), QLatin1String(kRuntimePackage)},
                                   3072, 30000);
    const qsizetype at = out.indexOf(QStringLiteral("versionName="));
    if (at < 0)
        return QStringLiteral("未知");
    const qsizetype start = at + 12;
    const qsizetype cr = out.indexOf(u'\r', start);
    return cr < 0 ? QString() : out.mid(start, cr - start).left(kDeviceVersionMax);
}

bool IsEmulatorProcess(const QString& exeName)
{
    return exeName == u"Nox.exe" || exeName == u"MEmu.exe" || exeName == u"NemuPlayer.exe";
}

int GetEmulatorAdbPort(const QString& commandLine, EmulatorInfo* info)
{
    const QString cmd = commandLine.left(256);
    const qsizetype underscore = cmd.indexOf(u'_');
    qint64 port = 0; // the instance number comes from another program: its port may lie past 65535
    info->instance = 0;
    if (cmd.contains(QStringLiteral("Nox.exe"))) {
        info->instance = LeadingNumber(underscore < 0 ? cmd : cmd.mid(underscore + 1));
        port = 62001 + 24 * qint64(info->instance);
    } else if (cmd.contains(QStringLiteral("MEmu.exe"))) {
        info->instance = underscore < 0 ? 0 : LeadingNumber(cmd.mid(underscore + 1));
        port = 21503 + 10 * qint64(info->instance);
    } else if (cmd.contains(QStringLiteral("NemuPlayer.exe"))) {
        port = 7555;
    }
    info->address = port > 0 && port <= 65535 ? QStringLiteral("127.0.0.1:%1").arg(port) : QString();
    return info->instance;
}

std::vector<EmulatorInfo> FindRunningEmulators()
{
    std::vector<EmulatorInfo> found;
    proc::WalkProcesses([&found](pid_t pid) {
        // Windows emulators run under a compatibility layer that names the process after its .exe,
        // or leaves the Windows path of the .exe as its first argument.
        const QStringList args = proc::ProcessArguments(pid);
        QString exe = proc::ProcessCommandName(pid);
        if (!IsEmulatorProcess(exe) && !args.isEmpty()) {
            const QString& argv0 = args.first();
            exe = argv0.mid(std::max(argv0.lastIndexOf(u'/'), argv0.lastIndexOf(u'\\')) + 1);
        }
        if (!IsEmulatorProcess(exe))
            return true;
        EmulatorInfo info;
        info.processId = pid;
        info.exeName = exe;
        GetEmulatorAdbPort(args.join(u' '), &info);
        found.push_back(info);
        return true;
    });
    return found;
}

int ScanDevices(QString* forwardFailure)
{
    const std::vector<EmulatorInfo> emulators = FindRunningEmulators();
    for (const EmulatorInfo& e : emulators) {
        if (!e.address.isEmpty())
            RunAdb({QStringLiteral("connect"), e.address});
        SleepUnlessStopped(200);
    }
    const QString out = CaptureAdb({QStringLiteral("devices")}, 1024, 10000);
    if (out.isEmpty()) {
        SetDeviceList({});
        return 0;
    }
    if (out.contains(QStringLiteral("adb server is out of date"))) {
        SetDeviceList({});
        // Said once while it lasts: a scan that finds no device is repeated.
        if (!g_foreignServerReported.exchange(true))
            QuvMessageBox(QStringLiteral("adb服务端口被占用,解决办法参照帮助文档：\n Android平台 --> 常见问题 --> 无法连接设备"));
        return 0;
    }
    g_foreignServerReported = false;
    std::vector<DeviceInfo> devices;
    for (const QString& serial : ParseDeviceSerials(out)) {
        if (!IsValidSerial(serial))
            continue;
        DeviceInfo info;
        info.name = QStringLiteral("未知品牌-%1").arg(devices.size());
        info.serial = serial;
        if (!emulators.empty())
            RunAdb({QStringLiteral("connect"), serial});
        QString line;
        if (FirstLine(PropertyOf(serial, "ro.product.brand"), &line))
            info.name = line + QStringLiteral(" - ");
        if (FirstLine(PropertyOf(serial, "ro.product.model"), &line))
            info.name += line;
        QString release;
        if (FirstLine(PropertyOf(serial, "ro.build.version.release"), &line))
            release = line.trimmed();
        if (!IsSupportedRelease(release))
            continue;
        info.name = info.name.left(kDeviceNameMax);
        info.systemVersion = release.left(kDeviceVersionMax);
        info.appVersion = GetDebugAppVersion(serial);
        devices.push_back(info);
    }
    const int count = static_cast<int>(devices.size());
    const QString only = count == 1 ? devices.front().serial : QString();
    SetDeviceList(std::move(devices));
    if (count == 1) {
        SetCurrentDevice(only);
        ForwardAppPorts(forwardFailure);
    }
    return count;
}
