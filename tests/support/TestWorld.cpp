#include "TestWorld.h"

#include "platform/AtomicFile.h"
#include "platform/Processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quvtest {

namespace {

const QString kOwnerFile = QStringLiteral("/owner");

std::mutex g_mutex;
QString g_folder;   // this process's folder while it owns it
QByteArray g_owner; // the text of its owner file
QList<int> g_ports;

// The fields of a process's stat line after its name (the state first); empty when there is no
// such process.
QList<QByteArray> StatOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    const qsizetype nameEnd = stat.lastIndexOf(')'); // the name in brackets may hold anything
    if (nameEnd < 0)
        return {};
    return stat.mid(nameEnd + 2).split(' ');
}

// The start time of a process (field 22 of its stat line, in clock ticks since boot); empty when
// there is no such process.
QByteArray StartTimeOf(qint64 pid)
{
    const QList<QByteArray> fields = StatOf(pid);
    return fields.size() > 19 ? fields[19] : QByteArray();
}

// Whether the process started at `startTime` still runs: one that has ended but was not yet
// collected by its parent (a zombie) is gone.
bool Alive(qint64 pid, const QByteArray& startTime)
{
    const QList<QByteArray> fields = StatOf(pid);
    return !startTime.isEmpty() && fields.size() > 19 && fields[19] == startTime && fields[0] != "Z" && fields[0] != "X";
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

// The entry that marks the environment of everything a test process starts: its folder's path.
QByteArray WorldMark(const QString& folder)
{
    return QByteArray(kWorldMarkName) + '=' + QFile::encodeName(folder);
}

// Whether the process runs the debug bridge (its server, or a client, which may start a server at
// any time) with `mark` in its environment.
bool IsMarkedBridge(pid_t pid, const QByteArray& mark)
{
    const QString name = proc::ProcessCommandName(pid);
    if (name != QLatin1String("adb") && name != QLatin1String("qadb"))
        return false;
    QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
    return environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(mark);
}

// Ends every process of the debug bridge whose environment holds `mark`, at once (SIGKILL): a server
// ends whether it answers or not, listens yet or not, and a client ends before it can start one.
// Waits for each to end (up to five seconds each). Returns how many were ended.
int EndMarkedBridges(const QByteArray& mark)
{
    int ended = 0;
    // A client ended in one round may have started a server that the round did not list: rounds
    // until one finds none.
    for (int round = 0; round < 100; ++round) {
        std::vector<int> ending;
        proc::WalkProcesses([&](pid_t pid) {
            if (!IsMarkedBridge(pid, mark))
                return true;
            // Looked at again through its descriptor: a signal through it never reaches another
            // process that took the id meanwhile.
            const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            if (fd < 0)
                return true;
            if (IsMarkedBridge(pid, mark) && ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0)
                ending.push_back(fd);
            else
                ::close(fd);
            return true;
        });
        if (ending.empty())
            break;
        for (const int fd : ending) {
            pollfd p{fd, POLLIN, 0};
            while (::poll(&p, 1, 5000) < 0 && errno == EINTR) {
            }
            ::close(fd);
        }
        ended += static_cast<int>(ending.size());
    }
    return ended;
}

// Asks a debug bridge server on the port to end, when something listens there. Runs without the
// toolkit's process handling, which a test process's keeper (below) has none of.
void StopBridgeServer(int port)
{
    if (!Listening(port))
        return;
    const QByteArray portText = QByteArray::number(port);
    char adb[] = "adb", option[] = "-P", command[] = "kill-server";
    char* const argv[] = {adb, option, const_cast<char*>(portText.constData()), command, nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, adb, &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (failed != 0)
        return; // no adb here: then no server of it either
    // Up to ten seconds for its answer, then it is killed.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (ended >= 0) {
        pollfd p{ended, POLLIN, 0};
        while (::poll(&p, 1, 10000) < 0 && errno == EINTR) {
        }
        if (p.revents == 0)
            ::kill(pid, SIGKILL);
        ::close(ended);
    }
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Ends what the owner file of `folder` notes (the processes that still run, the bridge servers on
// its ports) and removes the folder, when its owner is gone (or `ownerGone` says so); false when
// its owner still runs, or another process is at it.
bool RemoveLeftTestWorld(const QString& folder, bool ownerGone)
{
    // One cleaner per folder: the others pass it by.
    const int lock = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (lock < 0)
        return false;
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return false;
    }
    QFile owner(folder + kOwnerFile);
    bool gone = false;
    QList<std::pair<qint64, QByteArray>> processes;
    QList<int> ports;
    if (owner.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : owner.readAll().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.value(0) == "pid" && f.size() == 3)
                gone = ownerGone || !Alive(f[1].toLongLong(), f[2]);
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
        EndMarkedBridges(WorldMark(folder));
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
    return gone;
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
    qputenv(kWorldMarkName, QFile::encodeName(folder));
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
    QString folder;
    {
        std::lock_guard lock(g_mutex);
        ports = g_ports;
        folder = g_folder;
    }
    if (!folder.isEmpty())
        EndMarkedBridges(WorldMark(folder));
    // A server started with an environment of its own is asked on its port.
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

void KeepTestWorld()
{
    QString folder;
    {
        std::lock_guard lock(g_mutex);
        folder = g_folder;
    }
    if (folder.isEmpty())
        return;
    // The keeper is a copy of this process that goes on without running another program: with a
    // second thread, a lock that thread held (the allocator's) could stay taken in the copy for good.
    const qsizetype threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    if (threads != 1) {
        std::fprintf(stderr, "no keeper for %s: %lld threads run already\n", qPrintable(folder), static_cast<long long>(threads));
        return;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[1]);
        // A child of a child that ends at once: no longer below the test process, so a kill of the
        // test's process tree (an entry's time limit) passes the keeper by. Its output stays the
        // test's, so that whoever reads that output waits for the keeper's work too.
        if (::fork() != 0)
            ::_exit(0);
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
            ::signal(s, SIG_IGN);
        // Nothing else of the test process's is held open here (a pipe its parent waits on to end).
        const unsigned end = static_cast<unsigned>(ends[0]);
        ::syscall(SYS_close_range, 3u, end - 1, 0u);
        ::syscall(SYS_close_range, end + 1, ~0u, 0u);
        // The write end is held by the test process alone (and by the copies it forks without
        // running another program): the read sees its end, however it ended.
        char byte = 0;
        while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
        }
        // However it ended, and however late a bridge server of its started (at its end, after its
        // clean-up, by a client still running): ended now.
        if (EndMarkedBridges(WorldMark(folder)) > 0 && !QFileInfo::exists(folder))
            std::fprintf(stderr, "the debug bridge ran after the test process's clean-up: it was ended\n");
        if (RemoveLeftTestWorld(folder, true))
            std::fprintf(stderr, "the test process ended before its own clean-up: what it left was ended\n");
        ::_exit(0); // nothing of the copy of the test process runs at its end
    }
    ::close(ends[0]);
    if (child > 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    } else {
        std::fprintf(stderr, "no keeper for %s: %s\n", qPrintable(folder), std::strerror(errno));
        ::close(ends[1]);
    }
    // ends[1] stays open as long as this process runs: its end is the keeper's signal.
}

void RemoveLeftTestWorlds(const QString& tempRoot)
{
    const QDir root(tempRoot);
    for (const QString& name : root.entryList({QStringLiteral("quvtest-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        RemoveLeftTestWorld(root.filePath(name), false);
}

} // namespace quvtest
