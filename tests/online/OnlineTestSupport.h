// Helpers shared by the online tests: a running simulated web service that the program's
// host settings point at, and a one-shot raw TCP listener that keeps the exact request bytes.
#pragma once

#include "sim/web/WebSim.h"

#include <QString>
#include <memory>
#include <string>
#include <thread>

namespace onlinetest {

// Resolves the private program folder of the test and creates its settings file.
void InitProgramFolder();
// Starts the simulated services and points every host setting of the program at them.
std::unique_ptr<websim::WebSim> StartSim();
// Points the host settings at an address ("127.0.0.1:PORT").
void PointHostsAt(const QString& address);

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

// A loopback port with nothing listening on it.
int ClosedPort();

} // namespace onlinetest
