#include "TestWorld.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quvtest {

namespace {

const QString kOwnerFile = QStringLiteral("/owner");

std::mutex g_mutex;
QString g_folder;   // this process's folder while it owns it
QByteArray g_owner; // the text of its owner file
QList<int> g_ports;

// The start time of a process (field 22 of its stat line, in clock ticks since boot); empty when
// there is no such process.
QByteArray StartTimeOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    const qsizetype nameEnd = stat.lastIndexOf(')'); // the name in brackets may hold anything
    if (nameEnd < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    return fields.size() > 19 ? fields[19] : QByteArray();
}

bool Alive(qint64 pid, const QByteArray& startTime)
{
    return !startTime.isEmpty() && StartTimeOf(pid) == startTime;
}

bool Listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return open;
}

// Asks a debug bridge server on the port to end, when something listens there.
void StopBridgeServer(int port)
{
    const QString adb = QStandardPaths::findExecutable(QStringLiteral("adb"));
    if (adb.isEmpty() || !Listening(port))
        return;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(adb, {QStringLiteral("-P"), QString::number(port), QStringLiteral("kill-server")});
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
    }
}

} // namespace

int HoldPortName(int port)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    const int len = std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "quv-test-port-%d", port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&name), static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool OwnTestWorld(const QString& folder)
{
    std::lock_guard lock(g_mutex);
    const qint64 pid = ::getpid();
    const QByteArray started = StartTimeOf(pid);
    if (started.isEmpty())
        return false;
    g_owner = "pid " + QByteArray::number(pid) + ' ' + started + '\n';
    g_ports.clear();
    // Written whole and renamed into place: another process never sees a half-written owner file.
    if (WriteFileAtomically(folder + kOwnerFile, g_owner, Durability::Cache) != 0)
        return false;
    g_folder = folder;
    return true;
}

void NoteWorldPort(int port)
{
    std::lock_guard lock(g_mutex);
    g_ports << port;
    if (g_folder.isEmpty())
        return;
    g_owner += "port " + QByteArray::number(port) + '\n';
    WriteFileAtomically(g_folder + kOwnerFile, g_owner, Durability::Cache);
}

void NoteWorldProcess(qint64 pid)
{
    const QByteArray started = StartTimeOf(pid);
    std::lock_guard lock(g_mutex);
    if (g_folder.isEmpty() || started.isEmpty())
        return;
    g_owner += "process " + QByteArray::number(pid) + ' ' + started + '\n';
    WriteFileAtomically(g_folder + kOwnerFile, g_owner, Durability::Cache);
}

void StopWorldBridgeServers()
{
    QList<int> ports;
    {
        std::lock_guard lock(g_mutex);
        ports = g_ports;
    }
    for (const int port : ports)
        StopBridgeServer(port);
}

void DisownTestWorld()
{
    std::lock_guard lock(g_mutex);
    if (!g_folder.isEmpty())
        QFile::remove(g_folder + kOwnerFile);
    g_folder.clear();
}

void RemoveLeftTestWorlds(const QString& tempRoot)
{
    const QDir root(tempRoot);
    for (const QString& name : root.entryList({QStringLiteral("quvtest-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString folder = root.filePath(name);
        // One cleaner per folder: the others pass it by.
        const int lock = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (lock < 0)
            continue;
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock);
            continue;
        }
        QFile owner(folder + kOwnerFile);
        bool gone = false;
        QList<std::pair<qint64, QByteArray>> processes;
        QList<int> ports;
        if (owner.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : owner.readAll().split('\n')) {
                const QList<QByteArray> f = line.split(' ');
                if (f.value(0) == "pid" && f.size() == 3)
                    gone = !Alive(f[1].toLongLong(), f[2]);
                else if (f.value(0) == "process" && f.size() == 3)
                    processes.append({f[1].toLongLong(), f[2]});
                else if (f.value(0) == "port" && f.size() == 2)
                    ports << f[1].toInt();
            }
        }
        if (gone) {
            for (const auto& [pid, start] : processes)
                if (Alive(pid, start))
                    ::kill(static_cast<pid_t>(pid), SIGTERM);
            for (const int port : ports) {
                // While the name is held no test process is handed the port: whatever listens there
                // was started for the process that is gone.
                const int held = HoldPortName(port);
                if (held < 0)
                    continue;
                StopBridgeServer(port);
                ::close(held);
            }
            QDir(folder).removeRecursively();
        }
        ::close(lock);
    }
}

} // namespace quvtest
