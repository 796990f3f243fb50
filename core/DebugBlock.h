// The debugger block shared with an outside script runner: a named shared-memory block
// ("FMapdebuger<pid>") of 134,692 bytes with the breakpoint table, plus two auto-reset events
// ("LibEdebuger<pid>", "WinEdebuger<pid>") as named semaphores. The byte layout is fixed
// (int32 fields, little-endian, no pointers) because a process outside this program reads it.
// The objects are created exclusively, readable and writable by the owner only, and removed
// when the block object is destroyed.
#pragma once

#include <QString>
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the shared block is little-endian");

// The code units of a path that a record keeps; the terminator takes the last of its 260.
constexpr int kBreakpointFileNameLength = 259;

// One breakpoint or stopping position: a 1-based line and a script path (UTF-16, terminated).
struct MyBreakPointInfo {
    int32_t line = 0;
    char16_t fileName[kBreakpointFileNameLength + 1] = {};

    // The path is cut at kBreakpointFileNameLength code units so that the terminator always fits.
    void setFielName(const QString& file);
    void setLineNum(int lineNum) { line = lineNum; }
    QString getDebugFileName() const;
    int getDebugLineNum() const { return line; }
};
static_assert(sizeof(MyBreakPointInfo) == 524);

constexpr int kMaxBreakpoints = 256;

struct DebugMapBlock {
    int32_t frameWindow;            // the frame's window id, written at creation
    int32_t reserved;
    int32_t breakpointCount;        // 0..256
    MyBreakPointInfo breakpoints[kMaxBreakpoints];
    MyBreakPointInfo pausedAt;      // where the runner stopped
    int32_t runnerState;            // -1 at creation
    int32_t dumpAddress;            // variable dump inside the runner's memory
    int32_t dumpSize;               // its size in bytes
};
static_assert(sizeof(DebugMapBlock) == 134692);
static_assert(offsetof(DebugMapBlock, breakpointCount) == 8);
static_assert(offsetof(DebugMapBlock, breakpoints) == 12);
static_assert(offsetof(DebugMapBlock, pausedAt) == 134156);
static_assert(offsetof(DebugMapBlock, runnerState) == 134680);
static_assert(offsetof(DebugMapBlock, dumpAddress) == 134684);
static_assert(offsetof(DebugMapBlock, dumpSize) == 134688);

class CDebugBlock {
public:
    CDebugBlock() = default;
    ~CDebugBlock();
    CDebugBlock(const CDebugBlock&) = delete;
    CDebugBlock& operator=(const CDebugBlock&) = delete;

    // Creates the two events and the block for the given process id. Returns false (with a reason
    // in Error()) when the block cannot be created; the events may exist all the same.
    bool Create(int pid, int32_t frameWindow);
    void Destroy();
    // Removes the names of the block and its events while keeping them usable in this process:
    // shut-down calls it first, so the names go even when the process then ends without
    // destroying its objects.
    void RemoveNames();

    DebugMapBlock* Block() const { return block_; }
    bool HasRunnerEvent() const { return winEvent_ != nullptr; }
    // The runner's event: auto-reset, so one signal releases one wait.
    bool WaitRunnerEvent(int timeoutMs);
    void SignalRunnerEvent();

    QString BlockName() const { return mapName_; }
    QString LibEventName() const { return libName_; }
    QString RunnerEventName() const { return winName_; }
    QString Error() const { return error_; }

    // The names for a process id, as the outside runner forms them (at most 31 characters).
    static QString MapName(int pid);
    static QString LibEventName(int pid);
    static QString RunnerEventName(int pid);

private:
    void* libEvent_ = nullptr;
    void* winEvent_ = nullptr;
    DebugMapBlock* block_ = nullptr;
    QString mapName_, libName_, winName_, error_;
};
