#include "core/ProcessHelper.h"

#include "platform/CodePage.h"
#include "platform/Processes.h"

#include <QStringDecoder>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Tool output: UTF-8 when it is valid (a sequence cut by the capacity is dropped), else GBK.
QString DecodeToolOutput(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return codepage::ToUnicode(bytes.constData(), static_cast<size_t>(bytes.size()), codepage::kSystem);
}

long long MsLeft(std::chrono::steady_clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
}

} // namespace

QByteArray RunTool(const QString& program, const QStringList& args, const ToolOptions& how, CaptureResult* result)
{
    CaptureResult local;
    CaptureResult& r = result ? *result : local;
    r = CaptureResult();
    if (how.stop.stop_requested()) {
        r.stopped = true;
        return QByteArray();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(how.timeoutMs, 0));

    Fd readEnd, writeEnd;
    if (how.capture) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return QByteArray();
        readEnd.reset(fds[0]);
        writeEnd.reset(fds[1]);
    }
    const int out = how.capture ? writeEnd.get() : proc::kNull;
    const pid_t pid =
        proc::SpawnProcess(program, args, how.nullInput ? proc::kNull : proc::kInherit, out, out, &r.startError, how.workDir,
                          how.environment.isEmpty() ? nullptr : &how.environment);
    writeEnd.reset();
    if (pid < 0)
        return QByteArray();
    r.started = true;
    if (how.capture)
        ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
#ifdef SYS_pidfd_open
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    Fd pidfd;
#endif
    const StopWakeFd wake(how.stop);

    const size_t limit = how.limit >= 0 ? static_cast<size_t>(how.limit) : SIZE_MAX;
    QByteArray captured;
    bool sawNul = false;
    bool reaped = false;
    bool outputOpen = how.capture;
    char block[1024];
    // Reads what is available now; false at end of output.
    const auto drain = [&]() -> bool {
        for (;;) {
            const ssize_t n = ::read(readEnd.get(), block, sizeof(block));
            if (n > 0) {
                if (!sawNul && static_cast<size_t>(captured.size()) < limit) {
                    const qsizetype room = static_cast<qsizetype>(std::min<size_t>(limit - captured.size(), n));
                    const char* nul =
                        how.stopAtNul ? static_cast<const char*>(std::memchr(block, 0, static_cast<size_t>(room))) : nullptr;
                    captured.append(block, nul ? nul - block : room);
                    sawNul = nul != nullptr;
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    };

    for (;;) {
        const long long left = MsLeft(deadline);
        if (left <= 0 || wake.Stopped()) {
            // Cut short: what the program wrote so far is kept.
            (left <= 0 ? r.timedOut : r.stopped) = true;
            if (outputOpen)
                drain();
            break;
        }
        pollfd p[3];
        int n = 0;
        const int pidAt = pidfd.get() >= 0 ? n : -1;
        if (pidfd.get() >= 0)
            p[n++] = {pidfd.get(), POLLIN, 0};
        const int outAt = outputOpen ? n : -1;
        if (outputOpen)
            p[n++] = {readEnd.get(), POLLIN, 0};
        if (wake.Fd() >= 0)
            p[n++] = {wake.Fd(), POLLIN, 0};
        // Without a process descriptor or a wake descriptor the end and the stop are looked at often.
        const bool sliced = pidfd.get() < 0 || wake.Fd() < 0;
        const int slice = sliced ? static_cast<int>(std::min(left, 50LL)) : static_cast<int>(left);
        const int ready = ::poll(p, static_cast<nfds_t>(n), slice);
        if (ready < 0 && errno != EINTR)
            break;
        if (outAt >= 0 && !drain()) {
            outputOpen = false; // output closed: wait for the end of the program alone
            if (pidAt < 0 && proc::WaitForChild(pid, 0, &r.exitCode)) {
                reaped = true;
                break;
            }
            continue;
        }
        // The program ended (while something it started may keep the output open): take what is there.
        if ((pidAt >= 0 && (p[pidAt].revents & POLLIN)) || (pidAt < 0 && proc::WaitForChild(pid, 0, &r.exitCode))) {
            reaped = pidAt < 0;
            if (outputOpen)
                drain();
            break;
        }
    }
    readEnd.reset();

    if (!reaped) {
        if (r.timedOut || r.stopped || !proc::WaitForChild(pid, 0, &r.exitCode)) {
            proc::EndProcess(pid);
            proc::WaitForChild(pid, -1);
            r.exitCode = -1;
            r.timedOut = !r.stopped;
        }
    }
    return captured;
}

QString RunAndCapture(const QString& program, const QStringList& args, int capacity, int timeoutMs,
                      CaptureResult* result)
{
    ToolOptions how;
    how.timeoutMs = timeoutMs > 0 ? timeoutMs : 30000;
    how.limit = capacity > 0 ? capacity - 1 : -1;
    how.stopAtNul = true;
    return DecodeToolOutput(RunTool(program, args, how, result));
}

bool RunAndWait(const QString& program, const QStringList& args, int timeoutMs)
{
    const pid_t pid = proc::SpawnProcess(program, args, proc::kNull, proc::kNull, proc::kNull);
    if (pid < 0)
        return false;
    if (proc::WaitForChild(pid, timeoutMs, nullptr, CurrentStopToken()))
        return true;
    proc::ReapInBackground(pid);
    return false;
}

pid_t GetProcessIdByName(const QString& name)
{
    if (name.isEmpty())
        return 0;
    for (const proc::ProcessEntry& e : proc::ListProcesses())
        if (e.name == name)
            return e.pid;
    return 0;
}

QString GetProcessPath(pid_t pid)
{
    return proc::ProcessExePath(pid);
}

bool KillProcess(pid_t pid)
{
    return proc::EndProcess(pid);
}

QStringList GetProcessArguments(pid_t pid)
{
    return proc::ProcessArguments(pid);
}

bool GetProcessCommandLine64(pid_t pid, QString& commandLine)
{
    const QStringList args = proc::ProcessArguments(pid);
    if (args.isEmpty())
        return false;
    QStringList parts;
    for (const QString& a : args)
        parts.push_back(a.isEmpty() || a.contains(u' ') || a.contains(u'\t') ? u'"' + a + u'"' : a);
    commandLine = parts.join(u' ');
    return true;
}
