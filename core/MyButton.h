// A button that draws itself: a face colour for normal, hover and pressed, centred text, a thin
// frame when pressed, and rounded corners (15 x 15 ellipses) at every size.
#pragma once

#include <QColor>
#include <QPushButton>

class CMyButton : public QPushButton {
    Q_OBJECT
public:
    enum State { Normal = 0, Hover = 1, Disabled = 3 };
    explicit CMyButton(const QString& text = QString(), QWidget* parent = nullptr);

    QColor m_pressedTextColor;
    QColor m_normalTextColor;
    QColor m_pressedFaceColor;
    QColor m_normalFaceColor;
    QColor m_hoverFaceColor;

    int ButtonState() const { return state_; }
    // The face colour the next paint uses.
    QColor FaceColor() const;
    // The frame colour of a pressed button: each channel of the normal face colour inverted.
    QColor PressedFrameColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int state_ = Normal;
};
