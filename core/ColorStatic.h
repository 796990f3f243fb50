// A static text with its own background and text colours. Owners set the colours through the
// setters, which repaint the control.
#pragma once

#include <QColor>
#include <QLabel>

class CColorStatic : public QLabel {
    Q_OBJECT
public:
    explicit CColorStatic(const QString& text = QString(), QWidget* parent = nullptr);

    // Stores the background colour and repaints at once.
    void SetBackgroundColor(const QColor& c);
    // Stores the text colour; the control repaints on the next paint cycle.
    void SetTextColor(const QColor& c);
    QColor BackgroundColor() const { return bg_; }
    QColor TextColor() const { return fg_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor bg_;
    QColor fg_{127, 0, 0};
};

// A colour swatch: the whole control filled with one colour.
class CColorPictureCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CColorPictureCtrl(QWidget* parent = nullptr);
    // Stores the colour and repaints at once, without waiting for the next paint cycle.
    void SetColor(const QColor& c);
    QColor Color() const { return color_; }
    int PaintCount() const { return paints_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_{0, 0, 0};
    int paints_ = 0;
};
