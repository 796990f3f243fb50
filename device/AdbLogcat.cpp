#include "device/AdbLogcat.h"

#include "core/AppGlobals.h"
#include "device/AdbRunner.h"
#include "device/DeviceGlobals.h"
#include "device/SourceLineMap.h"
#include "project/OutputLine.h"
#include "platform/Processes.h"

#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {
const QString kErrorKey = QStringLiteral("LUA_ERRRUN failed = ");
const QString kStartFailed = QStringLiteral("logcat 启动失败 请手动结束 qadb.exe\\adb.exe 程序后,重新启动Quv");
constexpr int kRestartPauseMs = 1000;
constexpr qsizetype kMaxLineBytes = 26000;
} // namespace

std::optional<LogcatScanner::Row> LogcatScanner::Feed(const QString& line)
{
    if (!seen_) {
        const QString marker = lineMap_.Marker();
        if (marker.isEmpty() || !line.contains(marker))
            return std::nullopt;
        seen_ = true;
    }
    if (line.contains(QStringLiteral("metamethod/C-call")) || line.contains(QStringLiteral("C-call boundary"))) {
        seen_ = false;
        return std::nullopt;
    }
    const qsizetype at = line.indexOf(kErrorKey);
    if (at < 0)
        return std::nullopt;
    seen_ = false; // only the first error after a run marker is reported
    const QString text = line.mid(at);
    const qsizetype dotT = text.indexOf(QStringLiteral(".t:"));
    if (dotT < 0)
        return Row{QStringLiteral("未匹配到相应错误处理方案,请手动处理! \r\n") + text, true};
    const QString rest = text.mid(dotT + 3);
    const qsizetype colon = rest.indexOf(u':');
    bool ok = false;
    const int merged = rest.left(colon).toInt(&ok);
    if (colon < 0 || !ok)
        return Row{QStringLiteral("未匹配到相应错误处理方案,请手动处理! \r\n") + text, true};
    const QString message = rest.mid(colon + 2);
    const auto mapped = lineMap_.Map(merged);
    if (!mapped || !QFileInfo(mapped->path).isFile())
        return std::nullopt;
    return Row{RuntimeErrorRow(mapped->path, mapped->line, message), true};
}

CAdbLogcat::CAdbLogcat(const LineMapStore& lineMap, std::function<void(const QString&, bool)> output)
    : lineMap_(lineMap), output_(std::move(output)), scanner_(lineMap)
{
}

CAdbLogcat::~CAdbLogcat()
{
    StopAndWait();
    Stop();
}

bool CAdbLogcat::EnableAndWaitStarted(int timeoutMs, const QString& serial)
{
    {
        std::lock_guard lock(deviceMutex_);
        device_ = serial;
    }
    enabled = true;
    for (int waited = 0; waited < timeoutMs && IsRunning(); waited += kPollMs) {
        if (CommandRunning())
            return true;
        if (!SleepUnlessStopped(kPollMs))
            return false;
    }
    return CommandRunning();
}

QString CAdbLogcat::Device() const
{
    std::lock_guard lock(deviceMutex_);
    return device_.isEmpty() ? GetCurrentDevice() : device_;
}

QString CAdbLogcat::GetRunMarker() const
{
    return lineMap_.Marker();
}

void CAdbLogcat::Write(const QString& text, bool link)
{
    if (output_)
        output_(text, link);
}

bool CAdbLogcat::StartCommand(const QString& serial)
{
    if (!IsValidSerial(serial))
        return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = proc::SpawnProcess(GetAdbPath(),
                                         {QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("logcat"),
                                          QStringLiteral("-s"), QStringLiteral("DEBUG")},
                                         proc::kNull, fds[1], fds[1]);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return false;
    }
    pipe_ = fds[0];
    pid_ = pid;
    pending_.clear();
    scanner_.Reset();
    return true;
}

void CAdbLogcat::Stop()
{
    if (pipe_ >= 0) {
        ::close(pipe_);
        pipe_ = -1;
    }
    const pid_t pid = pid_.exchange(-1);
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        // A bridge that ignores the request is ended outright rather than waited for.
        if (!proc::WaitForChild(pid, 2000)) {
            proc::EndProcess(pid);
            proc::WaitForChild(pid, -1);
        }
    }
}

bool CAdbLogcat::ReadLines()
{
    pollfd p{pipe_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return true; // nothing yet; the caller looks at its flags again
    char buffer[4096];
    const ssize_t n = ready > 0 ? ::read(pipe_, buffer, sizeof buffer) : -1;
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0)
        return false;
    pending_.append(buffer, n);
    qsizetype lf;
    while ((lf = pending_.indexOf('\n')) >= 0) {
        QByteArray line = pending_.left(lf);
        pending_.remove(0, lf + 1);
        while (line.endsWith('\r'))
            line.chop(1);
        if (const auto row = scanner_.Feed(QString::fromUtf8(line)))
            Write(row->text, row->link);
    }
    // A line that never ends is cut so the buffer stays bounded.
    if (pending_.size() > kMaxLineBytes)
        pending_.clear();
    return true;
}

void CAdbLogcat::Run(void*)
{
    QString serial;
    bool restart = true;
    const auto pause = [this](int ms) {
        for (int waited = 0; waited < ms && !ShouldStop() && enabled; waited += kPollMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    };
    while (!ShouldStop()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        if (!enabled) {
            Stop();
            restart = true;
            continue;
        }
        const QString device = Device();
        if (device.isEmpty()) {
            Write(kStartFailed, false);
            return;
        }
        if (device != serial) {
            Stop();
            serial = device;
            restart = true;
        }
        if (restart) {
            ClearDeviceLog(serial);
            if (!StartCommand(serial)) {
                Write(kStartFailed, false);
                return;
            }
            restart = false;
        }
        if (pid_ <= 0)
            continue;
        while (enabled && !ShouldStop() && Device() == serial) {
            if (!ReadLines()) {
                // The command ended or the pipe broke: no busy retry; start it again after a pause.
                Stop();
                pause(kRestartPauseMs);
                restart = true;
                break;
            }
        }
    }
    Stop();
}

CAdbLogcat* GetAdbLogcat(std::function<void(const QString&, bool)> output)
{
    static CAdbLogcat* reader = new CAdbLogcat(CompileLineMap(), std::move(output));
    return reader;
}
