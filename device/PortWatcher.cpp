#include "PortWatcher.h"

#include "AdbRunner.h"
#include "DeviceProtocol.h"
#include "platform/Processes.h"
#include "platform/TcpPortOwner.h"

#include <QRegularExpression>
#include <chrono>

namespace {

constexpr int kDefaultServerPort = 5037;

// One request of the server's protocol: 4 hex digits of length, then the text.
std::optional<QByteArray> ServerRequest(int port, const QByteArray& request, bool readPayload, int timeoutMs)
{
    DeviceSocket s;
    if (!s.SetTimeouts(timeoutMs) || !s.ConnectWithTimeout(port, timeoutMs))
        return std::nullopt;
    if (!s.SendAll(QByteArray::number(request.size(), 16).rightJustified(4, '0') + request))
        return std::nullopt;
    const auto status = s.ReceiveExact(4);
    if (status != QByteArrayLiteral("OKAY"))
        return std::nullopt;
    if (!readPayload)
        return QByteArray();
    const auto length = s.ReceiveExact(4);
    bool ok = false;
    const int n = length ? length->toInt(&ok, 16) : 0;
    if (!ok || n <= 0 || n > 64)
        return std::nullopt;
    return s.ReceiveExact(n);
}

} // namespace

int GetAdbServerPort()
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("ANDROID_ADB_SERVER_PORT", &ok);
    return ok && port > 0 && port < 65536 ? port : kDefaultServerPort;
}

int GetAdbPortOwner()
{
    return GetTcpPortOwner(GetAdbServerPort());
}

std::optional<int> ParseBridgeVersion(const QString& versionOutput)
{
    static const QRegularExpression re(QStringLiteral("Android Debug Bridge version \\d+\\.\\d+\\.(\\d+)"));
    const auto m = re.match(versionOutput);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

std::optional<int> QueryServerVersion(int port, int timeoutMs)
{
    const auto payload = ServerRequest(port, QByteArrayLiteral("host:version"), true, timeoutMs);
    if (!payload)
        return std::nullopt;
    bool ok = false;
    const int version = payload->toInt(&ok, 16);
    return ok ? std::optional<int>(version) : std::nullopt;
}

bool KillServer(int port, int timeoutMs)
{
    return ServerRequest(port, QByteArrayLiteral("host:kill"), false, timeoutMs).has_value();
}

PortOwnerAction DecidePortOwner(std::optional<int> ownVersion, std::optional<int> serverVersion)
{
    if (ownVersion && serverVersion && *ownVersion != *serverVersion)
        return PortOwnerAction::StopServer;
    return PortOwnerAction::Leave;
}

CTcpMng::~CTcpMng()
{
    StopAndWait();
}

CTcpMng& GetTcpMng()
{
    static CTcpMng* watcher = new CTcpMng; // never destroyed: it may run until the process ends
    return *watcher;
}

PortOwnerAction CTcpMng::CheckOnce()
{
    const int port = GetAdbServerPort();
    const int pid = GetTcpPortOwner(port);
    if (pid < 0 || proc::ProcessExePath(pid).isEmpty())
        return PortOwnerAction::Leave;
    if (!ownVersion_)
        ownVersion_ = ParseBridgeVersion(CaptureAdb({QStringLiteral("version")}, 1024, 10000));
    const PortOwnerAction action = DecidePortOwner(ownVersion_, QueryServerVersion(port));
    if (action == PortOwnerAction::StopServer)
        KillServer(port);
    return action;
}

void CTcpMng::Run(void*)
{
    using namespace std::chrono;
    auto due = steady_clock::now() + milliseconds(300);
    while (!ShouldStop()) {
        std::this_thread::sleep_for(milliseconds(300));
        if (ShouldStop() || steady_clock::now() < due)
            continue;
        CheckOnce();
        due = steady_clock::now() + milliseconds(3000);
    }
}
