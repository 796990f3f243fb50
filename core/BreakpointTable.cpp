#include "core/BreakpointTable.h"

#include "core/DebugBlock.h"

#include <algorithm>
#include <cstring>

QString BreakpointFileKey(const QString& path)
{
    return path.trimmed().toLower().left(kBreakpointFileNameLength);
}

CBlockBreakpointTable::CBlockBreakpointTable(DebugMapBlock* block) : block_(block)
{
    if (!block_) {
        own_ = new DebugMapBlock{};
        block_ = own_;
    }
}

CBlockBreakpointTable::~CBlockBreakpointTable()
{
    delete own_;
}

bool CBlockBreakpointTable::Add(const QString& file, int line)
{
    const int count = std::clamp<int>(block_->breakpointCount, 0, kMaxBreakpoints);
    if (count >= kMaxBreakpoints)
        return false;
    MyBreakPointInfo& r = block_->breakpoints[count];
    r = MyBreakPointInfo{};
    r.setFielName(file);
    r.setLineNum(line);
    block_->breakpointCount = count + 1;
    return true;
}

bool CBlockBreakpointTable::Remove(const QString& file, int line)
{
    const int count = std::clamp<int>(block_->breakpointCount, 0, kMaxBreakpoints);
    for (int i = 0; i < count; ++i) {
        const MyBreakPointInfo& r = block_->breakpoints[i];
        if (r.getDebugLineNum() != line || r.getDebugFileName() != file)
            continue;
        std::memmove(&block_->breakpoints[i], &block_->breakpoints[i + 1],
                     sizeof(MyBreakPointInfo) * static_cast<size_t>(count - i - 1));
        block_->breakpoints[count - 1] = MyBreakPointInfo{};
        block_->breakpointCount = count - 1;
        return true;
    }
    return false;
}

void CBlockBreakpointTable::Clear()
{
    block_->breakpointCount = 0;
    std::fill(std::begin(block_->breakpoints), std::end(block_->breakpoints), MyBreakPointInfo{});
}

bool CBlockBreakpointTable::Rename(const QString& from, const QString& to)
{
    const int count = std::clamp<int>(block_->breakpointCount, 0, kMaxBreakpoints);
    for (int i = 0; i < count; ++i)
        if (block_->breakpoints[i].getDebugFileName() == from)
            block_->breakpoints[i].setFielName(to);
    return true;
}

QList<BreakpointRecord> CBlockBreakpointTable::Records() const
{
    QList<BreakpointRecord> out;
    const int count = std::clamp<int>(block_->breakpointCount, 0, kMaxBreakpoints);
    for (int i = 0; i < count; ++i)
        out.append({block_->breakpoints[i].getDebugFileName(), block_->breakpoints[i].getDebugLineNum()});
    return out;
}
