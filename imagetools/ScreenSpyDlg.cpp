#include "imagetools/ScreenSpyDlg.h"

#include "core/ContextMenus.h"
#include "core/DialogRun.h"
#include "core/MessageBox.h"
#include "imagetools/BmpFile.h"
#include "imagetools/DictEditDlg.h"
#include "imagetools/ImageAssistantDlg.h"
#include "imagetools/ScreenSource.h"
#include "imagetools/SnapshotPage.h"
#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace {

constexpr int kMagnified = 180;  // the magnifier's side
constexpr int kSampled = 30;     // pixels of the screen it shows per side
constexpr int kToolbarWidth = 104;
constexpr int kToolbarHeight = 26;

QPoint ScreenOrigin()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().topLeft() : QPoint();
}

QRect Box(const EdgeRect& r)
{
    return {r.left, r.top, r.Width(), r.Height()};
}

} // namespace

Qt::CursorShape CScreenSpyDlg::TableCursor(int k)
{
    static constexpr Qt::CursorShape shapes[9] = {
        Qt::SizeAllCursor, Qt::SizeFDiagCursor, Qt::SizeVerCursor,   Qt::SizeBDiagCursor, Qt::SizeHorCursor,
        Qt::SizeHorCursor, Qt::SizeBDiagCursor, Qt::SizeVerCursor,   Qt::SizeFDiagCursor,
    };
    return shapes[k];
}

CScreenSpyDlg::CScreenSpyDlg(CMyImageAssistantDlg* assistant)
    : QDialog(assistant), m_assistant(assistant), m_screenshot(FreezeScreen())
{
    Q_INIT_RESOURCE(images);
    m_mask.LoadFromResource(371);
    m_handle.LoadFromResource(369);
    m_toolbar.LoadFromResource(370);
    CoverPrimaryScreen(this);
    m_screen = size();
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    ShowCaptureCursor();
}

void CScreenSpyDlg::ShowCaptureCursor()
{
    setCursor(QCursor(QPixmap(QStringLiteral(":/imagetools/catch.png")), 15, 15));
}

void CScreenSpyDlg::SetPictureOrigin(const QPoint& screenPos)
{
    m_origin = screenPos - ScreenOrigin();
}

void CScreenSpyDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_screen = size();
    for (EdgeRect& r : m_rects)
        r = {};
    m_hover = 0;
    m_drawing = m_hasSelection = m_buttonDown = false;
    m_dragMode = 0;
    m_area = {m_origin.x(), m_origin.y(), m_origin.x() + g_rcPictureView.width(),
              m_origin.y() + g_rcPictureView.height()};
    // The cursor goes onto the picture and stays there until the first release.
    m_confined = true;
    const QPoint cursor = (QPointF(CurrentScreenSource().CursorPos()) / PrimaryScreenRatio()).toPoint() - ScreenOrigin();
    m_cursor = Point(cursor);
    PaintSelection();
}

QPoint CScreenSpyDlg::Point(const QPointF& windowPos)
{
    QPoint p = windowPos.toPoint();
    if (!m_confined || m_area.IsEmpty())
        return p;
    const QPoint clamped(std::clamp(p.x(), m_area.left, m_area.right - 1), std::clamp(p.y(), m_area.top, m_area.bottom - 1));
    if (clamped != p)
        MoveCursorTo(clamped);
    return clamped;
}

void CScreenSpyDlg::MoveCursorTo(const QPoint& windowPoint)
{
    const QPointF screen = QPointF(windowPoint + ScreenOrigin()) * PrimaryScreenRatio();
    CurrentScreenSource().SetCursorPos(screen.toPoint());
}

void CScreenSpyDlg::PaintSelection()
{
    EdgeRect& s = m_rects[0];
    if (s.Width() != 0 && s.Height() != 0) {
        // Inside the picture with the size kept; a selection wider than the picture is cut to it.
        const auto keepInside = [](int& a, int& b, int low, int high) {
            int& lo = a < b ? a : b;
            int& hi = a < b ? b : a;
            if (hi - lo > high - low) {
                lo = std::max(lo, low);
                hi = std::min(hi, high);
            }
            if (lo < low) {
                hi += low - lo;
                lo = low;
            } else if (hi > high) {
                lo -= hi - high;
                hi = high;
            }
        };
        if (!m_area.IsEmpty()) {
            keepInside(s.left, s.right, m_area.left, m_area.right);
            keepInside(s.top, s.bottom, m_area.top, m_area.bottom);
        }
        const EdgeRect n = s.Normalized();
        const int px = n.left + m_scroll.x() - m_origin.x();
        const int py = n.top + m_scroll.y() - m_origin.y();
        m_rangeText = QStringLiteral("%1,%2,%3,%4 宽高[%5,%6]")
                          .arg(px)
                          .arg(py)
                          .arg(px + n.Width())
                          .arg(py + n.Height())
                          .arg(n.Width())
                          .arg(n.Height());
        m_assistant->SetPickerRangeText(m_rangeText);

        // The toolbar under the selection's right end, kept on the screen.
        const int x = std::clamp(n.right - kToolbarWidth, 0, std::max(0, m_screen.width() - kToolbarWidth));
        const int y = std::min(n.bottom + 2, m_screen.height() - kToolbarHeight);
        m_saveButton = {x, y, x + 53, y + kToolbarHeight};
        m_cancelButton = {x + 53, y, x + kToolbarWidth, y + kToolbarHeight};

        // The handles from the edges as they stand (an inverted selection keeps its handles).
        const int l = s.left, t = s.top, r = s.right, b = s.bottom;
        const int mx = (r - l) / 2 + l - 2, my = (b - t) / 2 + t - 2;
        const QPoint at[8] = {{l - 2, t - 2}, {mx, t - 2}, {r - 3, t - 2}, {l - 2, my},
                              {r - 3, my},    {l - 2, b - 3}, {mx, b - 3}, {r - 3, b - 3}};
        for (int k = 0; k < 8; ++k)
            m_rects[k + 1] = {at[k].x(), at[k].y(), at[k].x() + 5, at[k].y() + 5};
    }
    update();
}

void CScreenSpyDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_screenshot);
    const EdgeRect& s = m_rects[0];
    if (s.Width() == 0 || s.Height() == 0) {
        m_mask.DrawPart(p, 0, 0, m_screen.width(), m_screen.height(), 0, 0, 8, 8);
        PaintMagnifier(p);
        return;
    }
    const EdgeRect n = s.Normalized();
    const int x0 = n.left, y0 = n.top, w = n.Width(), h = n.Height();
    const int sw = m_screen.width(), sh = m_screen.height();
    m_mask.DrawPart(p, 0, 0, sw, y0, 0, 0, 8, 8);
    m_mask.DrawPart(p, 0, y0 + h, sw, sh - y0 - h, 0, 0, 8, 8);
    m_mask.DrawPart(p, 0, y0, x0, h, 0, 0, 8, 8);
    m_mask.DrawPart(p, x0 + w, y0, sw - x0 - w, h, 0, 0, 8, 8);
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(x0, y0, w - 1, h - 1);

    // The information box, above the selection or inside it at the top of the screen.
    const int boxTop = y0 - 24 < 0 ? y0 + 2 : y0 - 24;
    const QRect box(x0 + 2, boxTop, 266, 22);
    m_mask.DrawPart(p, box.x(), box.y(), box.width(), box.height(), 0, 0, 8, 8);
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    p.setFont(font);
    p.setPen(Qt::white);
    const int px = x0 + m_scroll.x() - m_origin.x(), py = y0 + m_scroll.y() - m_origin.y();
    const QString info = QStringLiteral(" 起始位置: %1.%2  区域大小: %3 * %4")
                             .arg(px, 4)
                             .arg(py, 4)
                             .arg(w, 4)
                             .arg(h, 4);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(info, Qt::ElideRight, box.width()));

    const int hover = (m_hover & 0xF) ? 1 : 0, hoverCancel = (m_hover & 0xF0) ? 1 : 0;
    m_toolbar.DrawPart(p, m_saveButton.left, m_saveButton.top, 53, 26, 0, 26 * hover, 53, 26);
    m_toolbar.DrawPart(p, m_cancelButton.left, m_cancelButton.top, 51, 26, 53, 26 * hoverCancel, 51, 26);
    for (int k = 1; k <= 8; ++k)
        m_handle.Draw(p, m_rects[k].left, m_rects[k].top);
    PaintMagnifier(p);
}

void CScreenSpyDlg::PaintMagnifier(QPainter& p) const
{
    // The 30 x 30 screen pixels around the cursor, the selection framed with a hatched brush.
    const qreal ratio = PrimaryScreenRatio();
    const QPoint c = (QPointF(m_cursor) * ratio).toPoint();
    QImage sample(kSampled, kSampled, QImage::Format_RGB32);
    sample.fill(Qt::black);
    {
        QPainter s(&sample);
        s.translate(-(c.x() - kSampled / 2), -(c.y() - kSampled / 2));
        QImage screen = m_screenshot;
        screen.setDevicePixelRatio(1);
        s.drawImage(0, 0, screen);
        if (m_rects[0].Width() != 0 && m_rects[0].Height() != 0) {
            const QRect sel = Box(m_rects[0].Normalized());
            const QRect r = QRectF(QPointF(sel.topLeft()) * ratio, QSizeF(sel.size()) * ratio).toRect();
            QPainterPath frame;
            frame.addRect(r);
            frame.addRect(r.adjusted(1, 1, -1, -1));
            s.fillPath(frame, QBrush(Qt::black, Qt::DiagCrossPattern));
        }
    }
    p.save();
    p.resetTransform();
    p.setClipRect(0, 0, kMagnified, kMagnified);
    p.drawImage(QRect(0, 0, kMagnified, kMagnified), sample);
    p.setBrush(Qt::NoBrush);
    p.setPen(QColor(80, 80, 80));
    for (int at = 0; at <= kMagnified + 6; at += 6) {
        p.drawLine(at, 0, at, kMagnified);
        p.drawLine(0, at, kMagnified, at);
    }
    p.setPen(Qt::black);
    p.drawRect(0, 0, kMagnified - 1, kMagnified - 1);
    p.setPen(QColor(80, 80, 80));
    for (const QRect& r : {QRect(84, 90, 6, 6), QRect(96, 90, 6, 6)})
        p.fillRect(r, QColor(255, 0, 0));
    for (const QRect& r : {QRect(90, 84, 6, 6), QRect(90, 96, 6, 6)})
        p.fillRect(r, QColor(0, 0, 255));
    for (const QRect& r : {QRect(84, 90, 6, 6), QRect(96, 90, 6, 6), QRect(90, 84, 6, 6), QRect(90, 96, 6, 6)})
        p.drawRect(r);
    p.restore();
}

int CScreenSpyDlg::HitTable(const QPoint& p) const
{
    for (int k = 8; k >= 0; --k)
        if (m_rects[k].Contains(p))
            return k;
    return -1;
}

void CScreenSpyDlg::ShowTableCursor(int k)
{
    setCursor(TableCursor(k));
}

void CScreenSpyDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        RightPress(Point(event->position()));
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = Point(event->position());
    m_cursor = p;
    m_last = p;
    m_buttonDown = true;
    if (!m_hasSelection) {
        m_drawing = true;
        m_rects[0] = {p.x(), p.y(), p.x(), p.y()};
        PaintSelection();
        return;
    }
    if (m_saveButton.Contains(p)) {
        SaveToFile(QString());
        return;
    }
    if (m_cancelButton.Contains(p)) {
        Cancel();
        return;
    }
    const int k = HitTable(p);
    if (k >= 0) {
        m_dragMode = k == 0 ? 9 : k;
        ShowTableCursor(k);
    }
}

void CScreenSpyDlg::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = Point(event->position());
    m_cursor = p;
    if (m_drawing) {
        m_rects[0].right = p.x();
        m_rects[0].bottom = p.y();
        PaintSelection();
    } else {
        update(0, 0, kMagnified, kMagnified);
    }
    if (!m_hasSelection)
        return;
    if (m_dragMode != 0) {
        ShowTableCursor(m_dragMode == 9 ? 0 : m_dragMode);
        const int dx = p.x() - m_last.x(), dy = p.y() - m_last.y();
        EdgeRect& s = m_rects[0];
        const int m = m_dragMode;
        if (m == 1 || m == 4 || m == 6 || m == 9)
            s.left += dx;
        if (m == 1 || m == 2 || m == 3 || m == 9)
            s.top += dy;
        if (m == 3 || m == 5 || m == 8 || m == 9)
            s.right += dx;
        if (m == 6 || m == 7 || m == 8 || m == 9)
            s.bottom += dy;
        m_last = p;
        PaintSelection();
        return;
    }
    const int k = HitTable(p);
    if (k >= 0)
        ShowTableCursor(k);
    else
        ShowCaptureCursor();
    const int hover = m_saveButton.Contains(p) ? 1 : m_cancelButton.Contains(p) ? 0x10 : 0;
    if (hover != m_hover) {
        m_hover = hover;
        update();
    }
}

void CScreenSpyDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = Point(event->position());
    Release();
    if (!m_buttonDown)
        return;
    m_buttonDown = false;
    m_drawing = false;
    m_hasSelection = true;
    m_dragMode = 0;
    m_rects[0] = m_rects[0].Normalized();
    PaintSelection();
    if (m_rects[0].Contains(p))
        ShowTableCursor(0);
}

void CScreenSpyDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    if (!m_rects[0].Normalized().Contains(p))
        return;
    if (const QString path = HandOff(QStringLiteral("tempFile.bmp")); !path.isEmpty())
        m_assistant->AddCapturePage(path);
    Cancel();
}

void CScreenSpyDlg::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept(); // the right press has done its work
}

void CScreenSpyDlg::RightPress(const QPoint& p)
{
    if (m_rects[0].Normalized().Contains(p) && m_hasSelection && !m_rects[0].IsEmpty()) {
        Release();
        ShowMenu(mapToGlobal(p));
        return;
    }
    Cancel();
}

void CScreenSpyDlg::ShowMenu(const QPoint& screenPos)
{
    QMenu menu(ContextMenuName(317), this);
    const auto add = [&menu](const QString& text, int id, const QString& status) {
        QAction* a = menu.addAction(text);
        a->setData(id);
        a->setStatusTip(status);
        return a;
    };
    QAction* save = add(QStringLiteral("保存"), 32798, QStringLiteral("保存截图"));
    QAction* cancel = add(QStringLiteral("取消"), 32799, QStringLiteral("取消截图"));
    menu.addSeparator();
    QAction* dict = add(QStringLiteral("制作字库"), 32911, QStringLiteral("将此图制作为字库"));
    QAction* edit = add(QStringLiteral("编辑图片"), 32919, QString());
    menu.addSeparator();
    QAction* done = add(QStringLiteral("完成"), 32902, QStringLiteral("完成截图,并在新窗口打开"));
    QAction* chosen = nullptr;
    connect(&menu, &QMenu::triggered, this, [&chosen](QAction* a) { chosen = a; });
    menu.exec(screenPos);
    if (!chosen || !isVisible())
        return; // the menu was dismissed: the selection stays
    Release();
    if (chosen == save) {
        SaveToFile(QString());
    } else if (chosen == cancel) {
        Cancel();
    } else if (chosen == dict) {
        if (const QString path = HandOff(QStringLiteral("tempEdit.bmp")); !path.isEmpty()) {
            m_assistant->ShowDictionaryPage();
            m_assistant->DictPage()->LoadImageFile(path);
        }
        Cancel();
    } else if (chosen == edit) {
        if (const QString path = HandOff(QStringLiteral("tempEdit.bmp")); !path.isEmpty())
            m_assistant->EditPictureFile(path);
        Cancel();
    } else if (chosen == done) {
        if (const QString path = HandOff(QStringLiteral("tempFile.bmp")); !path.isEmpty())
            m_assistant->AddCapturePage(path);
        Cancel();
    }
}

QImage CScreenSpyDlg::SelectedPixels() const
{
    const qreal ratio = PrimaryScreenRatio();
    const QRect sel = Box(m_rects[0].Normalized());
    const QRect pixels = QRectF(QPointF(sel.topLeft()) * ratio, QSizeF(sel.size()) * ratio)
                             .toRect()
                             .intersected(QRect(QPoint(), m_screenshot.size()));
    if (pixels.isEmpty())
        return QImage();
    QImage part = m_screenshot.copy(pixels);
    part.setDevicePixelRatio(1);
    return part;
}

QString CScreenSpyDlg::HandOff(const QString& name)
{
    return WriteHandOffPicture(SelectedPixels(), name);
}

bool CScreenSpyDlg::SaveToFile(const QString& given)
{
    Release();
    QString path = given;
    if (path.isEmpty()) {
        if (chooseSavePath) {
            path = chooseSavePath();
        } else {
            QFileDialog dlg(this, QString(), QStringLiteral("未命名"), QStringLiteral("BMP 图片格式 (*.bmp)"));
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            dlg.setDefaultSuffix(QStringLiteral("bmp"));
            if (DialogAccepted(dlg) && !dlg.selectedFiles().isEmpty())
                path = dlg.selectedFiles().first();
        }
        if (path.isEmpty()) {
            Cancel();
            return false;
        }
    }
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty())
        path += QStringLiteral(".bmp");
    const QImage part = SelectedPixels();
    bool written = false;
    if (!part.isNull() && (suffix.isEmpty() || suffix.compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0)) {
        const WriteResult result = SaveBmp24(path, part);
        written = result.ok();
        // The file and the system's reason where the write failed.
        if (!written)
            QuvMessageBox(QStringLiteral("保存失败\n%1\n%2").arg(path, WriteFailureReason(path, result)));
    } else {
        QuvMessageBox(QStringLiteral("保存失败"));
    }
    m_rects[0].right = m_rects[0].left;
    m_rects[0].bottom = m_rects[0].top;
    m_hasSelection = false;
    Cancel();
    return written;
}

void CScreenSpyDlg::Cancel()
{
    Release();
    reject();
}

void CScreenSpyDlg::closeEvent(QCloseEvent* event)
{
    Release();
    QDialog::closeEvent(event);
}

void CScreenSpyDlg::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((event->modifiers() & Qt::ControlModifier) && (key == Qt::Key_A || key == Qt::Key_B)) {
        QCoreApplication::postEvent(m_assistant, new QKeyEvent(QEvent::KeyPress, key, event->modifiers()));
        return;
    }
    if (key == Qt::Key_Escape && m_hasSelection) {
        Cancel();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        Release();
        accept();
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    EdgeRect& s = m_rects[0];
    QPoint d;
    switch (key) {
    case Qt::Key_Left: d = {-1, 0}; break;
    case Qt::Key_Right: d = {1, 0}; break;
    case Qt::Key_Up: d = {0, -1}; break;
    case Qt::Key_Down: d = {0, 1}; break;
    default: QDialog::keyPressEvent(event); return;
    }
    // Both edges of the axis move, or with Shift only the trailing one (the selection shrinks).
    int& lead = d.x() != 0 ? (d.x() < 0 ? s.left : s.right) : (d.y() < 0 ? s.top : s.bottom);
    int& trail = d.x() != 0 ? (d.x() < 0 ? s.right : s.left) : (d.y() < 0 ? s.bottom : s.top);
    const int step = d.x() + d.y();
    if (!shift)
        lead += step;
    trail += step;
    ScreenSource& screen = CurrentScreenSource();
    screen.SetCursorPos(screen.CursorPos() + d);
    m_cursor += d;
    PaintSelection();
}
