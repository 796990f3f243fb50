#include "imagetools/CatchColorDlg.h"

#include "imagetools/ScreenSource.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

uint32_t g_clrCaught = 0;

namespace {

constexpr int kPanelWidth = 192;
constexpr int kPanelHeight = 210;

} // namespace

CCatchColorDlg::CCatchColorDlg(QWidget* parent)
    : QDialog(parent), m_snapshot(FreezeScreen())
{
    Q_INIT_RESOURCE(images);
    CoverPrimaryScreen(this);
    setCursor(QCursor(QPixmap(QStringLiteral(":/imagetools/catch.png")), 15, 15));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QString CCatchColorDlg::ColourLine(QRgb rgb)
{
    const uint32_t bgr = uint32_t(qRed(rgb)) | uint32_t(qGreen(rgb)) << 8 | uint32_t(qBlue(rgb)) << 16;
    return QStringLiteral("BGR: %1     RGB: %2")
        .arg(bgr, 6, 16, QLatin1Char('0'))
        .arg(rgb & 0xFFFFFFu, 6, 16, QLatin1Char('0'))
        .toUpper();
}

QPoint CCatchColorDlg::Cursor() const
{
    return CurrentScreenSource().CursorPos();
}

QImage CCatchColorDlg::BuildMagnifier(const QPoint& c) const
{
    QImage sample(19, 19, QImage::Format_RGB32);
    sample.fill(Qt::black); // beyond the screen's edges
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 19; ++x)
            if (m_snapshot.rect().contains(c.x() - 9 + x, c.y() - 9 + y))
                sample.setPixel(x, y, m_snapshot.pixel(c.x() - 9 + x, c.y() - 9 + y));
    QImage panel(kPanelWidth, kPanelHeight, QImage::Format_RGB32);
    panel.fill(Qt::black);
    QPainter p(&panel);
    p.drawImage(QRect(1, 1, 190, 170), sample);
    p.setPen(Qt::black);
    p.setBrush(Qt::red);
    p.drawRect(QRect(QPoint(81, 81), QPoint(90, 89)));
    p.drawRect(QRect(QPoint(101, 81), QPoint(110, 89)));
    p.setBrush(Qt::blue);
    p.drawRect(QRect(QPoint(91, 72), QPoint(100, 80)));
    p.drawRect(QRect(QPoint(91, 90), QPoint(100, 98)));
    const QRgb colour = m_snapshot.rect().contains(c) ? m_snapshot.pixel(c) : qRgb(0, 0, 0);
    // A 12-pixel line cell: three lines fit the 38 pixels of the text area.
    constexpr int kLine = 12;
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(kLine - 1);
    font.setWeight(QFont::Thin);
    p.setFont(font);
    p.setPen(Qt::white);
    const QRect text(QPoint(1, 172), QPoint(191, 209));
    const QStringList lines = {ColourLine(colour), QStringLiteral("方向键微调位置"), QStringLiteral("回车键确定,Esc取消")};
    int y = text.top();
    for (const QString& line : lines) {
        p.drawText(QRect(text.left(), y, text.width(), kLine), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                   p.fontMetrics().elidedText(line, Qt::ElideRight, text.width()));
        y += kLine;
    }
    return panel;
}

void CCatchColorDlg::DrawMagnifier()
{
    const QPoint c = Cursor();
    const QSize screen = m_snapshot.size();
    const int x = screen.width() < c.x() + 197 ? c.x() - 197 : c.x() + 5;
    const int y = screen.height() < c.y() + 220 ? c.y() - 210 : c.y() + 10;
    const QRect old = m_magnifier;
    m_panel = BuildMagnifier(c);
    m_magnifier = QRect(x, y, kPanelWidth, kPanelHeight);
    const qreal r = PrimaryScreenRatio();
    update(QRectF(QRectF(old.united(m_magnifier)).topLeft() / r, QRectF(old.united(m_magnifier)).size() / r).toAlignedRect());
}

void CCatchColorDlg::CatchAtCursor()
{
    const QPoint c = Cursor();
    const QRgb rgb = m_snapshot.rect().contains(c) ? m_snapshot.pixel(c) : qRgb(0, 0, 0);
    g_clrCaught = uint32_t(qRed(rgb)) | uint32_t(qGreen(rgb)) << 8 | uint32_t(qBlue(rgb)) << 16;
    accept();
}

void CCatchColorDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_magnifier = QRect();
    DrawMagnifier();
}

void CCatchColorDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_snapshot);
    if (!m_panel.isNull()) {
        QImage panel = m_panel;
        panel.setDevicePixelRatio(PrimaryScreenRatio());
        p.drawImage(QPointF(m_magnifier.topLeft()) / PrimaryScreenRatio(), panel);
    }
}

void CCatchColorDlg::keyPressEvent(QKeyEvent* event)
{
    QPoint d;
    switch (event->key()) {
    case Qt::Key_Up: d = QPoint(0, -1); break;
    case Qt::Key_Down: d = QPoint(0, 1); break;
    case Qt::Key_Left: d = QPoint(-1, 0); break;
    case Qt::Key_Right: d = QPoint(1, 0); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: CatchAtCursor(); return;
    default: QDialog::keyPressEvent(event); return;
    }
    CurrentScreenSource().SetCursorPos(Cursor() + d);
    DrawMagnifier();
}

void CCatchColorDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        reject();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        CurrentScreenSource().SetCursorPos((event->globalPosition() * PrimaryScreenRatio()).toPoint());
        CatchAtCursor();
    }
}

void CCatchColorDlg::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = (event->globalPosition() * PrimaryScreenRatio()).toPoint();
    if (Cursor() != at)
        CurrentScreenSource().SetCursorPos(at);
    DrawMagnifier();
}
