#include "device/DeviceBreakpointTable.h"

#include "core/MessageBox.h"

#include <algorithm>

void CDeviceBreakpointTable::SetResend(std::function<bool(const std::vector<BreakpointEntry>&)> resend)
{
    std::lock_guard lock(mutex_);
    resend_ = std::move(resend);
}

bool CDeviceBreakpointTable::Resend()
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

bool CDeviceBreakpointTable::Add(const QString& file, int line)
{
    {
        std::lock_guard lock(mutex_);
        if (!inner_.Add(file, line))
            return false;
    }
    return Resend();
}

bool CDeviceBreakpointTable::Remove(const QString& file, int line)
{
    {
        std::lock_guard lock(mutex_);
        if (!inner_.Remove(file, line))
            return false;
    }
    return Resend();
}

void CDeviceBreakpointTable::Clear()
{
    {
        std::lock_guard lock(mutex_);
        inner_.Clear();
    }
    Resend();
}

bool CDeviceBreakpointTable::Rename(const QString& from, const QString& to)
{
    {
        std::lock_guard lock(mutex_);
        const QList<BreakpointRecord> records = inner_.Records();
        if (std::none_of(records.cbegin(), records.cend(), [&from](const BreakpointRecord& r) { return r.file == from; }))
            return true;
        inner_.Rename(from, to);
    }
    return Resend();
}

QList<BreakpointRecord> CDeviceBreakpointTable::Records() const
{
    std::lock_guard lock(mutex_);
    return inner_.Records();
}

std::vector<BreakpointEntry> CDeviceBreakpointTable::Entries() const
{
    std::vector<BreakpointEntry> out;
    for (const BreakpointRecord& r : Records())
        out.push_back({r.file, r.line});
    return out;
}
