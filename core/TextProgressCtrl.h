// A progress bar that paints its own bar and a centred text over it; the text changes colour where
// the bar ends. Without a text of its own it shows the percentage ("%d%%").
#pragma once

#include <QColor>
#include <QWidget>

class CTextProgressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    // Returns the previous position. Repaints at once when the bar's width changes.
    int SetPos(int position);
    int GetPos() const { return pos_; }
    void SetText(const QString& text);
    QString Text() const { return text_; }
    // The text drawn for the current state: the set text, or the percentage.
    QString DisplayText() const;
    int BarWidth() const;
    void SetShowText(bool show);
    void SetBarColor(const QColor& c) { barColor_ = c; update(); }
    QColor BarColor() const { return barColor_; }
    QColor BackgroundColor() const { return bgColor_; }
    QColor TextColorOverBar() const { return textOverBar_; }
    QColor TextColorOverBackground() const { return textOverBg_; }
    int PaintCount() const { return paints_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int pos_ = 0;
    int lower_ = 0;
    int upper_ = 100;
    QString text_;
    bool showText_ = true;
    int lastWidth_ = -1;
    int paints_ = 0;
    QColor barColor_;
    QColor bgColor_;
    QColor textOverBg_;
    QColor textOverBar_;
};
