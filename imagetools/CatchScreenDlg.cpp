#include "imagetools/CatchScreenDlg.h"

#include "core/MessageBox.h"
#include "editor/ScriptFile.h"
#include "imagetools/BmpFile.h"
#include "imagetools/ScreenSource.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {

// Which edges a handle or the inside drags: left, top, right, bottom.
struct Edges {
    bool left, top, right, bottom;
};
constexpr Edges kDragged[9] = {
    {true, true, false, false},  {false, true, false, false}, {false, true, true, false},
    {false, false, true, false}, {false, false, true, true},  {false, false, false, true},
    {true, false, false, true},  {true, false, false, false}, {true, true, true, true},
};

Qt::CursorShape HandleCursor(int k)
{
    static constexpr Qt::CursorShape shapes[9] = {
        Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor, Qt::SizeFDiagCursor,
        Qt::SizeVerCursor,   Qt::SizeBDiagCursor, Qt::SizeHorCursor, Qt::SizeAllCursor,
    };
    return shapes[k];
}

QPoint ScreenOrigin()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().topLeft() : QPoint();
}

} // namespace

CMyCatchScreenDlg::CMyCatchScreenDlg(QWidget* parent) : QDialog(parent), m_screenshot(FreezeScreen())
{
    Q_INIT_RESOURCE(images);
    CoverPrimaryScreen(this);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(QCursor(QPixmap(QStringLiteral(":/imagetools/catch.png")), 15, 15));
}

QRect CMyCatchScreenDlg::SelectedRect() const
{
    const qreal ratio = PrimaryScreenRatio();
    const QRect r = m_tracker.ToQRect().translated(ScreenOrigin());
    return QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio).toRect();
}

QRect CMyCatchScreenDlg::Handle(int k) const
{
    const EdgeRect r = m_tracker.Normalized();
    const int s = kHandleSize;
    const int xs[3] = {r.left - s, (r.left + r.right) / 2 - s / 2, r.right};
    const int ys[3] = {r.top - s, (r.top + r.bottom) / 2 - s / 2, r.bottom};
    static constexpr int column[8] = {0, 1, 2, 2, 2, 1, 0, 0};
    static constexpr int row[8] = {0, 0, 0, 1, 2, 2, 2, 1};
    return {xs[column[k]], ys[row[k]], s, s};
}

int CMyCatchScreenDlg::HitTest(const QPoint& p) const
{
    if (!HasBand())
        return -1;
    for (int k = 0; k < 8; ++k)
        if (Handle(k).contains(p))
            return k;
    return m_tracker.Normalized().Contains(p) ? 8 : -1;
}

bool CMyCatchScreenDlg::SaveSelection()
{
    if (m_savePath.isEmpty())
        return false;
    EdgeRect r = m_tracker.Normalized();
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}; // leave the dotted frame out
    if (r.IsEmpty())
        return false;
    const qreal ratio = PrimaryScreenRatio();
    const QRect pixels = QRectF(QPointF(r.left, r.top) * ratio, QSizeF(r.Width(), r.Height()) * ratio)
                             .toRect()
                             .intersected(QRect(QPoint(), m_screenshot.size()));
    if (pixels.isEmpty())
        return false;
    QImage part = m_screenshot.copy(pixels);
    part.setDevicePixelRatio(1);
    if (const WriteResult result = SaveBmp24(m_savePath, part); result.failed()) {
        QuvMessageBox(SaveFailureMessage(m_savePath, result));
        return false;
    }
    m_saved = true;
    return true;
}

void CMyCatchScreenDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_screenshot);
    if (!HasBand())
        return;
    const EdgeRect r = m_tracker.Normalized();
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(r.left, r.top, std::max(0, r.Width() - 1), std::max(0, r.Height() - 1)));
    for (int k = 0; k < 8; ++k)
        p.fillRect(Handle(k), Qt::black);
}

void CMyCatchScreenDlg::UpdateCursor(const QPoint& p)
{
    const int hit = m_drag == 9 ? -1 : m_drag >= 0 ? m_drag : HitTest(p);
    if (hit < 0)
        setCursor(QCursor(QPixmap(QStringLiteral(":/imagetools/catch.png")), 15, 15));
    else
        setCursor(HandleCursor(hit));
}

void CMyCatchScreenDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    const int hit = HitTest(p);
    m_dragFrom = p;
    if (hit < 0) {
        m_drag = 9; // a new band, inverted while dragged up or left
        m_tracker = {p.x(), p.y(), p.x(), p.y()};
    } else {
        m_drag = hit;
        m_tracker = m_tracker.Normalized();
    }
    m_dragStart = m_tracker;
    update();
}

void CMyCatchScreenDlg::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (m_drag == 9) {
        m_tracker.right = p.x();
        m_tracker.bottom = p.y();
        update();
    } else if (m_drag >= 0) {
        const QPoint d = p - m_dragFrom;
        const Edges& e = kDragged[m_drag];
        m_tracker = m_dragStart;
        if (e.left)
            m_tracker.left += d.x();
        if (e.top)
            m_tracker.top += d.y();
        if (e.right)
            m_tracker.right += d.x();
        if (e.bottom)
            m_tracker.bottom += d.y();
        update();
    }
    UpdateCursor(p);
}

void CMyCatchScreenDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        reject();
        return;
    }
    if (event->button() != Qt::LeftButton || m_drag < 0)
        return;
    m_drag = -1;
    m_tracker = m_tracker.Normalized();
    update();
    UpdateCursor(event->position().toPoint());
}

void CMyCatchScreenDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_drag = -1;
    SaveSelection();
    accept();
}

void CMyCatchScreenDlg::keyPressEvent(QKeyEvent* event)
{
    QPoint d;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_tracker.right != m_tracker.left)
            SaveSelection();
        accept();
        return;
    case Qt::Key_Left: d = {-1, 0}; break;
    case Qt::Key_Right: d = {1, 0}; break;
    case Qt::Key_Up: d = {0, -1}; break;
    case Qt::Key_Down: d = {0, 1}; break;
    default: QDialog::keyPressEvent(event); return;
    }
    if (!HasBand())
        return;
    m_tracker.Offset(d.x(), d.y());
    repaint();
}
