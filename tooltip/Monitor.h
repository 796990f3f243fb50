// The screen under (or nearest to) a point, for keeping a tooltip on the screen the mouse is on.
#pragma once

#include <QPoint>
#include <QRect>

class QScreen;

class CMonitor {
public:
    explicit CMonitor(const QPoint& point);
    QScreen* Screen() const { return m_screen; }
    // Whole geometry of the screen; an empty rectangle when the system has no screen.
    QRect Rect() const;

private:
    QScreen* m_screen = nullptr;
};
