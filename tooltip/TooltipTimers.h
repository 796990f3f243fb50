// The timers of a tooltip window behind a small interface, so that tests can fire them.
#pragma once

#include <QBasicTimer>
#include <QObject>
#include <functional>
#include <map>
#include <memory>

class TooltipTimers {
public:
    virtual ~TooltipTimers() = default;
    // Starts (or restarts) the timer with the period; it fires until stopped.
    virtual void Start(int id, int milliseconds) = 0;
    virtual void Stop(int id) = 0;
    virtual bool IsRunning(int id) const = 0;
    void SetHandler(std::function<void(int id)> handler) { m_handler = std::move(handler); }

protected:
    void Fire(int id)
    {
        if (m_handler)
            m_handler(id);
    }

private:
    std::function<void(int)> m_handler;
};

// Timers on the event loop of the calling thread.
class QtTooltipTimers : public QObject, public TooltipTimers {
public:
    void Start(int id, int milliseconds) override;
    void Stop(int id) override;
    bool IsRunning(int id) const override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::map<int, std::unique_ptr<QBasicTimer>> m_timers;
};
