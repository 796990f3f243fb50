#include "SimPhone.h"

#include "QuvTest.h"
#include "TestWorld.h"
#include "device/AdbRunner.h"
#include "device/DebugChannel.h"
#include "device/DeviceGlobals.h"
#include "platform/TcpPortOwner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <csignal>

namespace devicetest {

int FreePort()
{
    return quvtest::FreeLoopbackPort();
}

bool UseOwnDebugPorts()
{
    // More than the sessions of any one test, whose forwards all stay until its bridge ends.
    constexpr int kPorts = 8;
    const int first = quvtest::FreeLoopbackPorts(kPorts);
    if (first == 0)
        return false;
    g_nDebugPortFirst = first;
    g_nDebugPortCount = kPorts;
    return true;
}

std::unique_ptr<PrivateBridgeServer> StartPrivateBridge()
{
    if (!quvtest::HasTool("adb") || !InitDeviceLink())
        return nullptr;
    auto server = std::make_unique<PrivateBridgeServer>();
    g_nAppCommandPort = FreePort();
    g_nAppHeartbeatPort = FreePort();
    SetCurrentDevice(QString());
    return server;
}

PrivateBridgeServer::PrivateBridgeServer() : port_(FreePort())
{
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(port_));
    Run({QStringLiteral("start-server")});
}

PrivateBridgeServer::~PrivateBridgeServer()
{
    Resume();
    Run({QStringLiteral("-P"), QString::number(port_), QStringLiteral("kill-server")});
}

QString PrivateBridgeServer::Run(const QStringList& args, int timeoutMs) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStandardPaths::findExecutable(QStringLiteral("adb")), args);
    if (!p.waitForFinished(timeoutMs))
        p.kill();
    p.waitForFinished(quvtest::kEventLimitMs);
    return QString::fromUtf8(p.readAll());
}

bool PrivateBridgeServer::Suspend()
{
    const int pid = GetTcpPortOwner(port_);
    if (pid <= 0 || ::kill(pid, SIGSTOP) != 0)
        return false;
    suspended_ = pid;
    return true;
}

bool PrivateBridgeServer::Resume()
{
    const int pid = suspended_.exchange(-1);
    return pid > 0 && ::kill(pid, SIGCONT) == 0;
}

SimPhone::SimPhone(const QStringList& options, const QString& address)
{
    static int counter = 0;
    journal_ = quvtest::TestTempDir() + QStringLiteral("/phone-%1.journal").arg(++counter);
    for (int attempt = 0; attempt < 5 && serial_.isEmpty(); ++attempt) {
        QString listen = address;
        if (listen.isEmpty()) {
            auto* rng = QRandomGenerator::global();
            listen = QStringLiteral("127.%1.%2.%3:5555").arg(rng->bounded(1, 255)).arg(rng->bounded(0, 256)).arg(rng->bounded(1, 255));
        }
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_->start(quvtest::BuildAppDir() + QStringLiteral("/quv_sim_phone"),
                        QStringList{QStringLiteral("--listen"), listen, QStringLiteral("--journal"), journal_} + options);
        quvtest::NoteWorldProcess(process_->processId());
        // The phone says "ready" once it listens, or ends when it cannot (the address is taken):
        // another address is tried only then. A phone that is merely slow to start is waited for.
        QDeadlineTimer deadline(quvtest::kWorkLimitMs);
        while (!deadline.hasExpired() && process_->state() != QProcess::NotRunning && !process_->canReadLine())
            process_->waitForReadyRead(100);
        const QString line = QString::fromUtf8(process_->readLine()).trimmed();
        if (line.startsWith(QStringLiteral("ready ")))
            serial_ = line.mid(6);
        else if (!address.isEmpty() || process_->state() != QProcess::NotRunning)
            break;
    }
}

SimPhone::~SimPhone()
{
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(quvtest::kEventLimitMs);
    }
}

QStringList SimPhone::Journal() const
{
    QFile f(journal_);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool SimPhone::WaitForJournal(const QString& text, int timeoutMs) const
{
    // Looked at once at least: a time-out of 0 asks what the journal holds now.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (const QString& line : Journal())
            if (line.contains(text))
                return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

bool SimPhone::Suspend()
{
    return process_ && process_->processId() > 0 && ::kill(pid_t(process_->processId()), SIGSTOP) == 0;
}

bool SimPhone::Resume()
{
    return process_ && process_->processId() > 0 && ::kill(pid_t(process_->processId()), SIGCONT) == 0;
}

} // namespace devicetest
