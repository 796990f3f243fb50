#include "device/BreakpointTable.h"

#include "core/DebugBlock.h"
#include "core/MessageBox.h"

#include <algorithm>
#include <cstring>

BreakpointTable::BreakpointTable(DebugMapBlock* block) : block_(block)
{
    if (!block_) {
        own_ = new DebugMapBlock{};
        block_ = own_;
    }
}

BreakpointTable::~BreakpointTable()
{
    delete own_;
}

void BreakpointTable::SetResend(std::function<bool(const std::vector<BreakpointEntry>&)> resend)
{
    std::lock_guard lock(mutex_);
    resend_ = std::move(resend);
}

bool BreakpointTable::Resend()
{
    std::function<bool(const std::vector<BreakpointEntry>&)> resend;
    {
        std::lock_guard lock(mutex_);
        resend = resend_;
    }
    if (!resend || resend(Entries()))
        return true;
    QuvMessageBox(QStringLiteral("错误:发送断点内容失败。"));
    return false;
}

bool BreakpointTable::Add(const QString& file, int line)
{
    {
        std::lock_guard lock(mutex_);
        const int count = block_->breakpointCount;
        if (count < 0 || count >= kMaxBreakpoints)
            return false;
        block_->breakpoints[count].setFielName(file);
        block_->breakpoints[count].setLineNum(line);
        block_->breakpointCount = count + 1;
    }
    return Resend();
}

bool BreakpointTable::Remove(const QString& file, int line)
{
    {
        std::lock_guard lock(mutex_);
        const int count = std::clamp<int>(block_->breakpointCount, 0, kMaxBreakpoints);
        int i = 0;
        while (i < count
               && !(block_->breakpoints[i].getDebugLineNum() == line && block_->breakpoints[i].getDebugFileName() == file))
            ++i;
        if (i == count)
            return false;
        for (int j = i; j < count - 1; ++j)
            block_->breakpoints[j] = block_->breakpoints[j + 1];
        block_->breakpointCount = count - 1;
    }
    return Resend();
}

void BreakpointTable::Clear()
{
    {
        std::lock_guard lock(mutex_);
        block_->breakpointCount = 0;
        std::memset(static_cast<void*>(block_->breakpoints), 0, sizeof block_->breakpoints);
    }
    Resend();
}

void BreakpointTable::RemoveFile(const QString& file)
{
    const QString key = file.toLower();
    std::vector<int> lines;
    for (const BreakpointEntry& e : Entries())
        if (e.file == key)
            lines.push_back(e.line);
    for (int line : lines)
        Remove(key, line);
}

std::vector<BreakpointEntry> BreakpointTable::Entries() const
{
    std::lock_guard lock(mutex_);
    const int count = std::clamp<int>(block_->breakpointCount, 0, kMaxBreakpoints);
    std::vector<BreakpointEntry> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out.push_back({block_->breakpoints[i].getDebugFileName(), block_->breakpoints[i].getDebugLineNum()});
    return out;
}

int BreakpointTable::Count() const
{
    std::lock_guard lock(mutex_);
    return std::clamp<int>(block_->breakpointCount, 0, kMaxBreakpoints);
}
