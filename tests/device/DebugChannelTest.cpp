// The debug channel over real sockets: a fake device listens where the (stubbed) bridge forward
// would put it, and the channel's port search, receive loop and sends are watched from its side.
#include "QuvTest.h"
#include "SimPhone.h"
#include "core/MessageBox.h"
#include "core/UiThread.h"
#include "device/AdbRunner.h"
#include "device/DebugChannel.h"
#include "device/DeviceGlobals.h"
#include "platform/Workers.h"

#include <gtest/gtest.h>
#include <QtEndian>
#include <arpa/inet.h>
#include <condition_variable>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using quvtest::MessageBoxRecorder;

namespace {

int Listen(int port, bool anyAddress = false)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A connection of an earlier test process on the port may still wait out its close (TIME_WAIT);
    // it does not stop a listener, and the port counts as taken all the same.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(anyAddress ? INADDR_ANY : INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The bridge's "forward --list" answer after the forwards "-s SERIAL forward tcp:L tcp:D" given.
QByteArray ForwardList(const QStringList& forwards)
{
    QByteArray list;
    for (const QString& f : forwards) {
        const QStringList a = f.split(u' ');
        if (a.size() == 5 && a[2] == u"forward")
            list += QStringLiteral("%1 %2 %3\n").arg(a[1], a[3], a[4]).toUtf8();
    }
    return list;
}

// Stands in for the bridge: "forward tcp:L tcp:D" makes the fake device listen on L.
class FakeDevice {
public:
    FakeDevice()
    {
        MessageBoxRecorder::Instance().Clear();
        g_nDebugSessionTag = 7;
        EXPECT_TRUE(devicetest::UseOwnDebugPorts());
        SetAdbExecutor([this](const QStringList& args, int, int, bool) -> QByteArray {
            if (args == QStringList{QStringLiteral("forward"), QStringLiteral("--list")})
                return ForwardList(forwards);
            forwards << args.join(u' ');
            const int f = args.indexOf(QStringLiteral("forward"));
            if (f >= 0)
                listenFd = Listen(args.value(f + 1).mid(4).toInt());
            return {};
        });
        channel.SetSink({[this](int line, const QString& file) { Record(QStringLiteral("paused %1 %2").arg(line).arg(file)); },
                         [this](const QByteArray& dump) { Record(QStringLiteral("vars ") + QString::fromUtf8(dump)); },
                         [this](const QString& text) { Record(QStringLiteral("text ") + text); },
                         [this] { ++lost; }});
    }
    ~FakeDevice()
    {
        channel.Close();
        for (int fd : {peer, listenFd})
            if (fd >= 0)
                ::close(fd);
        SetAdbExecutor({});
    }

    bool Open()
    {
        if (!channel.Open(QStringLiteral("127.0.0.1:5555"), 10090) || listenFd < 0)
            return false;
        peer = ::accept(listenFd, nullptr, nullptr);
        return peer >= 0;
    }
    void Send(const QByteArray& bytes) const { ASSERT_EQ(::send(peer, bytes.constData(), bytes.size(), MSG_NOSIGNAL), bytes.size()); }
    QByteArray Receive(qsizetype n) const
    {
        QByteArray out(n, '\0');
        qsizetype got = 0;
        while (got < n) {
            const ssize_t r = ::recv(peer, out.data() + got, n - got, 0);
            if (r <= 0)
                return out.left(got);
            got += r;
        }
        return out;
    }
    void Record(const QString& event)
    {
        std::lock_guard lock(mutex);
        events << event;
        changed.notify_all();
    }
    // Waits for n events; the receive thread delivers them.
    QStringList WaitEvents(qsizetype n)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(quvtest::kEventLimitMs), [&] { return events.size() >= n; });
        return events;
    }

    DebugChannel channel;
    QStringList forwards;
    int listenFd = -1;
    int peer = -1;
    std::mutex mutex;
    std::condition_variable changed;
    QStringList events;
    std::atomic<int> lost{0}; // calls of the sink's `closed`
};

} // namespace

TEST(DebugChannel, TakenPortIsSkippedAndForwardNamesTheDevice)
{
    FakeDevice device;
    const int taken = Listen(g_nDebugPortFirst, true);
    ASSERT_GE(taken, 0);
    ASSERT_TRUE(device.Open());
    // The next port up is taken unless a program outside the tests holds it by chance; either way
    // the taken one is skipped and the forward names the port that was chosen.
    const int chosen = device.channel.LocalPort();
    EXPECT_GT(chosen, g_nDebugPortFirst.load());
    EXPECT_LT(chosen, g_nDebugPortFirst.load() + g_nDebugPortCount.load());
    EXPECT_EQ(device.forwards, QStringList{QStringLiteral("-s 127.0.0.1:5555 forward tcp:%1 tcp:10090").arg(chosen)});
    ::close(taken);
}

// The channel takes its local port from its range alone: with every port of the range taken it
// refuses, even though the port after the range is free (there, tests running beside this one
// have ports of their own).
TEST(DebugChannel, ThePortIsTakenFromTheRangeAlone)
{
    const struct {
        const char* name;
        int count;              // the range's length, from g_nDebugPortFirst
        std::vector<int> taken; // ports listened on, as offsets from g_nDebugPortFirst
        int chosen;             // offset of the port forwarded; -1: none, the box says so
    } cases[] = {
        {"the first port taken", 2, {0}, 1},
        {"every port of the range taken", 2, {0, 1}, -1},
        {"the range's one port taken", 1, {0}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice device; // a run of eight ports of this process's own, none taken
        g_nDebugPortCount = c.count;
        std::vector<int> held;
        for (const int offset : c.taken) {
            held.push_back(Listen(g_nDebugPortFirst + offset, true));
            ASSERT_GE(held.back(), 0);
        }
        EXPECT_EQ(device.Open(), c.chosen >= 0);
        if (c.chosen >= 0) {
            EXPECT_EQ(device.forwards, QStringList{QStringLiteral("-s 127.0.0.1:5555 forward tcp:%1 tcp:10090").arg(g_nDebugPortFirst + c.chosen)});
            EXPECT_TRUE(MessageBoxRecorder::Instance().Calls().empty());
        } else {
            EXPECT_TRUE(device.forwards.isEmpty()) << device.forwards.join(u'|').toStdString();
            ASSERT_EQ(MessageBoxRecorder::Instance().Calls().size(), 1);
            EXPECT_EQ(MessageBoxRecorder::Instance().Calls().front().text, QStringLiteral("错误:无可以使用的端口号!"));
        }
        for (const int fd : held)
            ::close(fd);
    }
}

TEST(DebugChannel, RefusesWithoutDeviceOrPort)
{
    FakeDevice device;
    EXPECT_FALSE(device.channel.Open(QString(), 10090));
    g_nDebugPortFirst = 70000; // no port in range
    EXPECT_FALSE(device.channel.Open(QStringLiteral("s"), 10090));
    EXPECT_FALSE(device.channel.SendCommand(kDebugMsgRun));
    QStringList texts;
    for (const auto& c : MessageBoxRecorder::Instance().Calls())
        texts << c.text;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("未选择设备，请选择设备！"), QStringLiteral("错误:无可以使用的端口号!"),
                                  QStringLiteral("错误：无效套接字!")}));
}

// A serial that is no single safe argument, or a device port that no port can be, reaches no command.
TEST(DebugChannel, BadSerialOrDevicePortRunsNoCommand)
{
    FakeDevice device;
    EXPECT_FALSE(device.channel.Open(QStringLiteral("127.0.0.1:5555\n"), 10090));
    EXPECT_FALSE(device.channel.Open(QStringLiteral("-P"), 10090));
    EXPECT_FALSE(device.channel.Open(QStringLiteral("127.0.0.1:5555"), 123456789));
    EXPECT_FALSE(device.channel.Open(QStringLiteral("127.0.0.1:5555"), 0));
    EXPECT_TRUE(device.forwards.isEmpty()) << device.forwards.join(u'|').toStdString();
}

TEST(DebugChannel, FramesOfOtherTagsAndTypesAreReadAndDropped)
{
    FakeDevice device;
    ASSERT_TRUE(device.Open());
    // Wrong tag with a body, an unknown type with a body, then a header split in two sends:
    // only the right frames arrive, in order, and the stream stays in step.
    device.Send(EncodeDebugFrame(kDebugMsgPaused, 99, EncodePausedBody(5, QStringLiteral("/wrong.t"))));
    device.Send(EncodeDebugFrame(kDebugMsgUnused, 7, QByteArray(300, 'z')));
    const QByteArray paused = EncodeDebugFrame(kDebugMsgPaused, 7, EncodePausedBody(12, QStringLiteral("/p/源/b.t")));
    device.Send(paused.left(5));
    device.Send(paused.mid(5));
    device.Send(EncodeDebugFrame(kDebugMsgVariables, 7, QByteArray("dump\0tail", 9)));
    device.Send(EncodeDebugFrame(kDebugMsgText, 7, QStringLiteral("你好").toUtf8()));
    EXPECT_EQ(device.WaitEvents(3), (QStringList{QStringLiteral("paused 12 /p/源/b.t"), QStringLiteral("vars dump"),
                                                 QStringLiteral("text 你好")}));
}

TEST(DebugChannel, DeviceClosingMidFrameOrOversizedEndsTheLoopWithoutDelivery)
{
    for (const bool oversized : {false, true}) {
        FakeDevice device;
        ASSERT_TRUE(device.Open());
        if (oversized) {
            device.Send(EncodeDebugHeader({kDebugMsgVariables, 0x7fffffff, 7}));
        } else {
            device.Send(EncodeDebugHeader({kDebugMsgPaused, 100, 7}) + QByteArray(10, 'x'));
            ::shutdown(device.peer, SHUT_WR);
        }
        // The receive thread ends on its own, having delivered nothing, and says the channel is lost.
        EXPECT_TRUE(quvtest::WaitUntil([&] { return !device.channel.Receiving(); }, quvtest::kEventLimitMs)) << oversized;
        EXPECT_TRUE(quvtest::WaitUntil([&] { return device.lost == 1; }, quvtest::kEventLimitMs)) << oversized;
        device.channel.Close();
        EXPECT_TRUE(device.events.isEmpty()) << oversized;
        EXPECT_EQ(device.lost, 1) << oversized;
        EXPECT_FALSE(device.channel.IsOpen());
    }
}

TEST(DebugChannel, CloseWakesABlockedReceiveAndSendsArriveWhole)
{
    FakeDevice device;
    ASSERT_TRUE(device.Open());
    ASSERT_TRUE(device.channel.SendCommand(kDebugMsgStepInto));
    EXPECT_EQ(device.Receive(12), EncodeDebugHeader({kDebugMsgStepInto, 0, 0}));
    ASSERT_TRUE(device.channel.SendBreakpoints({{QStringLiteral("/a.t"), 4}}));
    const QByteArray bp = device.Receive(12 + kBreakpointPacketSize);
    EXPECT_EQ(bp.left(12), EncodeDebugHeader({kDebugMsgBreakpoints, static_cast<int32_t>(kBreakpointPacketSize), 0}));
    EXPECT_EQ(DecodeBreakpointPacket(bp.mid(12)), (std::vector<BreakpointEntry>{{QStringLiteral("/a.t"), 4}}));

    const QString dir = quvtest::TestTempDir();
    quvtest::WriteFileBytes(dir + QStringLiteral("/TAP.RC"), "package");
    quvtest::WriteFileBytes(dir + QStringLiteral("/tap.rc.bak"), "old");
    EXPECT_FALSE(device.channel.SendFile(dir + QStringLiteral("/tap.rc.bak")));
    ASSERT_TRUE(device.channel.SendFile(dir + QStringLiteral("/TAP.RC")));
    EXPECT_EQ(device.Receive(12 + 260 + 7), EncodeFileFrame(QStringLiteral("TAP.RC"), "package", 7));

    // The receive thread is blocked waiting for a header; Close must not hang, and a channel closed
    // here is no lost one.
    device.channel.Close();
    EXPECT_FALSE(device.channel.IsOpen());
    EXPECT_TRUE(device.Receive(1).isEmpty());
    EXPECT_EQ(device.lost, 0);
}

TEST(DebugChannel, CloseCutsAFileTransferShort)
{
    // The stop command (interface thread) must not wait for a large package to trickle out to a
    // slow device: closing ends the transfer, which then fails.
    FakeDevice device;
    ASSERT_TRUE(device.Open());
    const QString path = quvtest::TestTempDir() + QStringLiteral("/tap.rc");
    quvtest::WriteFileBytes(path, std::string(15 * 1024 * 1024, 'p'));
    std::atomic<qsizetype> received{0};
    std::atomic<bool> closed{false};
    std::thread reader([&] {
        char buffer[16384];
        while (!closed) {
            const ssize_t n = ::recv(device.peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            received += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::atomic<int> sent{-1};
    std::thread sender([&] { sent = device.channel.SendFile(path) ? 1 : 0; });
    ASSERT_TRUE(quvtest::WaitUntil([&] { return received > 256 * 1024; }, 30000));
    device.channel.Close();
    closed = true;
    sender.join();
    reader.join();
    EXPECT_EQ(sent, 0);
    EXPECT_LT(received.load(), 12 + 260 + 15 * 1024 * 1024);
}

TEST(DebugChannel, CloseFromTheInterfaceThreadNeverWaitsForAnOpenInProgress)
{
    // The stop command (interface thread) closes the channel while a debug run's Open waits for
    // the bridge or for the interface thread to answer its message box. Close must come back at
    // once: had Open kept the channel's lock across those waits, the interface thread would wait
    // for Open and Open for the interface thread.
    enum class Blocked { BridgeCall, MessageBox };
    for (const Blocked blocked : {Blocked::BridgeCall, Blocked::MessageBox}) {
        MessageBoxRecorder::Instance().Clear();
        ASSERT_TRUE(devicetest::UseOwnDebugPorts()); // nothing listens: the connect fails
        std::mutex mutex;
        std::condition_variable changed;
        bool waiting = false, release = false;
        const auto signalWaiting = [&] {
            std::lock_guard lock(mutex);
            waiting = true;
            changed.notify_all();
        };
        QStringList made;
        SetAdbExecutor([&](const QStringList& args, int, int, bool) -> QByteArray {
            if (blocked == Blocked::BridgeCall) {
                signalWaiting();
                std::unique_lock lock(mutex);
                changed.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
            }
            if (args == QStringList{QStringLiteral("forward"), QStringLiteral("--list")})
                return ForwardList(made);
            made << args.join(u' ');
            return {};
        });
        SetMessageBoxHook([&](const QString& text, const QString& caption, unsigned type) {
            signalWaiting();
            return RunOnUiThread([&] { return MessageBoxRecorder::Instance().Answer(text, caption, type); });
        });
        DebugChannel channel;
        std::atomic<int> opened{-1};
        WorkerPtr opener = StartWorker("open", [&](std::stop_token) {
            opened = channel.Open(QStringLiteral("127.0.0.1:5555"), 10090) ? 1 : 0;
        });
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return waiting; }));
        }
        // This thread stands for the interface thread: it serves no events while it closes.
        std::atomic<bool> closed{false};
        std::thread stop([&] {
            channel.Close();
            closed = true;
        });
        // The blocked call is released only afterwards: a close that waited for it would not end.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(quvtest::kEventLimitMs);
        while (!closed && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(closed.load()) << (blocked == Blocked::BridgeCall ? "bridge call" : "message box");
        {
            std::lock_guard lock(mutex);
            release = true;
            changed.notify_all();
        }
        ASSERT_TRUE(quvtest::WaitUntil([&] { return opener->Finished(); }, 30000));
        stop.join();
        EXPECT_EQ(opened.load(), 0);
        EXPECT_FALSE(channel.IsOpen());
        // Overtaken by the Close, an Open still at the bridge gives up without a box.
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                  blocked == Blocked::BridgeCall ? QStringList()
                                                 : QStringList{QStringLiteral("错误:连接APPDebug数据交互通道失败!")});
    }
    SetAdbExecutor({});
    SetMessageBoxHook([](const QString& text, const QString& caption, unsigned type) {
        return MessageBoxRecorder::Instance().Answer(text, caption, type);
    });
}

TEST(DebugChannel, BreakpointsPostedDuringAnUploadDoNotWaitForItAndFollowThePackage)
{
    // A slow device: the package is still going out when the user toggles a breakpoint. The
    // interface thread's post returns while the upload holds the send lock; the table follows the
    // package whole once the device reads on.
    FakeDevice device;
    ASSERT_TRUE(device.Open());
    const QString path = quvtest::TestTempDir() + QStringLiteral("/tap.rc");
    const qsizetype size = 16 * 1024 * 1024;
    quvtest::WriteFileBytes(path, std::string(static_cast<size_t>(size), 'p'));
    std::atomic<int> sent{-1};
    std::thread uploader([&] { sent = device.channel.SendFile(path) ? 1 : 0; });
    // The device has bytes waiting and reads none: the upload is inside its send.
    ASSERT_TRUE(quvtest::WaitUntil([&] {
        pollfd p{device.peer, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }, quvtest::kEventLimitMs));

    const std::vector<BreakpointEntry> first{{QStringLiteral("/p/a.t"), 3}};
    const std::vector<BreakpointEntry> second{{QStringLiteral("/p/a.t"), 3}, {QStringLiteral("/p/b.t"), 9}};
    EXPECT_TRUE(device.channel.PostBreakpoints(first));
    EXPECT_TRUE(device.channel.PostBreakpoints(second));
    EXPECT_EQ(sent, -1) << "the post waited for the upload";

    const QByteArray file = device.Receive(12 + 260 + size);
    uploader.join();
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(file.left(12), EncodeDebugHeader({kDebugMsgFile, static_cast<int32_t>(size), 7}));
    // Each frame arrives whole; the newest table is the last one sent.
    std::vector<BreakpointEntry> last;
    for (;;) {
        const QByteArray frame = device.Receive(12 + kBreakpointPacketSize);
        ASSERT_EQ(frame.size(), 12 + kBreakpointPacketSize);
        ASSERT_EQ(frame.left(12), EncodeDebugHeader({kDebugMsgBreakpoints, static_cast<int32_t>(kBreakpointPacketSize), 0}));
        last = DecodeBreakpointPacket(frame.mid(12)).value_or(std::vector<BreakpointEntry>{});
        if (last == second)
            break;
        ASSERT_EQ(last, first);
    }
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty());
}

TEST(DebugChannel, PostingWithoutAnOpenChannelSaysSo)
{
    FakeDevice device;
    EXPECT_FALSE(device.channel.PostBreakpoints({{QStringLiteral("/p/a.t"), 1}}));
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("错误：无效套接字!")});
}

// A sink may close the channel it is called from (a pause that ends the session). The receive
// thread cannot wait for itself, so it finishes after that Close; the owner's later Close, a new
// Open and the channel's end must still wait for it and see its state right.
TEST(DebugChannel, CloseFromTheSinkLeavesTheOwnerToWaitForTheReceiveThread)
{
    enum class Then { Destroy, Reopen };
    for (const Then then : {Then::Destroy, Then::Reopen}) {
        FakeDevice device;
        auto channel = std::make_unique<DebugChannel>();
        std::mutex mutex;
        std::condition_variable changed;
        bool closedInSink = false, ownerDone = false;
        channel->SetSink({[&](int, const QString&) {
                              channel->Close();
                              std::unique_lock lock(mutex);
                              closedInSink = true;
                              changed.notify_all();
                              // Held back until the owner is done, if the owner does not wait for
                              // this thread; bounded, for an owner that rightly waits.
                              changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return ownerDone; });
                          },
                          {}, {}});
        const auto open = [&] {
            if (!channel->Open(QStringLiteral("127.0.0.1:5555"), 10090) || device.listenFd < 0)
                return -1;
            const int peer = ::accept(device.listenFd, nullptr, nullptr);
            ::close(std::exchange(device.listenFd, -1));
            return peer;
        };
        const int first = open();
        ASSERT_GE(first, 0);
        const QByteArray paused = EncodeDebugFrame(kDebugMsgPaused, 7, EncodePausedBody(3, QStringLiteral("/a.t")));
        ASSERT_EQ(::send(first, paused.constData(), paused.size(), MSG_NOSIGNAL), paused.size());
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(quvtest::kEventLimitMs), [&] { return closedInSink; }));
        }
        EXPECT_FALSE(channel->IsOpen());
        if (then == Then::Destroy) {
            // The receive thread still runs in the sink: destroying the channel waits for it.
            channel.reset();
        } else {
            // Opened again by the owner: the Open waits for the old thread, and the old thread's end
            // is not taken for the end of the new session.
            const int second = open();
            ASSERT_GE(second, 0);
            EXPECT_TRUE(channel->Receiving());
            EXPECT_TRUE(channel->IsOpen());
            ::close(second);
        }
        {
            std::lock_guard lock(mutex);
            ownerDone = true;
            changed.notify_all();
        }
        ::close(first);
    }
}

// The sink may be replaced while the receive thread is inside the old one: the old sink and what
// it holds stay alive until its call returns, and the next frame goes to the new sink.
TEST(DebugChannel, ASinkReplacedDuringItsCallFinishesAndTheNextFrameGoesToTheNewOne)
{
    FakeDevice device;
    ASSERT_TRUE(device.Open());
    std::mutex mutex;
    std::condition_variable changed;
    bool inOld = false, replaced = false;
    auto label = std::make_shared<QString>(QStringLiteral("old"));
    device.channel.SetSink({{}, {}, [&, label](const QString& text) {
                                {
                                    std::unique_lock lock(mutex);
                                    inOld = true;
                                    changed.notify_all();
                                    changed.wait_for(lock, std::chrono::milliseconds(quvtest::kEventLimitMs), [&] { return replaced; });
                                }
                                device.Record(*label + u' ' + text);
                            }});
    label.reset(); // only the old sink holds it now
    device.Send(EncodeDebugFrame(kDebugMsgText, 7, "a"));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(quvtest::kEventLimitMs), [&] { return inOld; }));
    }
    // Replacing does not wait for the call in progress.
    device.channel.SetSink({{}, {}, [&](const QString& text) { device.Record(QStringLiteral("new ") + text); }});
    {
        std::lock_guard lock(mutex);
        replaced = true;
        changed.notify_all();
    }
    device.Send(EncodeDebugFrame(kDebugMsgText, 7, "b"));
    EXPECT_EQ(device.WaitEvents(2), (QStringList{QStringLiteral("old a"), QStringLiteral("new b")}));
}
