#include "platform/Processes.h"

#include "platform/Workers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

QByteArray ReadSmallFile(const QByteArray& path)
{
    QFile f(QFile::decodeName(path));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QByteArray();
    return f.readAll();
}

// "/proc/PID/what" ("/proc/PID" when what is empty).
QByteArray ProcPath(pid_t pid, const char* what)
{
    QByteArray path = QByteArray("/proc/") + QByteArray::number(pid);
    if (*what)
        path += QByteArray("/") + what;
    return path;
}

QString ReadLink(const QByteArray& path)
{
    char buf[4096];
    const ssize_t n = ::readlink(path.constData(), buf, sizeof(buf));
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof(buf)))
        return QString(); // gone, hidden, or longer than a path may be
    return QFile::decodeName(QByteArray(buf, static_cast<int>(n)));
}

QString FileNameOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

pid_t SpawnProcess(const QString& program, const QStringList& args, int stdinFd, int stdoutFd, int stderrFd,
                   int* error, const QString& workDir, const QStringList* environment)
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
    const QByteArray dir = QFile::encodeName(workDir);
    if (!dir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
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

    std::vector<QByteArray> envStorage;
    std::vector<char*> envp;
    if (environment) {
        for (const QString& e : *environment)
            envStorage.push_back(QFile::encodeName(e));
        for (QByteArray& e : envStorage)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (error)
            *error = rc;
        return -1;
    }
    return pid;
}

bool WaitForChild(pid_t pid, int timeoutMs, int* exitCode, const std::stop_token& stop)
{
    if (pid <= 0)
        return false;
    if (TryReap(pid, exitCode))
        return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    struct PidFd {
        int fd;
        ~PidFd()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } pidfd{PidFdOpen(pid)};
    std::optional<StopWakeFd> wake;
    if (stop.stop_possible())
        wake.emplace(stop);
    const int wakeFd = wake ? wake->Fd() : -1;
    // Without a process descriptor, or with a token but no wake descriptor, the end and the stop are
    // looked at every 20 ms.
    const bool sliced = pidfd.fd < 0 || (wake && wakeFd < 0);
    for (;;) {
        if (stop.stop_requested())
            return TryReap(pid, exitCode);
        int waitMs = sliced ? 20 : -1;
        if (timeoutMs >= 0) {
            const long long left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0)
                return TryReap(pid, exitCode);
            waitMs = static_cast<int>(sliced ? std::min<long long>(left, 20) : left);
        }
        if (pidfd.fd >= 0) {
            pollfd p[2] = {{pidfd.fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            ::poll(p, wakeFd >= 0 ? 2 : 1, waitMs);
        } else {
            SleepUnlessStopped(waitMs, stop);
        }
        if (TryReap(pid, exitCode))
            return true;
    }
}

void ReapInBackground(pid_t pid)
{
    if (pid <= 0)
        return;
    // A registered worker: the program's end stops it, and a child still running then is left to the
    // system to collect.
    StartWorker("child reaper", [pid](std::stop_token stop) { WaitForChild(pid, -1, nullptr, stop); });
}

bool EndProcess(pid_t pid)
{
    if (pid <= 0)
        return false;
    return ::kill(pid, SIGKILL) == 0;
}

void WalkProcesses(const std::function<bool(pid_t)>& visit)
{
    std::vector<pid_t> pids;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid > 0 && end && *end == '\0')
            pids.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    for (const pid_t pid : pids)
        if (!visit(pid))
            return;
}

std::vector<ProcessEntry> ListProcesses()
{
    std::vector<ProcessEntry> list;
    WalkProcesses([&list](pid_t pid) {
        const QString name = ProcessProgramName(pid);
        if (!name.isEmpty())
            list.push_back({pid, name});
        return true;
    });
    return list;
}

QString ProcessExePath(pid_t pid)
{
    if (pid <= 0)
        return QString();
    QString target = ReadLink(ProcPath(pid, "exe"));
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

QStringList ProcessArguments(pid_t pid)
{
    QStringList args;
    if (pid <= 0)
        return args;
    QByteArray raw = ReadSmallFile(ProcPath(pid, "cmdline"));
    if (raw.endsWith('\0'))
        raw.chop(1);
    if (raw.isEmpty())
        return args;
    for (const QByteArray& part : raw.split('\0'))
        args.push_back(QFile::decodeName(part));
    return args;
}

QString ProcessCommandName(pid_t pid)
{
    if (pid <= 0)
        return QString();
    return QFile::decodeName(ReadSmallFile(ProcPath(pid, "comm"))).trimmed();
}

QString ProcessProgramName(pid_t pid)
{
    // Processes of other users hide their executable link, but not their arguments or kernel name.
    QString name = FileNameOf(ProcessExePath(pid));
    if (name.isEmpty()) {
        const QStringList args = ProcessArguments(pid);
        if (!args.isEmpty())
            name = FileNameOf(args.first());
    }
    return name.isEmpty() ? ProcessCommandName(pid) : name;
}

std::optional<uid_t> ProcessOwner(pid_t pid)
{
    struct stat st {};
    if (pid <= 0 || ::stat(ProcPath(pid, "").constData(), &st) != 0)
        return std::nullopt;
    return st.st_uid;
}

QStringList ProcessOpenFiles(pid_t pid)
{
    QStringList targets;
    if (pid <= 0)
        return targets;
    const QByteArray fdDir = ProcPath(pid, "fd");
    DIR* dir = ::opendir(fdDir.constData());
    if (!dir)
        return targets;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const QString target = ReadLink(fdDir + '/' + e->d_name);
        if (!target.isEmpty())
            targets.push_back(target);
    }
    ::closedir(dir);
    return targets;
}

} // namespace proc
