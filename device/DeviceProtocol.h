// Requests to the device runtime through the forwarded ports on 127.0.0.1: heartbeat, screenshot,
// text recognition, installed applications, and the start and end of a debug session. Each request
// opens its own connection, has a time-out, and bounds every length the device announces.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class SocketStopGuard;

// A blocking IPv4 TCP socket that closes itself. Sends never raise SIGPIPE. The creating thread's
// stop token ends a connect, send or receive at once (they fail).
class DeviceSocket {
public:
    DeviceSocket();
    ~DeviceSocket();
    DeviceSocket(const DeviceSocket&) = delete;
    DeviceSocket& operator=(const DeviceSocket&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Handle() const { return fd_; }
    // Send and receive time-outs, both the same.
    bool SetTimeouts(int milliseconds);
    // Connects to 127.0.0.1:port, waiting at most timeoutMs for the connection.
    bool ConnectWithTimeout(int port, int timeoutMs = 3000);
    bool SendAll(const QByteArray& bytes);
    // Exactly n bytes, or nothing when the peer closes, fails or times out first.
    std::optional<QByteArray> ReceiveExact(qsizetype n);
    // One receive of at most max bytes; nothing on failure or a closed connection.
    std::optional<QByteArray> ReceiveSome(qsizetype max);
    // A 4-byte little-endian length within 0 < N <= limit.
    std::optional<qint32> ReceiveLength(qint32 limit);
    void Close();

private:
    int fd_ = -1;
    std::stop_token stop_;
    std::unique_ptr<SocketStopGuard> guard_;
};

// Bounds on announced lengths.
constexpr qint32 kMaxScreenshotBytes = 64 * 1024 * 1024;
constexpr qint32 kMaxAppListBytes = 16 * 1024 * 1024;

bool PingDeviceApp();
// The phone's screen into a scratch file that the caller reads at once and deletes: it is renamed
// into place whole, but not pushed to the disk first. Where the file cannot be written (a full
// disk), `why` (when given) names it with the system's reason.
bool GetDeviceScreenshot(const QString& path, int snapshotMode, int homeOrientation, QString* why = nullptr);
QString RemoteOcr(const QString& dictPath, const QString& region, const QString& colour, const QString& similarity);
QString RemoteFindText(const QString& dictPath, const QString& region, const QString& colour, const QString& similarity,
                       const QString& text);
QString GetInstalledApps();
// Starts a debug session on the phone `serial`: forwards a port of its sessions to its runtime's
// command port, makes the handshake there and opens the debug channel to that phone. The session
// keeps its phone from here on, until StopDeviceDebug: whichever phone is chosen meanwhile, the end
// goes to this one. An end that overtakes the start stops it; when the phone took the handshake
// first, it is told the end once more. Cut short by the calling thread's stop token, or by an end,
// it shows no message box.
bool StartDeviceDebug(const QString& serial);
// Closes the debug channel and tells the session's phone to end the session (its script ends);
// true when its runtime took the end, or when nothing of the session had reached it. Without a
// session begun by StartDeviceDebug, the phone in use is told. With `report` a failure to reach
// the runtime shows its message box. The session's bridge forwards are the caller's to remove
// after it (RemoveSessionForwards), where a busy bridge holds no window.
bool StopDeviceDebug(bool report = true);

// The port of a debug answer "ADDRESS:PORT": the leading digits after the first ":" (or of the
// whole text when it has none); 0 when there are none.
int ParseDebugPort(const QByteArray& answer);

// The debug channel that a debug session opens and closes. Until one is installed, opening
// succeeds without a channel and closing does nothing.
struct DebugChannelHooks {
    std::function<bool(const QString& serial, int devicePort)> open;
    std::function<void()> close;
};
void SetDebugChannelHooks(DebugChannelHooks hooks);
