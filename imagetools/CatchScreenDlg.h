// The screen cutter: the screen frozen at construction fills a frameless topmost window over the
// primary screen, and the user draws a dotted rubber band with eight handles outside it. A press
// outside the band starts a new one (dragging up or left is allowed; the band is normalised on
// release), a press inside moves it, a press on a handle resizes it; arrow keys move it a pixel.
//  - Enter (with a band of some width) or a double-click writes the band, shrunk by one pixel on
//    each side so that the dotted frame is not cut, as a 24-bit BMP to the save path, and ends with
//    OK. Enter without a band ends with OK and writes nothing. A release of the right button or
//    Esc cancels.
//  - After OK, SelectedRect() is the band in screen pixels (the device pixels of the screen source,
//    as X reports window positions), also when nothing was written.
//  - A file that cannot be written is reported as every failed save is ("保存失败,请重试!", the
//    file and the system's reason, or what stands in the file's place), and Saved() stays false.
#pragma once

#include "imagetools/EdgeRect.h"

#include <QDialog>
#include <QImage>
#include <QString>

class CMyCatchScreenDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMyCatchScreenDlg(QWidget* parent);

    // The file the selection goes to; empty writes nothing.
    void SetSavePath(const QString& path) { m_savePath = path; }
    // The band, normalised, in screen pixels: x, y, width, height.
    QRect SelectedRect() const;
    // The band in window points, as drawn (left, top, right, bottom; (-1, -1, -1, -1) before any).
    EdgeRect TrackerRect() const { return m_tracker; }
    // True once the selection was written to the save path.
    bool Saved() const { return m_saved; }
    // Writes the band (shrunk by one pixel) to the save path; false when there is no path, the
    // shrunk band is empty, or the write failed (reported with its reason).
    bool SaveSelection();

    // Hit test of the tracker: 0..7 the handles (top-left, top, top-right, right, bottom-right,
    // bottom, bottom-left, left), 8 inside, -1 elsewhere.
    int HitTest(const QPoint& p) const;
    static constexpr int kHandleSize = 6;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool HasBand() const { return !(m_tracker == EdgeRect{-1, -1, -1, -1}); }
    QRect Handle(int k) const;
    void UpdateCursor(const QPoint& p);

    QString m_savePath;
    QImage m_screenshot;
    EdgeRect m_tracker{-1, -1, -1, -1};
    // The drag in progress: -1 none, 0..7 a handle, 8 moving, 9 a new band from its anchor.
    int m_drag = -1;
    QPoint m_dragFrom;
    EdgeRect m_dragStart;
    bool m_saved = false;
};
