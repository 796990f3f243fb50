// A frame shown over a window for a moment, to point at it: a top-level window of our own, shaped
// to the frame, above the others, taking neither input nor focus, so the windows under it and the
// pointer's view of the screen stay as they are. Drawing on another program's window is not ours
// to do.
#pragma once

#include <QTimer>
#include <QWidget>

class CFlashFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 3;
    static constexpr QRgb kColour = 0xFF7D007D; // red 125, green 0, blue 125

    explicit CFlashFrame(QWidget* owner = nullptr);
    // Shows the frame just inside the rectangle (screen device pixels) for `ms` milliseconds; a
    // new flash replaces the one still showing.
    void Flash(const QRect& devicePixels, int ms = 100);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_hide;
};
