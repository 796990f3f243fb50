#include "core/StaticEx.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

CStaticEx::CStaticEx(const QString& text, QWidget* parent)
    : QLabel(text, parent), hoverTimer_(new QTimer(this)), blinkTimer_(new QTimer(this))
{
    setMouseTracking(true);
    hoverTimer_->setSingleShot(true);
    hoverTimer_->setInterval(100);
    connect(hoverTimer_, &QTimer::timeout, this, [this] {
        if (m_bUnderlineOnHover)
            SetUnderline(true);
    });
    connect(blinkTimer_, &QTimer::timeout, this, &CStaticEx::OnBlink);
}

void CStaticEx::SetPointFont(int)
{
    QFont f = font();
    f.setPointSizeF(9.0);
    setFont(f);
    Redraw();
}

void CStaticEx::Redraw()
{
    repaint();
    if (QWidget* p = parentWidget())
        p->update(geometry());
}

void CStaticEx::StartBlink(int intervalMs)
{
    blinkTimer_->start(intervalMs);
}

void CStaticEx::StopBlink()
{
    blinkTimer_->stop();
}

void CStaticEx::OnBlink()
{
    m_textColor = blinkPhase_ ? m_blinkColor1 : m_blinkColor2;
    blinkPhase_ = !blinkPhase_;
    Redraw();
}

void CStaticEx::SetUnderline(bool on)
{
    QFont f = font();
    if (f.underline() == on)
        return;
    f.setUnderline(on);
    setFont(f);
    Redraw();
}

void CStaticEx::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(m_textColor);
    p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text());
}

void CStaticEx::enterEvent(QEnterEvent* event)
{
    if (tracking_) {
        tracking_ = false;
        hoverTimer_->start();
    }
    QLabel::enterEvent(event);
}

void CStaticEx::mouseMoveEvent(QMouseEvent* event)
{
    if (tracking_) {
        tracking_ = false;
        hoverTimer_->start();
    }
    if (m_bHandCursor || m_bUnderlineOnHover)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QLabel::mouseMoveEvent(event);
}

void CStaticEx::leaveEvent(QEvent* event)
{
    hoverTimer_->stop();
    if (m_bUnderlineOnHover)
        SetUnderline(false);
    tracking_ = true;
    QLabel::leaveEvent(event);
}

void CStaticEx::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}
