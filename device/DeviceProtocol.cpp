#include "DeviceProtocol.h"

#include "AdbRunner.h"
#include "DebugChannel.h"
#include "DeviceGlobals.h"
#include "core/MessageBox.h"
#include "maker/DictionaryFile.h"
#include "maker/TextRecogniser.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "platform/Workers.h"

#include <QtEndian>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kShortTimeoutMs = 3000;
constexpr int kLongTimeoutMs = 30000;
constexpr qsizetype kRecognitionAnswerMax = 3072;
constexpr qsizetype kScreenshotChunk = 256 * 1024;
constexpr qsizetype kDebugAnswerMax = 32;
constexpr int kDebugReplyPort = 10080;
const QString kConnectFailed = QStringLiteral("连接服务失败,请确认手机中的QUV已经打开!");
const QString kSendFailed = QStringLiteral("发送数据失败!");

std::mutex g_hooksMutex;
DebugChannelHooks g_hooks;

// The phone of the debug session that StartDeviceDebug began, from its start until StopDeviceDebug
// takes it: its serial, and the port on this machine forwarded to its runtime's command port for
// this session alone (0 until the forward is made). The forward of the phone in use
// (g_nAppCommandPort) follows the phone the user chooses; this one stays with the session's, and
// goes with the session's end.
struct SessionPhone {
    QString serial;
    int commandPort = 0;
};
std::mutex g_sessionMutex;
std::optional<SessionPhone> g_session;
unsigned g_sessionChanges = 0; // counts starts and ends, so a start overtaken by an end knows it

QByteArray Length(qint32 n)
{
    QByteArray out(4, '\0');
    qToLittleEndian<qint32>(n, reinterpret_cast<uchar*>(out.data()));
    return out;
}

// The PC's first IPv4 address by its host name; empty when the lookup fails.
QString LocalAddress()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    freeaddrinfo(list);
    return QString::fromLatin1(text);
}

// Connects to the command port (of the phone in use unless given) with the request's time-outs;
// shows the connect message on failure when `report` is set.
bool OpenCommandPort(DeviceSocket& s, int timeoutMs, bool report = true, int port = 0)
{
    if (!s.IsOpen() || !s.SetTimeouts(timeoutMs) || !s.ConnectWithTimeout(port > 0 ? port : g_nAppCommandPort.load())) {
        if (report)
            QuvMessageBox(kConnectFailed);
        return false;
    }
    return true;
}

// The shared body of "ocr" and "findstr".
QString Recognise(const QByteArray& command, const QString& dictPath, const QString& request)
{
    DeviceSocket s;
    if (!OpenCommandPort(s, kLongTimeoutMs))
        return {};
    if (!s.SendAll(command) || !s.ReceiveExact(2))
        return {};
    // A regular file only, opened without waiting (a named pipe would hold the caller); what the
    // PC module refuses is refused here with its words, and an empty dictionary is not sent.
    QByteArray bytes;
    QString why;
    const DictBytes read = ReadDictionaryBytes(dictPath, bytes, &why);
    if (read == DictBytes::CannotOpen) {
        QuvMessageBox(QStringLiteral("字库文件打开失败!\r\n%1\r\n%2").arg(dictPath, why));
        return {};
    }
    if (read != DictBytes::Read)
        return DictionaryReadError(read);
    if (bytes.isEmpty())
        return NoUsableEntryError();
    if (!s.SendAll(Length(static_cast<qint32>(bytes.size()))) || !s.ReceiveExact(2) || !s.SendAll(bytes)
        || !s.ReceiveExact(2))
        return {};
    if (!s.SendAll(request.toUtf8()))
        return {};
    const auto answer = s.ReceiveSome(kRecognitionAnswerMax);
    return answer ? QString::fromUtf8(*answer) : QString();
}

} // namespace

DeviceSocket::DeviceSocket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), stop_(CurrentStopToken())
{
    guard_ = std::make_unique<SocketStopGuard>(fd_, stop_);
}

DeviceSocket::~DeviceSocket()
{
    Close();
}

void DeviceSocket::Close()
{
    guard_.reset();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool DeviceSocket::SetTimeouts(int milliseconds)
{
    timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
    return fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0
           && setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

bool DeviceSocket::ConnectWithTimeout(int port, int timeoutMs)
{
    if (fd_ < 0 || port <= 0 || port > 65535 || stop_.stop_requested())
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int flags = fcntl(fd_, F_GETFL, 0);
    fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    bool ok = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!ok && errno == EINPROGRESS) {
        const StopWakeFd wake(stop_);
        pollfd p[2] = {{fd_, POLLOUT, 0}, {wake.Fd(), POLLIN, 0}};
        int err = 0;
        socklen_t len = sizeof err;
        ok = ::poll(p, wake.Fd() >= 0 ? 2 : 1, timeoutMs) >= 1 && (p[0].revents & POLLOUT) && !wake.Stopped()
             && getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    fcntl(fd_, F_SETFL, flags);
    return ok;
}

bool DeviceSocket::SendAll(const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return fd_ >= 0;
}

std::optional<QByteArray> DeviceSocket::ReceiveExact(qsizetype n)
{
    QByteArray buf(n, Qt::Uninitialized);
    qsizetype got = 0;
    while (fd_ >= 0 && got < n) {
        const ssize_t r = ::recv(fd_, buf.data() + got, n - got, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return std::nullopt;
        got += r;
    }
    if (fd_ < 0)
        return std::nullopt;
    return buf;
}

std::optional<QByteArray> DeviceSocket::ReceiveSome(qsizetype max)
{
    QByteArray buf(max, Qt::Uninitialized);
    ssize_t r;
    do {
        r = fd_ >= 0 ? ::recv(fd_, buf.data(), max, 0) : -1;
    } while (r < 0 && errno == EINTR);
    if (r <= 0)
        return std::nullopt;
    buf.truncate(r);
    return buf;
}

std::optional<qint32> DeviceSocket::ReceiveLength(qint32 limit)
{
    const auto bytes = ReceiveExact(4);
    if (!bytes)
        return std::nullopt;
    const qint32 n = qFromLittleEndian<qint32>(bytes->constData());
    if (n <= 0 || n > limit)
        return std::nullopt;
    return n;
}

void SetDebugChannelHooks(DebugChannelHooks hooks)
{
    std::lock_guard lock(g_hooksMutex);
    g_hooks = std::move(hooks);
}

int ParseDebugPort(const QByteArray& answer)
{
    const qsizetype colon = answer.indexOf(':');
    const QByteArray tail = colon < 0 ? answer : answer.mid(colon + 1);
    qsizetype n = 0;
    while (n < tail.size() && n < 9 && tail[n] >= '0' && tail[n] <= '9')
        ++n;
    const int port = tail.left(n).toInt();
    return port <= 65535 ? port : 0; // no port has more digits: the answer is damaged
}

bool PingDeviceApp()
{
    if (GetCurrentDevice().isEmpty()) {
        g_bDeviceAppAlive = false;
        return false;
    }
    DeviceSocket s;
    const bool alive = s.SetTimeouts(kShortTimeoutMs) && s.ConnectWithTimeout(g_nAppHeartbeatPort)
                       && s.SendAll(QByteArrayLiteral("heart")) && s.ReceiveExact(2) == QByteArrayLiteral("OK");
    g_bDeviceAppAlive = alive;
    return alive;
}

bool GetDeviceScreenshot(const QString& path, int snapshotMode, int homeOrientation, QString* why)
{
    DeviceSocket s;
    if (!OpenCommandPort(s, kLongTimeoutMs))
        return false;
    if (!s.SendAll(QByteArrayLiteral("screen"))) {
        QuvMessageBox(QStringLiteral("获取手机快照失败，请重新操作!"));
        return false;
    }
    if (!s.ReceiveExact(2) || !s.SendAll(QStringLiteral("%1|%2").arg(snapshotMode).arg(homeOrientation).toLatin1()))
        return false;
    const auto length = s.ReceiveLength(kMaxScreenshotBytes);
    if (!length)
        return false;
    // The picture goes to the file as it arrives; a transfer that ends early leaves no file.
    AtomicFile file(path, Durability::Cache);
    const auto cannotWrite = [&](const WriteResult& result) {
        if (why)
            *why = QStringLiteral("%1\n%2").arg(path, WriteFailureReason(path, result));
        return false;
    };
    if (const WriteResult opened = file.Open(); opened.failed())
        return cannotWrite(opened);
    for (qsizetype left = *length; left > 0;) {
        const auto chunk = s.ReceiveSome(std::min(left, kScreenshotChunk));
        if (!chunk)
            return false;
        if (const WriteResult written = file.Write(*chunk); written.failed())
            return cannotWrite(written);
        left -= chunk->size();
    }
    if (const WriteResult committed = file.Commit(); committed.failed())
        return cannotWrite(committed);
    return true;
}

QString RemoteOcr(const QString& dictPath, const QString& region, const QString& colour, const QString& similarity)
{
    return Recognise(QByteArrayLiteral("ocr"), dictPath,
                     QStringLiteral("ocr,%1,%2,%3").arg(region, colour.trimmed(), similarity.trimmed()));
}

QString RemoteFindText(const QString& dictPath, const QString& region, const QString& colour, const QString& similarity,
                       const QString& text)
{
    return Recognise(QByteArrayLiteral("findstr"), dictPath,
                     QStringLiteral("ft,%1,%2,%3,%4").arg(region, text.trimmed(), colour.trimmed(), similarity.trimmed()));
}

QString GetInstalledApps()
{
    const QString failed = QStringLiteral("-1");
    DeviceSocket s;
    if (!OpenCommandPort(s, kLongTimeoutMs))
        return failed;
    if (!s.SendAll(QByteArrayLiteral("getallapkinfo"))) {
        QuvMessageBox(QStringLiteral("获取QUV项目列表失败，请重新操作!"));
        return failed;
    }
    const auto length = s.ReceiveLength(kMaxAppListBytes);
    if (!length)
        return failed;
    const auto text = s.ReceiveExact(*length);
    return text ? QString::fromUtf8(*text) : failed;
}

namespace {
// The session's own forward to the runtime's command port of `serial`, from the first free port;
// 0 with the failure in *why.
int ForwardSessionCommandPort(const QString& serial, QString* why)
{
    const int port = FindFreeDebugPort(g_nDebugPortFirst, g_nDebugPortCount);
    if (port == 0) {
        *why = QStringLiteral("错误:无可以使用的端口号!");
        return 0;
    }
    return ForwardSessionPort(serial, port, kDeviceCommandPort, why) ? port : 0;
}

// Tells the runtime behind `port` (the phone in use's when 0) that the debug session ended; true
// when it took it.
bool SendDebugEnd(int port, bool report)
{
    DeviceSocket s;
    if (!OpenCommandPort(s, kShortTimeoutMs, report, port))
        return false;
    if (!s.SendAll(QByteArrayLiteral("qddebugend"))) {
        if (report)
            QuvMessageBox(kSendFailed);
        return false;
    }
    return s.ReceiveExact(2).has_value();
}
} // namespace

bool StartDeviceDebug(const QString& serial)
{
    unsigned ticket;
    {
        std::lock_guard lock(g_sessionMutex);
        g_session = SessionPhone{serial, 0};
        ticket = ++g_sessionChanges;
    }
    const auto ended = [ticket] {
        std::lock_guard lock(g_sessionMutex);
        return g_sessionChanges != ticket;
    };
    // Cut short by the caller's stop or by the session's end: no message box.
    const auto quiet = [&ended] { return CurrentStopToken().stop_requested() || ended(); };
    QString why;
    const int port = ForwardSessionCommandPort(serial, &why);
    if (port == 0) {
        if (!quiet())
            QuvMessageBox(why);
        return false;
    }
    {
        std::lock_guard lock(g_sessionMutex);
        if (g_sessionChanges != ticket)
            return false; // ended before the phone heard of it
        g_session->commandPort = port;
    }
    DeviceSocket s;
    if (!OpenCommandPort(s, kShortTimeoutMs, !quiet(), port))
        return false;
    if (!s.SendAll(QByteArrayLiteral("qddebugdata"))) {
        if (!quiet())
            QuvMessageBox(kSendFailed);
        return false;
    }
    if (!s.ReceiveExact(2))
        return false;
    static std::mt19937 random(static_cast<unsigned>(time(nullptr)));
    const int tag = static_cast<int>(random() % 100);
    g_nDebugSessionTag = tag;
    if (!s.SendAll(QStringLiteral("%1:%2|%3").arg(LocalAddress()).arg(kDebugReplyPort).arg(tag).toLatin1())) {
        if (!quiet())
            QuvMessageBox(kSendFailed);
        return false;
    }
    const auto answer = s.ReceiveSome(kDebugAnswerMax);
    if (!answer)
        return false;
    g_nDeviceDebugPort = ParseDebugPort(*answer);
    if (ended()) {
        // The end came while the phone took the handshake, and may have reached it first.
        SendDebugEnd(port, false);
        return false;
    }
    std::function<bool(const QString&, int)> open;
    {
        std::lock_guard lock(g_hooksMutex);
        open = g_hooks.open;
    }
    return !open || open(serial, g_nDeviceDebugPort);
}

bool StopDeviceDebug(bool report)
{
    g_nDebugSessionTag = -1;
    std::optional<SessionPhone> session;
    {
        std::lock_guard lock(g_sessionMutex);
        session = std::exchange(g_session, std::nullopt);
        ++g_sessionChanges;
    }
    std::function<void()> close;
    {
        std::lock_guard lock(g_hooksMutex);
        close = g_hooks.close;
    }
    if (close)
        close();
    bool took = true; // nothing of the session has reached its phone
    if (!session || session->commandPort != 0)
        took = SendDebugEnd(session ? session->commandPort : 0, report);
    return took;
}
