#include "tooltip/Monitor.h"

#include <QGuiApplication>
#include <QScreen>

CMonitor::CMonitor(const QPoint& point)
{
    m_screen = QGuiApplication::screenAt(point);
    if (m_screen)
        return;
    // Nearest screen: the one whose geometry lies closest to the point.
    qint64 best = -1;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        const qint64 dx = point.x() < g.left() ? g.left() - point.x() : (point.x() > g.right() ? point.x() - g.right() : 0);
        const qint64 dy = point.y() < g.top() ? g.top() - point.y() : (point.y() > g.bottom() ? point.y() - g.bottom() : 0);
        const qint64 d = dx * dx + dy * dy;
        if (best < 0 || d < best) {
            best = d;
            m_screen = s;
        }
    }
    if (!m_screen)
        m_screen = QGuiApplication::primaryScreen();
}

QRect CMonitor::Rect() const
{
    return m_screen ? m_screen->geometry() : QRect();
}
