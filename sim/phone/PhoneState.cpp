#include "PhoneState.h"

namespace adbsim {

bool PhoneState::OpenJournal(const QString& path)
{
    journal_.setFileName(path);
    return journal_.open(QIODevice::WriteOnly | QIODevice::Append);
}

void PhoneState::Journal(const QString& line)
{
    if (!journal_.isOpen())
        return;
    QByteArray bytes = line.toUtf8();
    bytes.replace('\n', "\\n");
    bytes.replace('\r', "\\r");
    journal_.write(bytes + '\n');
    journal_.flush();
}

int PhoneState::HeartbeatsAnswered()
{
    std::lock_guard lock(heartMutex_);
    return heartbeats_;
}

void PhoneState::NoteHeartbeatAnswered()
{
    {
        std::lock_guard lock(heartMutex_);
        ++heartbeats_;
    }
    heartAnswered_.notify_all();
}

bool PhoneState::AwaitHeartbeatAfter(int answered, int limitMs)
{
    std::unique_lock lock(heartMutex_);
    return heartAnswered_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return heartbeats_ > answered; });
}

QByteArray PhoneState::Banner() const
{
    const QString model = properties.value(QStringLiteral("ro.product.model"));
    return QStringLiteral("device::ro.product.name=%1;ro.product.model=%2;ro.product.device=%1;features=")
        .arg(properties.value(QStringLiteral("ro.product.name"), QStringLiteral("sim")), model)
        .toUtf8();
}

void PhoneState::AddLog(QChar level, const QString& tag, const QString& text)
{
    const QString line = QStringLiteral("%1/%2( 4242): %3").arg(level, tag.leftJustified(8), text);
    log_.push_back(line);
    emit LogAdded(line);
}

void PhoneState::ClearLog()
{
    log_.clear();
}

} // namespace adbsim
