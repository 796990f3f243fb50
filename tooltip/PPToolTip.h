// A tooltip window showing markup of the HTML drawer over a background effect, with a border,
// rounded corners, an optional pointing tail, a drop shadow and fades.
//
// An owner registers tools (an area of one of its widgets and its markup) and lets the tooltip
// see its events: Create() installs the tooltip as event filter on the owner, SetTool() on the
// tool's widget, and an owner may also call RelayEvent() itself. A small timer-driven state
// machine follows the mouse: initial delay, appearing (optional fade-in), shown (show time),
// disappearing (optional fade-out). The window is frameless, never takes the focus and never
// grabs the mouse.
#pragma once

#include "tooltip/PPDrawManager.h"
#include "tooltip/PPHtmlDrawer.h"
#include "tooltip/TooltipTimers.h"
#include "tooltip/TooltipTypes.h"

#include <QEvent>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <map>
#include <memory>
#include <set>
#include <vector>

struct TooltipTool {
    int id = 0;
    QRect rect; // in the window's coordinates; empty: the whole window
    QString text;
    quint32 given = 0; // 2 effect and granularity, 8 direction, 0x10 behaviour, 0x20 transparency
    int direction = 0;
    int effect = 0;
    quint32 behaviour = 0;
    int granularity = 0;
    int transparency = 0;
    COLORREF colourBegin = 0;
    COLORREF colourMiddle = 0;
    COLORREF colourEnd = 0;
    int virtualKey = 0;
    int keyWParam = 0;
    bool cursorOffset = false;
};

// Posted to the owner when the tool's key is pressed while the tooltip is shown.
class TooltipKeyEvent : public QEvent {
public:
    TooltipKeyEvent(int keyWParam, int toolId);
    // The program-wide event type, registered once.
    static QEvent::Type EventType();
    int keyWParam;
    int toolId;
};

// The Qt key of a classic virtual-key code (F1 = 112, letters, digits, a few control keys);
// 0 when there is none.
int QtKeyOfVirtualKey(int virtualKey);

class CPPToolTip : public QWidget {
    Q_OBJECT
public:
    enum Behaviour : quint32 {
        kShowAgain = 0x01,
        kFollowCursor = 0x02,
        kHideOnMoveInside = 0x04,
        kStayOverTooltip = 0x08,
        kNoShowTimeLimit = 0x10,
    };
    enum Given : quint32 { kGivenEffect = 0x02, kGivenDirection = 0x08, kGivenBehaviour = 0x10, kGivenTransparency = 0x20 };
    enum State { kHidden = 0, kAppearing = 1, kShown = 2, kDisappearing = 3 };
    enum Timer { kTimerInitial = 256, kTimerShow = 257, kTimerFadeIn = 258, kTimerFadeOut = 259, kTimerAnimation = 260 };
    enum DelayType { kDelayShow = 0, kDelayInitial = 1, kDelayFadeIn = 2, kDelayFadeOut = 3, kDelayAnimation = 4 };

    explicit CPPToolTip(std::unique_ptr<TooltipTimers> timers = nullptr);
    ~CPPToolTip() override;

    bool Create(QWidget* owner, int unused = 0);
    void SetDelayTime(int milliseconds, int type);
    int DelayTime(int type) const;
    void SetBorder(COLORREF colour);
    void SetBorder(COLORREF colour, int width, int height);
    void SetTool(QWidget* window, const TooltipTool& tool);
    void RemoveAllTools();
    bool RelayEvent(QObject* receiver, QEvent* event);
    void HideNow();
    void Pop();

    // Look
    void SetMargins(int x, int y);
    void SetCorners(int width, int height);
    void SetAnchor(int width, int height, int margin);
    void SetShadow(int offsetX, int offsetY, int spreadX, int spreadY, int darkness, bool gradient);
    void SetDefaultTool(quint32 behaviour, int effect, int direction, int granularity, int transparency);
    void SetFades(bool fadeIn, bool fadeOut);
    void SetNotifyWindow(QWidget* window) { m_notifyWindow = window; }

    // Environment (tests hand in their own)
    void SetCursorSource(std::function<QPoint()> source) { m_cursor = std::move(source); }
    void SetScreenSource(std::function<QRect(const QPoint&)> source) { m_screenOf = std::move(source); }

    QWidget* Owner() const { return m_owner; }
    CPPHtmlDrawer& Drawer() { return m_drawer; }
    CPPDrawManager& DrawManager() { return m_drawManager; }
    TooltipTimers& Timers() { return *m_timers; }
    int CurrentState() const { return m_state; }
    int Transparency() const { return m_transparency; }
    const TooltipTool& NextTool() const { return m_nextTool; }
    const TooltipTool& CurrentTool() const { return m_curTool; }
    QWidget* CurrentToolWindow() const { return m_curWindow; }
    bool HasPendingTool() const { return m_pending; }
    QRect TextRect() const { return m_textRect; }
    QRect BodyRect() const { return m_bodyRect; }
    QRegion WindowRegion() const { return m_region; }
    // The window's picture at transparency t (0 opaque .. 100 invisible), shadow included.
    QImage RenderFrame(int t);
    // Reacts to a timer, as when it fires.
    void OnTimer(int id);

signals:
    // Sent to the notify window before a tool is shown; the receiver may change point and tool.
    void displaying(QWidget* window, QPoint* point, TooltipTool* tool);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Frames the window region with the border colour.
    virtual void DrawBorder(QPainter& painter, const QRegion& region);

private:
    bool FindTool(const QPoint& globalPoint, QWidget** window, TooltipTool* tool);
    bool FindToolOfWindow(QWidget* window, const QPoint& globalPoint, TooltipTool* tool);
    void SetNewTooltip(QWidget* window, const TooltipTool& tool);
    bool ShowTooltip(QPoint point);
    void PlaceTooltip(const QPoint& point, QSize body, int* direction, QRect* window, QPoint* tail);
    QRegion MakeRegion(int direction, const QPoint& tail, QSize size) const;
    void RestartShowTimer();
    void MoveWithCursor(const QPoint& point);
    void Repaint();
    QPoint CursorPos() const;
    QRect ScreenOf(const QPoint& point) const;
    bool IsToolShown() const { return isVisible(); }

    std::unique_ptr<TooltipTimers> m_timers;
    CPPHtmlDrawer m_drawer;
    CPPDrawManager m_drawManager;
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_notifyWindow;
    bool m_created = false;
    QPoint m_lastMouse{INT_MIN, INT_MIN};
    QPointer<QWidget> m_curWindow;
    TooltipTool m_curTool;
    bool m_pending = false;
    bool m_pendingDelay = false;
    QPointer<QWidget> m_nextWindow;
    TooltipTool m_nextTool;
    int m_placedDirection = 0;
    int m_transparency = 0;
    int m_state = kHidden;
    QImage m_bodyImage;
    COLORREF m_borderColour = 0;
    bool m_hasBorder = true;
    int m_borderWidth = 1, m_borderHeight = 1;
    bool m_shadowGradient = true;
    int m_shadowOffsetX = 6, m_shadowOffsetY = 6, m_shadowSpreadX = 7, m_shadowSpreadY = 7, m_shadowDarkness = 50;
    QRegion m_region;
    int m_showTime = 5000, m_initialDelay = 400, m_fadeInStep = 0, m_fadeOutStep = 0, m_animationPeriod = 0;
    quint32 m_defBehaviour = 0;
    int m_defEffect = 0, m_defDirection = 16, m_defGranularity = 0, m_defTransparency = 0;
    bool m_fadeInEnabled = true, m_fadeOutEnabled = true;
    int m_cornerWidth = 16, m_cornerHeight = 16, m_marginX = 12, m_marginY = 12;
    int m_anchorWidth = 12, m_anchorHeight = 16, m_anchorMargin = 16;
    QRect m_textRect, m_bodyRect, m_windowRect;
    std::map<QWidget*, std::vector<TooltipTool>> m_tools;
    std::vector<QPointer<QWidget>> m_filtered;
    std::set<QWidget*> m_forgetOnDestroy; // widgets whose destruction drops their tools
    std::function<QPoint()> m_cursor;
    std::function<QRect(const QPoint&)> m_screenOf;
};
