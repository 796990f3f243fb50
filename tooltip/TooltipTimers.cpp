#include "tooltip/TooltipTimers.h"

#include <QTimerEvent>

void QtTooltipTimers::Start(int id, int milliseconds)
{
    auto& t = m_timers[id];
    if (!t)
        t = std::make_unique<QBasicTimer>();
    t->start(std::max(0, milliseconds), this);
}

void QtTooltipTimers::Stop(int id)
{
    const auto it = m_timers.find(id);
    if (it != m_timers.end())
        it->second->stop();
}

bool QtTooltipTimers::IsRunning(int id) const
{
    const auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}

void QtTooltipTimers::timerEvent(QTimerEvent* event)
{
    for (const auto& [id, timer] : m_timers)
        if (timer->timerId() == event->timerId()) {
            Fire(id);
            return;
        }
    QObject::timerEvent(event);
}
