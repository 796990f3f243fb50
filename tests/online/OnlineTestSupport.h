// Helpers shared by the online tests: a running simulated web service that the program's
// host settings point at, the same over TLS with an authority the program trusts, and a one-shot
// raw TCP listener that keeps the exact request bytes.
#pragma once

#include "sim/web/TestAuthority.h"
#include "sim/web/WebSim.h"

#include <QByteArray>
#include <QString>

class CQDDesktopAlertWnd;
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace onlinetest {

// Resolves the private program folder of the test and creates its settings file.
void InitProgramFolder();
// Starts the simulated services and points every host setting of the program at them.
std::unique_ptr<websim::WebSim> StartSim();
// Points the host settings at an address ("127.0.0.1:PORT").
void PointHostsAt(const QString& address);

// An environment variable set to a value (or unset: nothing) while the object lives; what it was
// comes back when it goes.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::optional<QByteArray>& value);
    ~EnvironmentVariable();
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// A certificate authority of the test's own that the program's transfers in this process trust:
// its certificate is the bundle that the environment names (CURL_CA_BUNDLE) while this lives.
class TrustedAuthority {
public:
    TrustedAuthority();
    ~TrustedAuthority();
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;

    // The simulated services over TLS with a certificate this authority issued for `names`, on the
    // loopback address `listen`; null when they do not start.
    std::unique_ptr<websim::WebSim> StartSim(const std::string& names = kLocalNames,
                                             const std::string& listen = "127.0.0.1") const;

    static constexpr const char* kLocalNames = "DNS:localhost,IP:127.0.0.1,IP:::1";

private:
    websim::TestAuthority authority_;
    std::unique_ptr<EnvironmentVariable> bundle_;
};

// Transfers that fail for a reason the author is to be told, each as a case of a table: a server
// whose certificate no trusted authority issued, an authorities' bundle that cannot be read, error
// statuses, a redirect loop. The plain services given answer the statuses and the loop; a server
// over TLS of its own holds the file under /files/ with a certificate of an authority that nobody
// trusts.
class FailingTransfers {
public:
    struct Case {
        const char* name;
        std::string url;
        std::optional<QByteArray> bundle; // CURL_CA_BUNDLE while the case runs, where it is set
        QString reason;                   // what the message says after its own text
        bool wordsFollow = false;         // the reason goes on with libcurl's own words
        // Whether a message is `before` followed by this reason.
        bool Said(const QString& text, const QString& before) const;
        // The environment the case runs in (its bundle, where it names one) while this lives.
        std::unique_ptr<EnvironmentVariable> Environment() const;
    };

    FailingTransfers(websim::WebSim& plain, const std::string& file, const std::string& bytes);
    ~FailingTransfers();
    FailingTransfers(const FailingTransfers&) = delete;
    FailingTransfers& operator=(const FailingTransfers&) = delete;

    const std::vector<Case>& Cases() const { return cases_; }
    // "https://HOST:PORT" of the server whose certificate nobody trusts.
    std::string UntrustedBaseUrl() const;

private:
    websim::TestAuthority stranger_;
    std::unique_ptr<websim::WebSim> untrusted_;
    std::vector<Case> cases_;
};

// Why this machine has no IPv6 loopback to listen on (::1), or empty when it has one.
QString NoIpv6Loopback();

// Accepts one connection on 127.0.0.1, reads one request (headers and Content-Length bytes),
// answers with the given reply and keeps the request's bytes.
class RawCapture {
public:
    explicit RawCapture(std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    ~RawCapture();
    int Port() const { return port_; }
    // Waits for the request to be read (at most 10 s) and returns its bytes.
    std::string Request();

private:
    int listenFd_ = -1;
    int port_ = 0;
    std::string reply_;
    std::string request_;
    std::thread thread_;
};

// The news alert shown in the screen's corner, if one is.
CQDDesktopAlertWnd* ShownNewsAlert();

// A loopback port with nothing listening on it.
int ClosedPort();

} // namespace onlinetest
