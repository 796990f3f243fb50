// Watches the debug bridge's server port. When a bridge server of another version owns it (which
// makes our bridge report "adb server is out of date"), the watcher asks that server to stop, over
// the server's own socket protocol, instead of ending a process id that may have been reused.
#pragma once

#include "core/XThread.h"

#include <QString>
#include <optional>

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

// The watch loop runs on the object's thread (Start): a first check soon after the start, then one
// about every 3.3 s, until a stop is asked for or the program exits.
class CTcpMng : public xThread {
public:
    ~CTcpMng() override;
    // One check of the port owner; returns what it did.
    PortOwnerAction CheckOnce();

protected:
    void Run(void* user) override;

private:
    std::optional<int> ownVersion_;
};

// The program's one watcher, made on first use.
CTcpMng& GetTcpMng();
