#include "core/MyButton.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

CMyButton::CMyButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setAttribute(Qt::WA_Hover);
}

QColor CMyButton::FaceColor() const
{
    if (isDown())
        return m_pressedFaceColor;
    return state_ == Hover ? m_hoverFaceColor : m_normalFaceColor;
}

QColor CMyButton::PressedFrameColor() const
{
    return QColor(255 - m_normalFaceColor.red(), 255 - m_normalFaceColor.green(), 255 - m_normalFaceColor.blue());
}

void CMyButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, FaceColor());
    p.setPen(isDown() ? m_pressedTextColor : m_normalTextColor);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text().left(511));
    if (isDown()) {
        p.setPen(PressedFrameColor());
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

void CMyButton::enterEvent(QEnterEvent* event)
{
    if (isEnabled()) {
        state_ = Hover;
        update();
    }
    QPushButton::enterEvent(event);
}

void CMyButton::leaveEvent(QEvent* event)
{
    if (isEnabled()) {
        state_ = Normal;
        update();
    }
    QPushButton::leaveEvent(event);
}

void CMyButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        state_ = isEnabled() ? Normal : Disabled;
    QPushButton::changeEvent(event);
}

void CMyButton::resizeEvent(QResizeEvent* event)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 7.5, 7.5);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    QPushButton::resizeEvent(event);
}
