#include "core/ColorStatic.h"

#include <QPainter>

CColorStatic::CColorStatic(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    bg_ = palette().color(QPalette::Button);
}

void CColorStatic::SetBackgroundColor(const QColor& c)
{
    bg_ = c;
    repaint();
}

void CColorStatic::SetTextColor(const QColor& c)
{
    fg_ = c;
    update();
}

void CColorStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), bg_);
    p.setPen(fg_);
    p.setFont(font());
    p.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextWordWrap, text());
}

CColorPictureCtrl::CColorPictureCtrl(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CColorPictureCtrl::SetColor(const QColor& c)
{
    color_ = c;
    repaint();
}

void CColorPictureCtrl::paintEvent(QPaintEvent*)
{
    ++paints_;
    QPainter p(this);
    p.fillRect(QRect(QPoint(0, 0), size()), color_);
}
