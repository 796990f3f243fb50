// The image assistant's range selector: the screen frozen at construction fills a frameless topmost
// window over the primary screen; the user drags a rectangle over the picture of a snapshot page and
// the range, in the picture's own pixels, goes to the colour picker's range field on every repaint.
//  - Everything outside the selection is dimmed; an information box shows the start and the size,
//    a toolbar ("保存", "取消") stands under the selection's right end (moved back onto the screen
//    when it would leave it), eight handles resize it, a press inside moves it, and a magnifier in
//    the top-left corner shows the 30 x 30 pixels around the cursor six times enlarged.
//  - Until the first release of the left button the cursor stays on the page's picture: points
//    outside it are clamped and the cursor is put back. The selection never leaves the picture.
//  - Arrow keys move the cursor and the selection a pixel; with Shift only the trailing edge moves.
//    Ctrl+A and Ctrl+B go on to the image assistant.
//  - A right press inside the selection opens the menu (保存, 取消, 制作字库, 编辑图片, 完成); a
//    double-click inside it opens the cut-out as a new "截取图 " page. Every command ends the dialog.
//  - Hand-off files go to the private hand-off folder; one that cannot be written replaced is
//    reported ("保存失败") and nothing is opened. A chosen save path that names a format other than
//    BMP is refused the same way.
#pragma once

#include "imagetools/EdgeRect.h"
#include "imagetools/PngImage2.h"

#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>

class CMyImageAssistantDlg;

class CScreenSpyDlg : public QDialog {
    Q_OBJECT
public:
    // Takes the screenshot at once, before anything is shown.
    explicit CScreenSpyDlg(CMyImageAssistantDlg* assistant);

    // The snapshot page's screen position (points) and its scroll positions; set before exec().
    void SetPictureOrigin(const QPoint& screenPos);
    void SetPictureScroll(const QPoint& scroll) { m_scroll = scroll; }

    // Writes the selection as a 24-bit BMP (an empty path asks for one) and ends the dialog; true
    // when the file was written.
    bool SaveToFile(const QString& path);
    // The save-file dialog of "保存": the chosen path, empty when cancelled (tests replace it).
    std::function<QString()> chooseSavePath;

    // State, in window points, for the assistant's tests.
    EdgeRect Selection() const { return m_rects[0]; }
    EdgeRect HandleRect(int k) const { return m_rects[k]; }
    EdgeRect SaveButtonRect() const { return m_saveButton; }
    EdgeRect CancelButtonRect() const { return m_cancelButton; }
    EdgeRect PictureArea() const { return m_area; }
    int Hover() const { return m_hover; }
    int DragMode() const { return m_dragMode; }
    bool HasSelection() const { return m_hasSelection; }
    bool CursorConfined() const { return m_confined; }
    QString RangeText() const { return m_rangeText; }
    // The cursor shape of rectangle k (0 the selection, 1..8 the handles).
    static Qt::CursorShape TableCursor(int k);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Updates the selection's derived state (kept inside the picture, range text, handles,
    // toolbar) and repaints.
    void PaintSelection();
    void PaintMagnifier(QPainter& p) const;
    void Cancel();
    void Release() { m_confined = false; }
    // The event point, clamped to the picture while the cursor is confined there.
    QPoint Point(const QPointF& windowPos);
    void MoveCursorTo(const QPoint& windowPoint);
    void RightPress(const QPoint& p);
    void ShowMenu(const QPoint& screenPos);
    // Writes the selection to the hand-off file NAME: its path, empty on failure (shown).
    QString HandOff(const QString& name);
    QImage SelectedPixels() const;
    int HitTable(const QPoint& p) const;
    void ShowTableCursor(int k);
    void ShowCaptureCursor();

    CMyImageAssistantDlg* m_assistant;
    CPngImage2 m_mask, m_handle, m_toolbar;
    QImage m_screenshot;
    int m_dragMode = 0;
    bool m_buttonDown = false;
    QPoint m_last;
    EdgeRect m_rects[9];
    int m_hover = 0;
    EdgeRect m_saveButton, m_cancelButton;
    bool m_drawing = false;
    bool m_hasSelection = false;
    QSize m_screen;
    QPoint m_origin;
    QPoint m_scroll;
    EdgeRect m_area;
    bool m_confined = false;
    QPoint m_cursor;
    QString m_rangeText;
};
