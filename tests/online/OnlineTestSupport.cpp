#include "OnlineTestSupport.h"

#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "core/Settings.h"
#include "online/DesktopAlert.h"
#include "platform/AtomicFile.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace onlinetest {

void InitProgramFolder()
{
    InitAppDir();
    InitSettingsFile();
}

void PointHostsAt(const QString& address)
{
    InitProgramFolder();
    for (const char* key : {"WebService", "MainWeb", "WebSite", "FileHost"})
        WriteSetting(QStringLiteral("Online"), QString::fromLatin1(key), address);
}

std::unique_ptr<websim::WebSim> StartSim()
{
    auto sim = std::make_unique<websim::WebSim>();
    if (!sim->Start())
        return nullptr;
    PointHostsAt(QStringLiteral("127.0.0.1:%1").arg(sim->Port()));
    return sim;
}

EnvironmentVariable::EnvironmentVariable(const char* name, const std::optional<QByteArray>& value)
    : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
{
    value ? qputenv(name, *value) : qunsetenv(name);
}

EnvironmentVariable::~EnvironmentVariable() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }

TrustedAuthority::TrustedAuthority()
{
    EXPECT_TRUE(authority_.IsValid());
    const QString bundle = quvtest::TestTempDir() + QStringLiteral("/trusted-authority.pem");
    quvtest::WriteFileBytes(bundle, authority_.CertificatePem());
    bundle_ = std::make_unique<EnvironmentVariable>("CURL_CA_BUNDLE", QFile::encodeName(bundle));
}

TrustedAuthority::~TrustedAuthority() = default;

std::unique_ptr<websim::WebSim> TrustedAuthority::StartSim(const std::string& names, const std::string& listen) const
{
    const websim::TlsIdentity identity = authority_.Issue(names);
    auto sim = std::make_unique<websim::WebSim>(identity);
    if (identity.certificatePem.empty() || !sim->Start(0, listen))
        return nullptr;
    return sim;
}

FailingTransfers::FailingTransfers(websim::WebSim& plain, const std::string& file, const std::string& bytes)
{
    EXPECT_TRUE(stranger_.IsValid());
    untrusted_ = std::make_unique<websim::WebSim>(stranger_.Issue(TrustedAuthority::kLocalNames));
    EXPECT_TRUE(untrusted_->Start());
    untrusted_->SetFile(file, bytes);
    plain.SetReply("/busy", 503, "{}");
    plain.SetRedirect("/loop", plain.BaseUrl() + "/loop");
    const QString missing = quvtest::TestTempDir() + QStringLiteral("/no-such-bundle.pem");
    const std::string there = untrusted_->BaseUrl() + "/files/" + file;
    cases_ = {
        {"a certificate not trusted", there, std::nullopt, QStringLiteral("服务器证书验证失败: "), true},
        {"an authorities' bundle that cannot be read", there, QFile::encodeName(missing),
         QStringLiteral("环境变量 CURL_CA_BUNDLE 指定的证书颁发机构文件无法读取: %1: %2").arg(missing, SystemErrorText(ENOENT))},
        {"status 404", plain.BaseUrl() + "/files/no-such-" + file, std::nullopt, QStringLiteral("服务器返回错误状态: HTTP 404")},
        {"status 503", plain.BaseUrl() + "/busy", std::nullopt, QStringLiteral("服务器返回错误状态: HTTP 503")},
        {"a redirect loop", plain.BaseUrl() + "/loop", std::nullopt, QStringLiteral("服务器的重定向超过 5 次,可能是循环重定向")},
    };
}

FailingTransfers::~FailingTransfers() = default;

std::string FailingTransfers::UntrustedBaseUrl() const { return untrusted_->BaseUrl(); }

std::unique_ptr<EnvironmentVariable> FailingTransfers::Case::Environment() const
{
    return bundle ? std::make_unique<EnvironmentVariable>("CURL_CA_BUNDLE", *bundle) : nullptr;
}

bool FailingTransfers::Case::Said(const QString& text, const QString& before) const
{
    const QString expected = before + reason;
    return wordsFollow ? text.startsWith(expected) && text.size() > expected.size() : text == expected;
}

QString NoIpv6Loopback()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return QStringLiteral("no IPv6 sockets here: ") + QString::fromLocal8Bit(std::strerror(errno));
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const int error = errno;
    ::close(fd);
    return bound ? QString() : QStringLiteral("no IPv6 loopback (::1) to listen on: ") + QString::fromLocal8Bit(std::strerror(error));
}

namespace {
int ListenLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}
} // namespace

RawCapture::RawCapture(std::string reply) : reply_(std::move(reply))
{
    listenFd_ = ListenLoopback(port_);
    thread_ = std::thread([this] {
        const int c = ::accept(listenFd_, nullptr, nullptr);
        if (c < 0)
            return;
        timeval tv{10, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string data;
        char buf[4096];
        size_t want = std::string::npos;
        while (want == std::string::npos || data.size() < want) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            data.append(buf, size_t(n));
            const auto end = data.find("\r\n\r\n");
            if (want == std::string::npos && end != std::string::npos) {
                size_t length = 0;
                std::string lower = data.substr(0, end);
                for (auto& ch : lower)
                    ch = char(std::tolower(static_cast<unsigned char>(ch)));
                const auto at = lower.find("content-length:");
                if (at != std::string::npos)
                    length = std::stoul(lower.substr(at + 15));
                want = end + 4 + length;
            }
        }
        request_ = data;
        ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        ::shutdown(c, SHUT_RDWR);
        ::close(c);
    });
}

RawCapture::~RawCapture()
{
    ::shutdown(listenFd_, SHUT_RDWR);
    ::close(listenFd_);
    if (thread_.joinable())
        thread_.join();
}

std::string RawCapture::Request()
{
    if (thread_.joinable())
        thread_.join();
    return request_;
}

CQDDesktopAlertWnd* ShownNewsAlert()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<CQDDesktopAlertWnd*>(w); alert && alert->isVisible())
            return alert;
    return nullptr;
}

int ClosedPort()
{
    int port = 0;
    const int fd = ListenLoopback(port);
    ::close(fd);
    return port;
}

} // namespace onlinetest
