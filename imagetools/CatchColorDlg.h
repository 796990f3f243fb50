// The colour catcher: the screen frozen at construction fills a frameless topmost window, a
// magnifier beside the cursor shows the 19 x 19 pixels around it and the colour under it. A left
// click or Enter takes that colour into g_clrCaught and ends with OK; Esc or a right click cancel.
// Arrow keys move the cursor by one pixel.
#pragma once

#include <QDialog>
#include <QImage>
#include <QRect>
#include <cstdint>

// The caught colour, red in the low byte (0x00BBGGRR).
extern uint32_t g_clrCaught;

class CCatchColorDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCatchColorDlg(QWidget* parent = nullptr);

    // Where the magnifier was drawn last, in window pixels.
    QRect MagnifierRect() const { return m_magnifier; }
    // The magnifier panel for a cursor position: 192 x 210 pixels.
    QImage BuildMagnifier(const QPoint& cursor) const;
    // The colour line of the panel.
    static QString ColourLine(QRgb rgb);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void DrawMagnifier();
    void CatchAtCursor();
    QPoint Cursor() const;

    QImage m_snapshot;
    QRect m_magnifier;
    QImage m_panel;
};
