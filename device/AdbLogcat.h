// The device log reader. While a device debugging session runs it keeps "logcat -s DEBUG" of the
// session's phone (else the selected device) running through the configured bridge, reads its output line by line (LF or
// CR LF), waits for the run marker that the merged source prints first, and reports the first Lua
// runtime error after it, its merged-source line mapped back to the script file through the
// compiler's line map.
#pragma once

#include "core/XThread.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/types.h>

class LineMapStore;

// The recognition of the log lines, apart from any process: feed it lines, get output rows.
class LogcatScanner {
public:
    struct Row {
        QString text;
        bool link = true;
    };
    explicit LogcatScanner(const LineMapStore& lineMap) : lineMap_(lineMap) {}
    // One log line without its line end; a row to write, or nothing.
    std::optional<Row> Feed(const QString& line);
    // Back to waiting for the run marker (a fresh log command).
    void Reset() { seen_ = false; }
    bool MarkerSeen() const { return seen_; }

private:
    const LineMapStore& lineMap_;
    bool seen_ = false;
};

class CAdbLogcat : public xThread {
public:
    CAdbLogcat(const LineMapStore& lineMap, std::function<void(const QString& text, bool link)> output);
    ~CAdbLogcat() override;

    std::atomic<bool> enabled{false};

    // The run marker of the last compile; device texts that contain it are not shown.
    QString GetRunMarker() const;
    // Ends the log command; harmless when none runs.
    void Stop();
    // True while a log command runs.
    bool CommandRunning() const { return pid_ > 0; }
    // Sets the enabled flag and waits (at most timeoutMs) until the log command runs, so that the
    // device log is cleared before a script starts and its run marker is not lost. The log read is
    // that of `serial`, whichever device is selected meanwhile (empty: the selected device's).
    // False when the command did not start in time, the reader thread is not running, or the
    // calling thread's stop token was set first.
    bool EnableAndWaitStarted(int timeoutMs, const QString& serial = QString());

    static constexpr int kPollMs = 20;

protected:
    void Run(void* user) override;

private:
    bool StartCommand(const QString& serial);
    // The device whose log is read now.
    QString Device() const;
    // Reads what the command printed and hands whole lines to the scanner; false at the end of
    // the output (the command ended or the pipe broke).
    bool ReadLines();
    void Write(const QString& text, bool link);

    const LineMapStore& lineMap_;
    std::function<void(const QString&, bool)> output_;
    LogcatScanner scanner_;
    mutable std::mutex deviceMutex_;
    QString device_; // given by EnableAndWaitStarted; empty: the selected device
    std::atomic<pid_t> pid_{-1};
    int pipe_ = -1;
    QByteArray pending_;
};

// The program's one reader, made on first use; its output goes to `output` when given then.
CAdbLogcat* GetAdbLogcat(std::function<void(const QString& text, bool link)> output = {});
