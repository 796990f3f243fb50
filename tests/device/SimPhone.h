// Test helpers for the real debug bridge: a private bridge server and simulated phones.
#pragma once

#include "QuvTest.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

namespace devicetest {

// A free TCP port on 127.0.0.1 that no other test process is handed (quvtest::FreeLoopbackPort).
int FreePort();

// Gives the debug channel a run of ports reserved for this process alone: a session forwards the
// first one that is free (the forwards of the sessions before it stay in the bridge), never a port
// that a test process beside this one is handed. False when no run is free.
bool UseOwnDebugPorts();

// Runs the bridge's server on a private port for the life of the object (ANDROID_ADB_SERVER_PORT
// is set for this process and its children) and stops it at the end, even when a test fails.
class PrivateBridgeServer {
public:
    PrivateBridgeServer();
    ~PrivateBridgeServer();
    int Port() const { return port_; }
    // Runs the bridge with arguments and returns its merged output.
    QString Run(const QStringList& args, int timeoutMs = quvtest::kWorkLimitMs) const;
    // Stops the server's process where it is (SIGSTOP), as a bridge that hangs: connections to it
    // and to its forwards are taken and nothing is answered until Resume (SIGCONT), which the end
    // of the object does too. Either may be called from any thread.
    bool Suspend();
    bool Resume();

private:
    int port_ = 0;
    std::atomic<int> suspended_{-1}; // the process stopped
};

// Points the device link at the real bridge with a private server and fresh device-runtime ports,
// with no device selected. Empty when the bridge is not installed (the caller skips).
std::unique_ptr<PrivateBridgeServer> StartPrivateBridge();

// A simulated phone process listening on a loopback address; ended with the object.
class SimPhone {
public:
    // `address` empty: a random 127.x.y.z address on port 5555.
    explicit SimPhone(const QStringList& options, const QString& address = QString());
    ~SimPhone();
    bool Ready() const { return !serial_.isEmpty(); }
    QString Serial() const { return serial_; }     // HOST:PORT
    QString Host() const { return serial_.section(u':', 0, 0); }
    QStringList Journal() const;
    // Waits until a journal line contains `text` (0: whether one does now). What a phone journals
    // follows work of the program's (a compile, an install, a run), hence the limit of such work.
    bool WaitForJournal(const QString& text, int timeoutMs = quvtest::kWorkLimitMs) const;
    // Stops the phone's process where it is (SIGSTOP), as a phone that hangs: its connections stay
    // up and take bytes, and nothing is answered until Resume (SIGCONT).
    bool Suspend();
    bool Resume();

private:
    std::unique_ptr<QProcess> process_;
    QString serial_;
    QString journal_;
};

} // namespace devicetest
