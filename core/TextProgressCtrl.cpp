#include "core/TextProgressCtrl.h"

#include <QPainter>

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent)
{
    const QPalette p = palette();
    barColor_ = p.color(QPalette::Highlight);
    bgColor_ = p.color(QPalette::Base);
    textOverBg_ = p.color(QPalette::Highlight);
    textOverBar_ = p.color(QPalette::Base);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTextProgressCtrl::SetRange(int lower, int upper)
{
    lower_ = lower;
    upper_ = upper;
    lastWidth_ = -1;
    update();
}

int CTextProgressCtrl::BarWidth() const
{
    if (lower_ >= upper_)
        return 0;
    const double fraction = double(pos_ - lower_) / double(upper_ - lower_);
    return static_cast<int>(width() * fraction);
}

int CTextProgressCtrl::SetPos(int position)
{
    const int previous = pos_;
    pos_ = position;
    const int w = BarWidth();
    if (w != lastWidth_) {
        lastWidth_ = w;
        repaint();
    }
    return previous;
}

void CTextProgressCtrl::SetText(const QString& text)
{
    text_ = text;
    update();
}

void CTextProgressCtrl::SetShowText(bool show)
{
    showText_ = show;
    update();
}

QString CTextProgressCtrl::DisplayText() const
{
    if (!text_.isEmpty())
        return text_;
    if (lower_ >= upper_)
        return QString();
    const double fraction = double(pos_ - lower_) / double(upper_ - lower_);
    return QStringLiteral("%1%").arg(static_cast<int>(fraction * 100));
}

void CTextProgressCtrl::paintEvent(QPaintEvent*)
{
    ++paints_;
    if (lower_ >= upper_)
        return;
    QPainter p(this);
    const QRect all = rect();
    const QRect bar(all.left(), all.top(), BarWidth(), all.height());
    const QRect rest(bar.right() + 1, all.top(), all.width() - bar.width(), all.height());
    p.fillRect(bar, barColor_);
    p.fillRect(rest, bgColor_);
    if (showText_) {
        const QString text = DisplayText();
        p.setClipRect(bar);
        p.setPen(textOverBar_);
        p.drawText(all, Qt::AlignCenter | Qt::TextSingleLine, text);
        p.setClipRect(rest);
        p.setPen(textOverBg_);
        p.drawText(all, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* event)
{
    lastWidth_ = -1;
    QWidget::resizeEvent(event);
}
