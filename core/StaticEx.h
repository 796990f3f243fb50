// A text label that can look and act like a link: its own text colour, an optional hand cursor,
// an underline while the mouse rests on it (after 100 ms), and a two-colour blink on timer 1
// that the owner starts and stops.
#pragma once

#include <QColor>
#include <QLabel>

class QTimer;

class CStaticEx : public QLabel {
    Q_OBJECT
public:
    explicit CStaticEx(const QString& text = QString(), QWidget* parent = nullptr);

    QColor m_textColor{0, 0, 0};
    QColor m_blinkColor1{0, 0, 0};
    QColor m_blinkColor2{0, 0, 0};
    bool m_bHandCursor = false;
    bool m_bUnderlineOnHover = false;

    // A 9-point font of the current face; the argument is not used.
    void SetPointFont(int unused = 0);
    void Redraw();
    // Timer 1: alternates the text colour between the two blink colours.
    void StartBlink(int intervalMs);
    void StopBlink();
    bool IsUnderlined() const { return font().underline(); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetUnderline(bool on);
    void OnBlink();

    QTimer* hoverTimer_;
    QTimer* blinkTimer_;
    bool blinkPhase_ = false;
    bool tracking_ = true;
};
