// The bridge port watcher against a fixture server that speaks the bridge server's protocol, and
// against the real bridge server.
#include "QuvTest.h"
#include "SimPhone.h"
#include "device/AdbRunner.h"
#include "device/PortWatcher.h"
#include "platform/TcpPortOwner.h"

#include <QDeadlineTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QThread>

namespace {

// A server on 127.0.0.1 that answers "host:version" with a fixed version (or, as a foreign
// program, with a text of its own) and records "host:kill".
class FixtureServer {
public:
    explicit FixtureServer(int version, bool bridge = true) : version_(version), bridge_(bridge)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FixtureServer()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int Port() const { return port_; }
    bool Killed() const { return killed_; }
    int Requests() const { return requests_; }

private:
    void Serve()
    {
        while (!stop_ && !killed_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1)
                continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                continue;
            char head[4];
            if (::recv(c, head, 4, MSG_WAITALL) == 4) {
                const int n = QByteArray(head, 4).toInt(nullptr, 16);
                QByteArray req(n, '\0');
                ::recv(c, req.data(), n, MSG_WAITALL);
                ++requests_;
                QByteArray reply;
                if (!bridge_)
                    reply = "HTTP/1.1 400 Bad Request\r\n\r\n";
                else if (req == "host:version")
                    reply = "OKAY0004" + QByteArray::number(version_, 16).rightJustified(4, '0');
                else if (req == "host:kill") {
                    reply = "OKAY";
                    killed_ = true;
                } else
                    reply = "FAIL0007unknown";
                ::send(c, reply.constData(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(c);
        }
    }

    int version_;
    bool bridge_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> killed_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// Our own bridge reports version 41 and records how often it was asked.
struct OwnBridge {
    OwnBridge()
    {
        SetAdbExecutor([this](const QStringList& args, int, int, bool) -> QByteArray {
            ++runs;
            return args == QStringList{QStringLiteral("version")} ? "Android Debug Bridge version 1.0.41\nVersion 29.0.6-debian\n"
                                                                    : "";
        });
    }
    ~OwnBridge() { SetAdbExecutor({}); }
    std::atomic<int> runs{0};
};

} // namespace

TEST(PortWatcher, DecidesFromTheServerOnThePort)
{
    OwnBridge own;
    const struct {
        int version;
        bool bridge;
        PortOwnerAction action;
    } cases[] = {{41, true, PortOwnerAction::Leave}, {39, true, PortOwnerAction::StopServer}, {39, false, PortOwnerAction::Leave}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        FixtureServer server(c.version, c.bridge);
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.Port()));
        EXPECT_EQ(GetAdbPortOwner(), getpid());
        CTcpMng watcher;
        EXPECT_EQ(watcher.CheckOnce(), c.action);
        EXPECT_EQ(server.Killed(), c.action == PortOwnerAction::StopServer);
    }
}

TEST(PortWatcher, NothingRunsWhenNoOneOwnsThePort)
{
    OwnBridge own;
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(devicetest::FreePort()));
    EXPECT_EQ(GetAdbPortOwner(), -1);
    CTcpMng watcher;
    EXPECT_EQ(watcher.CheckOnce(), PortOwnerAction::Leave);
    EXPECT_EQ(own.runs, 0);
}

TEST(PortWatcher, TheLoopStopsAForeignServerSoon)
{
    OwnBridge own;
    FixtureServer server(32);
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.Port()));
    CTcpMng watcher;
    ASSERT_TRUE(watcher.Start());
    QDeadlineTimer deadline(quvtest::kEventLimitMs);
    while (!server.Killed() && !deadline.hasExpired())
        QThread::msleep(50);
    watcher.StopAndWait();
    EXPECT_TRUE(server.Killed());
}

TEST(PortWatcher, OurOwnServerIsLeftAlone)
{
    QUV_SKIP_WITHOUT_TOOL("adb");
    ASSERT_TRUE(InitDeviceLink());
    devicetest::PrivateBridgeServer server;
    EXPECT_GT(GetAdbPortOwner(), 0);
    CTcpMng watcher;
    EXPECT_EQ(watcher.CheckOnce(), PortOwnerAction::Leave);
    EXPECT_EQ(QueryServerVersion(server.Port()), ParseBridgeVersion(CaptureAdb({QStringLiteral("version")}, 1024, 10000)));
}
