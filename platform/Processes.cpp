#include "platform/Processes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace proc {
namespace {

int ExitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Collects the child when it has ended; true (and the code) when it has.
bool TryReap(pid_t pid, int* exitCode)
{
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid) {
        if (exitCode)
            *exitCode = ExitCodeOf(status);
        return true;
    }
    if (r < 0 && errno == ECHILD) {
        if (exitCode)
            *exitCode = -1;
        return true; // not ours or already collected
    }
    return false;
}

int PidFdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

QByteArray ReadSmallFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QByteArray();
    return f.readAll();
}

QString ReadLink(const QByteArray& path)
{
    char buf[4096];
    const ssize_t n = ::readlink(path.constData(), buf, sizeof(buf) - 1);
    if (n <= 0)
        return QString();
    QString target = QFile::decodeName(QByteArray(buf, static_cast<int>(n)));
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

QString FileNameOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

pid_t SpawnProcess(const QString& program, const QStringList& args, int stdinFd, int stdoutFd, int stderrFd,
                   int* error)
{
    if (error)
        *error = 0;
    if (program.isEmpty()) {
        if (error)
            *error = ENOENT;
        return -1;
    }
    std::vector<QByteArray> storage;
    storage.reserve(static_cast<size_t>(args.size()) + 1);
    storage.push_back(QFile::encodeName(program));
    for (const QString& a : args)
        storage.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int fds[3] = {stdinFd, stdoutFd, stderrFd};
    for (int target = 0; target < 3; ++target) {
        if (fds[target] == kInherit)
            continue;
        if (fds[target] == kNull)
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
        else
            posix_spawn_file_actions_adddup2(&actions, fds[target], target);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling, whatever this process has installed.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (error)
            *error = rc;
        return -1;
    }
    return pid;
}

bool WaitForChild(pid_t pid, int timeoutMs, int* exitCode)
{
    if (pid <= 0)
        return false;
    if (TryReap(pid, exitCode))
        return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const int pidfd = PidFdOpen(pid);
    for (;;) {
        int waitMs = pidfd >= 0 ? -1 : 20;
        if (timeoutMs >= 0) {
            const long long left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0) {
                const bool ended = TryReap(pid, exitCode);
                if (pidfd >= 0)
                    ::close(pidfd);
                return ended;
            }
            waitMs = static_cast<int>(pidfd >= 0 ? left : std::min<long long>(left, 20));
        }
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, waitMs);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        }
        if (TryReap(pid, exitCode)) {
            if (pidfd >= 0)
                ::close(pidfd);
            return true;
        }
    }
}

void ReapInBackground(pid_t pid)
{
    if (pid <= 0)
        return;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool EndProcess(pid_t pid)
{
    if (pid <= 0)
        return false;
    return ::kill(pid, SIGKILL) == 0;
}

std::vector<ProcessEntry> ListProcesses()
{
    std::vector<ProcessEntry> list;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return list;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || !end || *end != '\0')
            continue;
        // The program's file name: from its executable link; for processes we may not inspect, from the
        // first argument, else from the kernel's (shortened) command name.
        QString name = FileNameOf(ProcessExePath(static_cast<pid_t>(pid)));
        if (name.isEmpty()) {
            const QStringList args = ProcessArguments(static_cast<pid_t>(pid));
            if (!args.isEmpty())
                name = FileNameOf(args.first());
        }
        if (name.isEmpty())
            name = QString::fromUtf8(ReadSmallFile(QStringLiteral("/proc/%1/comm").arg(pid))).trimmed();
        if (!name.isEmpty())
            list.push_back({static_cast<pid_t>(pid), name});
    }
    ::closedir(dir);
    std::sort(list.begin(), list.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return list;
}

QString ProcessExePath(pid_t pid)
{
    if (pid <= 0)
        return QString();
    return ReadLink(QByteArray("/proc/") + QByteArray::number(pid) + "/exe");
}

QStringList ProcessArguments(pid_t pid)
{
    QStringList args;
    if (pid <= 0)
        return args;
    QByteArray raw = ReadSmallFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (raw.endsWith('\0'))
        raw.chop(1);
    if (raw.isEmpty())
        return args;
    for (const QByteArray& part : raw.split('\0'))
        args.push_back(QFile::decodeName(part));
    return args;
}

} // namespace proc
