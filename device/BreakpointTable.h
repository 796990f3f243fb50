// The breakpoint table inside the debugger block: up to 256 records of file and 1-based line, in
// the order they were entered. The editors change it on the interface thread while the debug
// worker reads it, so every operation takes the table's lock. While a device session is live each
// change is sent to the device at once (the resend hook, which never blocks without a time-out).
#pragma once

#include "device/DebugFrames.h"

#include <QString>
#include <functional>
#include <mutex>
#include <vector>

struct DebugMapBlock;

class BreakpointTable {
public:
    // The block must outlive the table; with no block the table keeps its records in a block of
    // its own.
    explicit BreakpointTable(DebugMapBlock* block = nullptr);
    ~BreakpointTable();
    BreakpointTable(const BreakpointTable&) = delete;
    BreakpointTable& operator=(const BreakpointTable&) = delete;

    // Called after a change; returns whether the change reached the device. Empty: nothing to send.
    void SetResend(std::function<bool(const std::vector<BreakpointEntry>&)> resend);

    // False when the table is full (256), or when the re-send failed (the table changed all the same).
    bool Add(const QString& file, int line);
    // False when no record has exactly this file and line, or when the re-send failed.
    bool Remove(const QString& file, int line);
    void Clear();
    // Removes every record of the file (compared with the lower-cased form the editors enter).
    void RemoveFile(const QString& file);

    std::vector<BreakpointEntry> Entries() const;
    int Count() const;

private:
    bool Resend();

    DebugMapBlock* block_;
    DebugMapBlock* own_ = nullptr;
    mutable std::mutex mutex_;
    std::function<bool(const std::vector<BreakpointEntry>&)> resend_;
};
