#include "device/DebugChannel.h"

#include "core/MessageBox.h"
#include "device/AdbRunner.h"
#include "device/DeviceGlobals.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

std::atomic<int> g_nDebugPortFirst{20080};
std::atomic<int> g_nDebugPortCount{kDebugPortCount};

namespace {
enum class Read { Done, Closed, Stopped };

// Reads exactly n bytes, waiting across receive time-outs until the stop token is set.
Read ReadExact(int fd, char* p, qsizetype n, const std::stop_token& stop)
{
    qsizetype got = 0;
    while (got < n) {
        if (stop.stop_requested())
            return Read::Stopped;
        const ssize_t r = ::recv(fd, p + got, static_cast<size_t>(n - got), 0);
        if (r > 0) {
            // The PC writes nothing between a device's frames, so no reply carries the ACK: a
            // delayed ACK would hold the device's next frame behind the bridge's Nagle for the
            // length of the delayed-ACK timer. The kernel clears the flag now and then; it is set
            // again after every read.
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
            got += r;
            continue;
        }
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        return Read::Closed;
    }
    return Read::Done;
}
} // namespace

int FindFreeDebugPort(int first, int count)
{
    for (int port = first; port < first + count && port <= 65535; ++port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return 0;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (bound)
            return port;
    }
    return 0;
}

DebugChannel& TheDebugChannel()
{
    static DebugChannel channel;
    return channel;
}

DebugChannel::~DebugChannel()
{
    Close();
    // A sender still running fails at once on the closed connection.
    std::unique_lock lock(postMutex_);
    postDone_.wait(lock, [this] { return !posting_; });
}

void DebugChannel::SetSink(DebugChannelSink sink)
{
    auto next = std::make_shared<const DebugChannelSink>(std::move(sink));
    std::lock_guard life(lifeMutex_);
    // The old sink goes with the last call that still holds it, outside the lock.
    sink_.swap(next);
}

std::shared_ptr<const DebugChannelSink> DebugChannel::Sink()
{
    std::lock_guard life(lifeMutex_);
    return sink_;
}

bool DebugChannel::IsOpen() const
{
    // Not the send lock: an upload holds it for as long as the device takes.
    return liveFd_ >= 0;
}

bool DebugChannel::Open(const QString& serial, int devicePort)
{
    if (serial.isEmpty()) {
        QuvMessageBox(QStringLiteral("未选择设备，请选择设备！"));
        return false;
    }
    // Both go on the bridge's command line: a serial that is no single safe argument or a port no
    // port can be opens nothing.
    if (!IsValidSerial(serial) || devicePort <= 0 || devicePort > 65535)
        return false;
    Close();
    unsigned ticket;
    {
        std::lock_guard life(lifeMutex_);
        ticket = ++opens_;
    }
    // A Close since the ticket was taken ends this Open without a word.
    const auto overtaken = [this, ticket] {
        std::lock_guard life(lifeMutex_);
        return opens_ != ticket;
    };
    const int port = FindFreeDebugPort(g_nDebugPortFirst, g_nDebugPortCount);
    localPort_ = port;
    if (port == 0) {
        QuvMessageBox(QStringLiteral("错误:无可以使用的端口号!"));
        return false;
    }
    // Only a forward the bridge made and lists is connected to: whatever else listens on the
    // port never gets the session's data.
    QString forwardFailure;
    const bool forwarded = ForwardSessionPort(serial, port, devicePort, &forwardFailure);
    if (overtaken())
        return false;
    if (!forwarded) {
        // A bridge ended by the program's end is no failure to report.
        if (!CurrentStopToken().stop_requested())
            QuvMessageBox(forwardFailure);
        return false;
    }

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Every frame leaves at once; a send never blocks longer than the send time-out.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    const timeval rcv{kReceiveTimeoutMs / 1000, (kReceiveTimeoutMs % 1000) * 1000};
    const timeval snd{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The connect waits at most the send time-out (SO_SNDTIMEO bounds a blocking connect).
    bool connected;
    {
        const SocketStopGuard guard(fd, CurrentStopToken());
        connected = !CurrentStopToken().stop_requested()
                    && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    if (!connected) {
        ::close(fd);
        if (!overtaken() && !CurrentStopToken().stop_requested())
            QuvMessageBox(QStringLiteral("错误:连接APPDebug数据交互通道失败!"));
        return false;
    }
    std::lock_guard life(lifeMutex_);
    if (opens_ != ticket) {
        ::close(fd);
        return false;
    }
    {
        std::lock_guard lock(sendMutex_);
        fd_ = fd;
    }
    liveFd_ = fd;
    receiving_ = true;
    receiver_ = StartWorker("debug channel", [this, fd, ticket](std::stop_token stop) {
        {
            // The token wakes a receive that waits for the device.
            const SocketStopGuard guard(fd, stop);
            ReceiveLoop(fd, stop);
        }
        bool lost = false;
        {
            // Closed meanwhile, and maybe opened again: the state is no longer this thread's.
            std::lock_guard ended(lifeMutex_);
            if (opens_ == ticket) {
                receiving_ = false;
                lost = !stop.stop_requested();
            }
        }
        // Nobody closed it here: the device did, or its stream went wrong.
        if (lost)
            if (const std::shared_ptr<const DebugChannelSink> sink = Sink(); sink && sink->closed)
                sink->closed();
    });
    if (!receiver_) {
        receiving_ = false;
        liveFd_ = -1;
        std::lock_guard lock(sendMutex_);
        fd_ = -1;
        ::close(fd);
        return false;
    }
    return true;
}

void DebugChannel::Close()
{
    WorkerPtr receiver;
    std::vector<WorkerPtr> waitFor;
    {
        std::lock_guard life(lifeMutex_);
        ++opens_;
        receiving_ = false;
        receiver = std::move(receiver_);
        receiver_.reset();
        const auto onThisThread = [](const WorkerPtr& w) { return w->OnThisThread(); };
        if ((receiver && receiver->OnThisThread()) ||
            std::any_of(selfClosed_.begin(), selfClosed_.end(), onThisThread)) {
            // Called from a sink: that receive thread cannot wait for itself, nor for another one
            // (which may be waiting in a sink of its own); it ends after the sink returns, and the
            // next Close from elsewhere waits for it.
            std::erase_if(selfClosed_, [](const WorkerPtr& w) { return w->Finished(); });
            if (receiver)
                selfClosed_.push_back(receiver);
        } else {
            waitFor = std::exchange(selfClosed_, {});
            if (receiver)
                waitFor.push_back(receiver);
        }
    }
    if (receiver)
        receiver->RequestStop();
    // A send in progress holds the send lock for as long as the device keeps reading: the
    // connection is shut down first, so that send fails at once instead of being waited for.
    if (const int live = liveFd_.exchange(-1); live >= 0)
        ::shutdown(live, SHUT_RDWR);
    int fd;
    {
        std::lock_guard lock(sendMutex_);
        fd = fd_;
        fd_ = -1;
    }
    // A closed descriptor does not wake a blocked receive; shutting the connection down does.
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    for (const WorkerPtr& w : waitFor)
        w->Wait();
    if (fd >= 0)
        ::close(fd);
}

void DebugChannel::ReceiveLoop(int fd, const std::stop_token& stop)
{
    QByteArray header(kDebugHeaderSize, '\0');
    while (!stop.stop_requested()) {
        if (ReadExact(fd, header.data(), kDebugHeaderSize, stop) != Read::Done)
            return;
        const DebugMsgHeader h = *DecodeDebugHeader(header);
        if (h.size < 0 || h.size > kMaxDebugBodySize)
            return; // the stream cannot be trusted any further
        QByteArray body(h.size, Qt::Uninitialized);
        if (h.size > 0 && ReadExact(fd, body.data(), h.size, stop) != Read::Done)
            return;
        if (h.tag != g_nDebugSessionTag)
            continue;
        const std::shared_ptr<const DebugChannelSink> sink = Sink();
        if (!sink)
            continue;
        switch (h.type) {
        case kDebugMsgPaused:
            if (const auto at = DecodePausedBody(body); at && sink->paused)
                sink->paused(at->line, at->file);
            break;
        case kDebugMsgVariables: {
            // The dump is text up to its first zero byte.
            const qsizetype zero = body.indexOf('\0');
            if (sink->variables)
                sink->variables(zero < 0 ? body : body.left(zero));
            break;
        }
        case kDebugMsgText: {
            const qsizetype zero = body.indexOf('\0');
            if (sink->text)
                sink->text(QString::fromUtf8(zero < 0 ? body : body.left(zero)));
            break;
        }
        default:
            break;
        }
    }
}

bool DebugChannel::SendBytes(const QByteArray& frame)
{
    std::lock_guard lock(sendMutex_);
    if (fd_ < 0)
        return false;
    qsizetype sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(fd_, frame.constData() + sent, static_cast<size_t>(frame.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

bool DebugChannel::SendCommand(int32_t type)
{
    if (!IsOpen()) {
        QuvMessageBox(QStringLiteral("错误：无效套接字!"));
        return false;
    }
    if (!SendBytes(EncodeDebugFrame(type, 0))) {
        QuvMessageBox(QStringLiteral("发送command失败，请检测网络!"));
        return false;
    }
    return true;
}

bool DebugChannel::SendBreakpoints(const std::vector<BreakpointEntry>& entries)
{
    if (!IsOpen()) {
        QuvMessageBox(QStringLiteral("错误：无效套接字!"));
        return false;
    }
    if (!SendBytes(EncodeDebugFrame(kDebugMsgBreakpoints, 0, EncodeBreakpointPacket(entries)))) {
        QuvMessageBox(QStringLiteral("发送breakPointInfo失败，请检测网络!"));
        return false;
    }
    return true;
}

bool DebugChannel::PostBreakpoints(const std::vector<BreakpointEntry>& entries)
{
    if (!IsOpen()) {
        QuvMessageBox(QStringLiteral("错误：无效套接字!"));
        return false;
    }
    QByteArray frame = EncodeDebugFrame(kDebugMsgBreakpoints, 0, EncodeBreakpointPacket(entries));
    {
        std::lock_guard lock(postMutex_);
        posted_ = std::move(frame);
        if (posting_)
            return true; // the running sender takes the newest table
        posting_ = true;
    }
    if (StartWorker("debug breakpoints", [this](std::stop_token) { SendPosted(); }))
        return true;
    std::lock_guard lock(postMutex_);
    posted_.reset();
    posting_ = false;
    postDone_.notify_all();
    return false;
}

void DebugChannel::SendPosted()
{
    for (;;) {
        QByteArray frame;
        {
            std::lock_guard lock(postMutex_);
            if (!posted_) {
                posting_ = false;
                postDone_.notify_all();
                return;
            }
            frame = std::move(*posted_);
            posted_.reset();
        }
        // A closed channel (the session ended) or the program's end is no failure to report.
        if (!SendBytes(frame) && IsOpen() && !ProgramStopping())
            QuvMessageBox(QStringLiteral("发送breakPointInfo失败，请检测网络!"));
    }
}

bool DebugChannel::SendFile(const QString& path)
{
    if (path.right(6).compare(QStringLiteral("tap.rc"), Qt::CaseInsensitive) != 0)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDebugBodySize)
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        return false;
    return SendBytes(EncodeFileFrame(QFileInfo(path).fileName(), bytes, g_nDebugSessionTag));
}
