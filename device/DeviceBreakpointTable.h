// The breakpoint table the debugger gives the frame: the records stay in the debugger block
// (CBlockBreakpointTable), every operation takes one lock because the debug worker reads the table
// while the editors change it, and while a device session is live each change is sent to the
// device at once (the resend hook, whose send has a time-out).
#pragma once

#include "core/BreakpointTable.h"
#include "device/DebugFrames.h"

#include <functional>
#include <mutex>
#include <vector>

class CDeviceBreakpointTable : public IBreakpointTable {
public:
    explicit CDeviceBreakpointTable(DebugMapBlock* block) : inner_(block) {}

    // Called after a change with the whole table; returns whether the change reached the device.
    // A failure shows "错误:发送断点内容失败。" and makes Add and Remove return false (the table
    // keeps the change).
    void SetResend(std::function<bool(const std::vector<BreakpointEntry>&)> resend);

    bool Add(const QString& file, int line) override;
    bool Remove(const QString& file, int line) override;
    void Clear() override;
    bool Rename(const QString& from, const QString& to) override;
    QList<BreakpointRecord> Records() const override;
    std::vector<BreakpointEntry> Entries() const;

private:
    bool Resend();

    mutable std::mutex mutex_;
    CBlockBreakpointTable inner_;
    std::function<bool(const std::vector<BreakpointEntry>&)> resend_;
};
