#include "imagetools/FlashFrame.h"

#include "imagetools/ScreenSource.h"

#include <QPainter>
#include <QRegion>
#include <cmath>

CFlashFrame::CFlashFrame(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint |
                         Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    m_hide.setSingleShot(true);
    connect(&m_hide, &QTimer::timeout, this, &QWidget::hide);
}

void CFlashFrame::Flash(const QRect& devicePixels, int ms)
{
    const qreal ratio = PrimaryScreenRatio();
    const QRect r = QRectF(QPointF(devicePixels.topLeft()) / ratio, QSizeF(devicePixels.size()) / ratio).toAlignedRect();
    if (r.isEmpty()) {
        hide();
        return;
    }
    const int width = std::max(1, int(std::ceil(kWidth / ratio)));
    setGeometry(r);
    const QRect inside(QPoint(0, 0), r.size());
    setMask(QRegion(inside).subtracted(QRegion(inside.adjusted(width, width, -width, -width))));
    show();
    raise();
    update();
    m_hide.start(ms);
}

void CFlashFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(kColour));
}
