// The two plain-text tips of the editors. Both are frameless tool windows that never take the
// focus, shown half a second after they are asked for, with a map of tools: for a widget, the text
// to show for it (an entry goes when its widget is destroyed).
//   CXInfoTip       the help of the item highlighted in a script editor's completion list, to
//                   the right of the list;
//   CXInfoTipDebug  while a debug run is paused, the value of the variable under the mouse, at the
//                   mouse, kept on the screen.
// The frame's creation makes one of each (CreateInfoTips); they live as long as the frame.
#pragma once

#include "tooltip/TooltipTimers.h"

#include <QEvent>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class CMainFrame;

class CInfoTipWindow : public QWidget {
    Q_OBJECT
public:
    enum Timer { kTimerShow = 100, kTimerWatch = 101 };
    static constexpr int kShowDelay = 500;

    CInfoTipWindow(QWidget* owner, const QFont& font, std::unique_ptr<TooltipTimers> timers);

    // The text shown for a widget, replacing an earlier one.
    void AddTool(QWidget* window, const QString& text);
    bool HasTool(QWidget* window) const { return tools_.contains(window); }
    QString ToolText(QWidget* window) const { return tools_.value(window); }
    // Drops the widget's entry; the tip itself stays as it is.
    void ForgetTool(QWidget* window);
    // Keeps the text and the place and shows the tip after the show delay.
    void Show(const QString& text, const QPoint& position);
    QString Text() const { return text_; }
    QPoint Position() const { return position_; }
    TooltipTimers& Timers() { return *timers_; }
    // Reacts to a timer, as when it fires.
    virtual void OnTimer(int id) = 0;

protected:
    // The text's size in the tip font: width and height of its bounding box.
    QSize TextSize(const QString& text) const;
    void paintEvent(QPaintEvent* event) override;
    virtual QColor Background() const = 0;

    QFont font_;
    QString text_;
    QString shownText_; // the text as drawn (the debug tip wraps it)
    QPoint position_;
    QHash<QWidget*, QString> tools_;
    std::unique_ptr<TooltipTimers> timers_;
};

class CXInfoTip : public CInfoTipWindow {
    Q_OBJECT
public:
    explicit CXInfoTip(QWidget* owner, std::unique_ptr<TooltipTimers> timers = nullptr);

    // Drops the widget's entry, stops the timer and hides the tip.
    void RemoveTool(QWidget* window);
    // Key presses and releases and mouse moves of an editor view: the active script view's entry
    // is shown beside its open completion list (and removed when the list is closed). Right and
    // middle button presses hide the tip.
    void RelayEvent(QEvent::Type type, Qt::MouseButton button = Qt::NoButton);
    void OnTimer(int id) override;

protected:
    QColor Background() const override { return QColor(0xFF, 0xFF, 0xD2); }
};

class CXInfoTipDebug : public CInfoTipWindow {
    Q_OBJECT
public:
    explicit CXInfoTipDebug(QWidget* owner, std::unique_ptr<TooltipTimers> timers = nullptr);

    // A mouse move at a screen point: a new point hides the tip and, over a widget with an entry
    // (or inside one), shows its text there after the delay. The frame window's mouse moves come
    // here once the widget under the mouse has handled them; a button press there hides the tip.
    void RelayMouseMove(const QPoint& globalPos);
    void OnTimer(int id) override;

    // Environment (tests hand in their own): the mouse position, the widget under a point and the
    // geometry of the screen under a point.
    void SetCursorSource(std::function<QPoint()> source) { cursor_ = std::move(source); }
    void SetWidgetAt(std::function<QWidget*(const QPoint&)> lookup) { widgetAt_ = std::move(lookup); }
    void SetScreenSource(std::function<QRect(const QPoint&)> source) { screenOf_ = std::move(source); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QColor Background() const override { return QColor(0xFB, 0xED, 0xBB); }

private:
    QPointer<QWidget> owner_;
    std::function<QPoint()> cursor_;
    std::function<QWidget*(const QPoint&)> widgetAt_;
    std::function<QRect(const QPoint&)> screenOf_;
    QPoint pendingMove_;      // the last mouse move seen by the filter, relayed once handled
    bool moveQueued_ = false;
};

// Breaks a text into lines that fit the width left on the screen: the average character width is
// the text's width over its length; before a character, when the running count reached the
// characters per line, "\r\n" goes in. Characters from U+00A0 up count twice, a line end starts
// the count again. Empty text stays empty; every line takes at least one character.
QString WrapTipText(const QString& text, int textWidth, int availableWidth);

// Makes the frame's two tips (timers from the factory when given, else real ones).
void CreateInfoTips(CMainFrame* frame, const std::function<std::unique_ptr<TooltipTimers>()>& makeTimers = {});
// The frame's tips; null before CreateInfoTips or after the frame is gone.
CXInfoTip* FrameInfoTip();
CXInfoTipDebug* FrameDebugTip();
