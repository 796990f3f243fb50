// Watches the debug bridge's server port. When a bridge server of another version owns it (which
// makes our bridge report "adb server is out of date"), the watcher asks that server to stop, over
// the server's own socket protocol, instead of ending a process id that may have been reused.
#pragma once

#include <QString>
#include <atomic>
#include <optional>
#include <thread>

// The bridge server's port: ANDROID_ADB_SERVER_PORT when set, else 5037.
int GetAdbServerPort();
// The process that owns the bridge server's port, -1 when none.
int GetAdbPortOwner();

// The server protocol version from "version" output ("Android Debug Bridge version 1.0.41" -> 41).
std::optional<int> ParseBridgeVersion(const QString& versionOutput);
// Asks the server on `port` for its version ("host:version"); nothing when it is no bridge server.
std::optional<int> QueryServerVersion(int port, int timeoutMs = 3000);
// Asks the server on `port` to stop ("host:kill"); true when it acknowledged.
bool KillServer(int port, int timeoutMs = 3000);

enum class PortOwnerAction { Leave, StopServer };
// A server of a known, different version is stopped; anything unknown is left alone.
PortOwnerAction DecidePortOwner(std::optional<int> ownVersion, std::optional<int> serverVersion);

class CTcpMng {
public:
    CTcpMng() = default;
    ~CTcpMng();
    CTcpMng(const CTcpMng&) = delete;
    CTcpMng& operator=(const CTcpMng&) = delete;

    // Starts the watch loop: a first check soon after the start, then one about every 3.3 s.
    void Start();
    // Stops the loop and waits for it.
    void Stop();
    // One check of the port owner; returns what it did.
    PortOwnerAction CheckOnce();

private:
    void Run();
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::optional<int> ownVersion_;
};
