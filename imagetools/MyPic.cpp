#include "imagetools/MyPic.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>

namespace {

QPixmap Icon(bool held)
{
    return QPixmap(held ? QStringLiteral(":/imagetools/498.png") : QStringLiteral(":/imagetools/497.png"));
}

} // namespace

CMyPic::CMyPic(QWidget* parent) : QLabel(parent)
{
    Q_INIT_RESOURCE(images);
    setPixmap(Icon(false));
    setFixedSize(pixmap().size());
}

CMyPic::~CMyPic()
{
    if (m_held)
        QApplication::restoreOverrideCursor();
}

void CMyPic::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !m_held && !(isBound && isBound())) {
        m_held = true;
        setPixmap(Icon(true));
        QApplication::setOverrideCursor(QCursor(QPixmap(QStringLiteral(":/imagetools/499.png")), 15, 15));
        emit grabbed();
    }
    QLabel::mousePressEvent(event);
}

void CMyPic::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Let();
    QLabel::mouseReleaseEvent(event);
}

void CMyPic::hideEvent(QHideEvent* event)
{
    Let();
    QLabel::hideEvent(event);
}

void CMyPic::Let()
{
    if (!m_held)
        return;
    m_held = false;
    setPixmap(Icon(false));
    QApplication::restoreOverrideCursor();
    emit released();
}
