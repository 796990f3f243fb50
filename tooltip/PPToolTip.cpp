#include "tooltip/PPToolTip.h"

#include "tooltip/Monitor.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

namespace {

// Largest window the tooltip makes; markup asking for more is cut.
constexpr int kMaxWindowSide = 4096;

} // namespace

TooltipKeyEvent::TooltipKeyEvent(int wParam, int id)
    : QEvent(EventType())
    , keyWParam(wParam)
    , toolId(id)
{
}

QEvent::Type TooltipKeyEvent::EventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

int QtKeyOfVirtualKey(int vk)
{
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key_F1 + (vk - 0x70);
    if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A))
        return vk; // Qt::Key_0.. and Qt::Key_A.. share the codes
    switch (vk) {
    case 0x08: return Qt::Key_Backspace;
    case 0x09: return Qt::Key_Tab;
    case 0x0D: return Qt::Key_Return;
    case 0x1B: return Qt::Key_Escape;
    case 0x20: return Qt::Key_Space;
    case 0x2D: return Qt::Key_Insert;
    case 0x2E: return Qt::Key_Delete;
    default: return 0;
    }
}

CPPToolTip::CPPToolTip(std::unique_ptr<TooltipTimers> timers)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_timers(timers ? std::move(timers) : std::make_unique<QtTooltipTimers>())
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    m_borderColour = FromQColor(QApplication::palette().color(QPalette::ToolTipText));
    m_timers->SetHandler([this](int id) { OnTimer(id); });
    m_drawer.SetHotLinkNotify([this](int) { Repaint(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive)
            HideNow();
    });
}

CPPToolTip::~CPPToolTip()
{
    m_timers->SetHandler(nullptr);
    for (const QPointer<QWidget>& w : m_filtered)
        if (w)
            w->removeEventFilter(this);
}

bool CPPToolTip::Create(QWidget* owner, int)
{
    if (!owner)
        return false;
    m_owner = owner;
    m_created = true;
    if (!owner->hasMouseTracking())
        owner->setMouseTracking(true);
    owner->installEventFilter(this);
    m_filtered.push_back(owner);
    SetCorners(16, 16);
    SetMargins(12, 12);
    SetAnchor(12, 16, 16);
    SetDelayTime(100, kDelayAnimation);
    return true;
}

void CPPToolTip::SetDelayTime(int ms, int type)
{
    ms = std::max(0, ms);
    switch (type) {
    case kDelayInitial: m_initialDelay = ms; break;
    case kDelayFadeIn: m_fadeInStep = ms; break;
    case kDelayFadeOut: m_fadeOutStep = ms; break;
    case kDelayAnimation:
        m_animationPeriod = ms;
        m_timers->Stop(kTimerAnimation);
        if (ms > 0)
            m_timers->Start(kTimerAnimation, ms);
        break;
    default: m_showTime = ms; break;
    }
}

int CPPToolTip::DelayTime(int type) const
{
    switch (type) {
    case kDelayInitial: return m_initialDelay;
    case kDelayFadeIn: return m_fadeInStep;
    case kDelayFadeOut: return m_fadeOutStep;
    case kDelayAnimation: return m_animationPeriod;
    default: return m_showTime;
    }
}

void CPPToolTip::SetBorder(COLORREF colour)
{
    SetBorder(colour, 1, 1);
}

void CPPToolTip::SetBorder(COLORREF colour, int width, int height)
{
    m_borderColour = colour;
    m_hasBorder = true;
    m_borderWidth = std::clamp(width, 0, 64);
    m_borderHeight = std::clamp(height, 0, 64);
}

void CPPToolTip::SetMargins(int x, int y)
{
    m_marginX = std::clamp(x, 0, 1000);
    m_marginY = std::clamp(y, 0, 1000);
}

void CPPToolTip::SetCorners(int w, int h)
{
    m_cornerWidth = std::clamp(w, 0, 1000);
    m_cornerHeight = std::clamp(h, 0, 1000);
}

void CPPToolTip::SetAnchor(int w, int h, int margin)
{
    m_anchorWidth = std::clamp(w, 0, 1000);
    m_anchorHeight = std::clamp(h, 0, 1000);
    m_anchorMargin = std::clamp(margin, 0, 1000);
}

void CPPToolTip::SetShadow(int ox, int oy, int sx, int sy, int darkness, bool gradient)
{
    m_shadowOffsetX = std::clamp(ox, -100, 100);
    m_shadowOffsetY = std::clamp(oy, -100, 100);
    m_shadowSpreadX = std::clamp(sx, 0, 100);
    m_shadowSpreadY = std::clamp(sy, 0, 100);
    m_shadowDarkness = std::clamp(darkness, 0, 100);
    m_shadowGradient = gradient;
}

void CPPToolTip::SetDefaultTool(quint32 behaviour, int effect, int direction, int granularity, int transparency)
{
    m_defBehaviour = behaviour;
    m_defEffect = effect;
    m_defDirection = direction;
    m_defGranularity = granularity & 0xFF;
    m_defTransparency = std::clamp(transparency, 0, 100);
}

void CPPToolTip::SetFades(bool fadeIn, bool fadeOut)
{
    m_fadeInEnabled = fadeIn;
    m_fadeOutEnabled = fadeOut;
}

void CPPToolTip::SetTool(QWidget* window, const TooltipTool& tool)
{
    if (!window)
        return;
    auto it = m_tools.find(window);
    if (it == m_tools.end())
        it = m_tools.emplace(window, std::vector<TooltipTool>{}).first;
    // A widget is watched once, however often its tools are removed and added again.
    if (m_forgetOnDestroy.insert(window).second)
        connect(window, &QObject::destroyed, this, [this, window] {
            m_tools.erase(window);
            m_forgetOnDestroy.erase(window);
        });
    // The tooltip follows the mouse over the tool's widget (and its viewport).
    QWidget* watched[] = {window, nullptr};
    if (auto* area = qobject_cast<QAbstractScrollArea*>(window))
        watched[1] = area->viewport();
    for (QWidget* w : watched) {
        if (!w || std::find(m_filtered.begin(), m_filtered.end(), w) != m_filtered.end())
            continue;
        w->setMouseTracking(true);
        w->installEventFilter(this);
        m_filtered.push_back(w);
    }
    for (TooltipTool& t : it->second)
        if (t.rect == tool.rect) {
            t = tool;
            return;
        }
    it->second.push_back(tool);
}

void CPPToolTip::RemoveAllTools()
{
    m_tools.clear();
}

QPoint CPPToolTip::CursorPos() const
{
    return m_cursor ? m_cursor() : QCursor::pos();
}

QRect CPPToolTip::ScreenOf(const QPoint& point) const
{
    if (m_screenOf)
        return m_screenOf(point);
    return CMonitor(point).Rect();
}

bool CPPToolTip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != this && RelayEvent(watched, event))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool CPPToolTip::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        if (RelayEvent(this, e))
            return true;
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

bool CPPToolTip::RelayEvent(QObject*, QEvent* e)
{
    const QEvent::Type type = e->type();
    if (m_state == kShown && (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride)) {
        auto* ke = static_cast<QKeyEvent*>(e);
        const int key = QtKeyOfVirtualKey(m_nextTool.virtualKey);
        if (key != 0 && ke->key() == key) {
            if (type == QEvent::ShortcutOverride) {
                // Keeps the key (F1: the help) from reaching shortcuts.
                e->accept();
            } else if (type == QEvent::KeyPress && m_owner) {
                QCoreApplication::postEvent(m_owner, new TooltipKeyEvent(m_nextTool.keyWParam, m_nextTool.id));
            }
            return true;
        }
    }
    if (!m_created)
        return false;

    switch (type) {
    case QEvent::MouseMove: {
        const QPoint pt = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
        if (pt == m_lastMouse)
            return false;
        m_lastMouse = pt;
        if (isVisible() && geometry().contains(pt) && !(m_curTool.behaviour & kFollowCursor)) {
            if (m_curTool.behaviour & kStayOverTooltip) {
                RestartShowTimer();
                const bool hand = m_drawer.TrackHotArea(mapFromGlobal(pt));
                setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
            } else {
                Pop();
            }
            return false;
        }
        QWidget* window = nullptr;
        TooltipTool tool;
        if (!FindTool(pt, &window, &tool)) {
            m_curWindow = nullptr;
            m_curTool.rect = QRect();
            m_timers->Stop(kTimerInitial);
            Pop();
            return false;
        }
        if (window == m_curWindow && tool.rect == m_curTool.rect) {
            if (m_curTool.behaviour & kFollowCursor) {
                RestartShowTimer();
                MoveWithCursor(pt);
            } else if (m_curTool.behaviour & kHideOnMoveInside) {
                HideNow();
                RemoveAllTools();
            } else if (!(m_curTool.behaviour & kShowAgain)) {
                Pop();
            }
            return false;
        }
        SetNewTooltip(window, tool);
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton) {
            const QPoint pt = me->globalPosition().toPoint();
            if (isVisible() && geometry().contains(pt)) {
                const int index = m_drawer.FindHotArea(mapFromGlobal(pt));
                if (index >= 0)
                    m_drawer.ActivateHotArea(index, m_nextTool.id);
            }
            // The click itself goes on to the owner's widget: the tooltip holds no capture.
        }
        HideNow();
        return false;
    }
    case QEvent::Leave:
        // Without a mouse capture, leaving the watched widgets is the last move seen there: as a
        // move onto no tool, unless the mouse went onto the tooltip itself.
        if (isVisible() && geometry().contains(CursorPos()))
            return false;
        m_curWindow = nullptr;
        m_curTool.rect = QRect();
        m_timers->Stop(kTimerInitial);
        Pop();
        return false;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(e)->button() == Qt::RightButton)
            HideNow();
        return false;
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        HideNow();
        return false;
    default:
        return false;
    }
}

bool CPPToolTip::FindTool(const QPoint& globalPoint, QWidget** window, TooltipTool* tool)
{
    *window = nullptr;
    if (!m_owner || !m_owner->isVisible())
        return false;
    const QPoint local = m_owner->mapFromGlobal(globalPoint);
    if (!m_owner->rect().contains(local))
        return false;
    QWidget* w = m_owner->childAt(local);
    if (!w)
        w = m_owner;
    // Over the edit part of an editable combo box the combo box is the window.
    for (QWidget* p = w; p && p != m_owner->parentWidget(); p = p->parentWidget())
        if (auto* combo = qobject_cast<QComboBox*>(p); combo && combo->isEditable()) {
            w = combo;
            break;
        }
    // The nearest widget from there up to the owner that has tools.
    for (QWidget* p = w; p; p = (p == m_owner ? nullptr : p->parentWidget()))
        if (m_tools.count(p)) {
            if (FindToolOfWindow(p, globalPoint, tool)) {
                *window = p;
                return true;
            }
            return false;
        }
    return false;
}

bool CPPToolTip::FindToolOfWindow(QWidget* window, const QPoint& globalPoint, TooltipTool* tool)
{
    const auto it = m_tools.find(window);
    if (it == m_tools.end() || it->second.empty())
        return false;
    if (it->second.size() == 1 && it->second.front().rect.isEmpty()) {
        *tool = it->second.front();
        return true;
    }
    QPoint p = window->mapFromGlobal(globalPoint);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(window))
        p += QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    for (const TooltipTool& t : it->second)
        if (t.rect.contains(p)) {
            *tool = t;
            return true;
        }
    return false;
}

void CPPToolTip::SetNewTooltip(QWidget* window, const TooltipTool& tool)
{
    m_pending = false;
    if (m_state == kAppearing)
        m_timers->Stop(kTimerFadeIn);
    if (m_state == kAppearing || m_state == kShown)
        OnTimer(kTimerShow);
    m_nextWindow = window;
    m_nextTool = tool;
    if (m_state != kHidden) {
        m_pending = true;
        m_pendingDelay = m_initialDelay != 0;
        return;
    }
    if (m_initialDelay != 0)
        m_timers->Start(kTimerInitial, m_initialDelay);
    else
        OnTimer(kTimerInitial);
}

void CPPToolTip::RestartShowTimer()
{
    if (m_showTime != 0 && !(m_curTool.behaviour & kNoShowTimeLimit))
        m_timers->Start(kTimerShow, m_showTime);
}

void CPPToolTip::Pop()
{
    if (m_state == kAppearing) {
        m_timers->Stop(kTimerFadeIn);
        OnTimer(kTimerShow);
    } else if (m_state == kShown) {
        OnTimer(kTimerShow);
    }
}

void CPPToolTip::HideNow()
{
    m_state = kHidden;
    for (int id : {kTimerInitial, kTimerShow, kTimerFadeIn, kTimerFadeOut})
        m_timers->Stop(id);
    if (isVisible()) {
        if (m_curTool.behaviour & kShowAgain) {
            m_curWindow = nullptr;
            m_curTool.rect = QRect();
        }
        hide();
    }
}

void CPPToolTip::OnTimer(int id)
{
    switch (id) {
    case kTimerInitial:
        m_timers->Stop(kTimerInitial);
        if (CursorPos() != m_lastMouse) {
            Pop();
            return;
        }
        if (m_state != kHidden)
            return;
        m_state = kAppearing;
        if (!ShowTooltip(CursorPos())) {
            m_state = kHidden;
            return;
        }
        if (m_fadeInEnabled && m_fadeInStep != 0) {
            m_timers->Start(kTimerFadeIn, m_fadeInStep);
        } else {
            m_state = kShown;
            RestartShowTimer();
        }
        return;
    case kTimerFadeIn:
        m_transparency = m_transparency <= 20 ? 0 : m_transparency - 20;
        if (m_curTool.transparency >= m_transparency) {
            m_transparency = m_curTool.transparency;
            m_timers->Stop(kTimerFadeIn);
            m_state = kShown;
            RestartShowTimer();
        }
        Repaint();
        return;
    case kTimerShow:
        for (int t : {kTimerInitial, kTimerFadeIn, kTimerShow})
            m_timers->Stop(t);
        if (m_state == kDisappearing)
            return;
        m_state = kDisappearing;
        if (m_fadeOutEnabled && m_fadeOutStep != 0) {
            m_timers->Start(kTimerFadeOut, m_fadeOutStep);
        } else {
            m_transparency = 100;
            OnTimer(kTimerFadeOut);
        }
        return;
    case kTimerFadeOut:
        m_transparency = m_transparency >= 80 ? 100 : m_transparency + 20;
        if (m_transparency < 100) {
            Repaint();
            return;
        }
        m_timers->Stop(kTimerFadeOut);
        if (m_curTool.behaviour & kShowAgain) {
            m_curWindow = nullptr;
            m_curTool.rect = QRect();
        }
        hide();
        m_state = kHidden;
        if (m_pending) {
            m_pending = false;
            if (m_pendingDelay)
                m_timers->Start(kTimerInitial, m_initialDelay);
            else
                OnTimer(kTimerInitial);
        }
        return;
    case kTimerAnimation:
        if (isVisible() && m_state == kShown && m_drawer.StepAnimations())
            Repaint();
        return;
    default:
        return;
    }
}

void CPPToolTip::Repaint()
{
    if (isVisible())
        update();
}

bool CPPToolTip::ShowTooltip(QPoint point)
{
    TooltipTool& tool = m_nextTool;
    if (!(tool.given & kGivenEffect)) {
        tool.effect = m_defEffect;
        tool.granularity = m_defGranularity;
    }
    if (!(tool.given & kGivenDirection))
        tool.direction = m_defDirection;
    if (!(tool.given & kGivenBehaviour))
        tool.behaviour = m_defBehaviour;
    if (!(tool.given & kGivenTransparency))
        tool.transparency = m_defTransparency;
    tool.transparency = std::clamp(tool.transparency, 0, 100);

    QWidget* underCursor = nullptr;
    if (m_owner) {
        const QPoint local = m_owner->mapFromGlobal(point);
        if (m_owner->rect().contains(local)) {
            underCursor = m_owner->childAt(local);
            if (!underCursor)
                underCursor = m_owner;
        }
    }
    if (tool.cursorOffset)
        point += underCursor ? QPoint(10, 10) : QPoint(24, 22);
    if (m_notifyWindow && m_created)
        emit displaying(m_nextWindow, &point, &tool);
    if (tool.text.isEmpty())
        return false;

    const int dpi = screen() ? int(screen()->logicalDotsPerInchY()) : 96;
    QSize text = m_drawer.MeasureMarkup(tool.text, dpi);
    if (text.isEmpty())
        return false;
    text = text.boundedTo(QSize(kMaxWindowSide, kMaxWindowSide));
    m_textRect = QRect(m_marginX, m_marginY, text.width(), text.height());
    m_bodyRect = QRect(0, 0, text.width() + 2 * m_marginX, text.height() + 2 * m_marginY);
    if (tool.cursorOffset) {
        m_textRect.moveTop(m_textRect.top() + m_marginY);
        m_bodyRect.setHeight(m_bodyRect.height() + m_marginY);
    }

    int direction = tool.direction;
    QRect window;
    QPoint tail;
    PlaceTooltip(point, m_bodyRect.size(), &direction, &window, &tail);
    m_placedDirection = direction;
    if (tool.cursorOffset)
        tail = QPoint(0, 0);

    // Keep the tooltip on the screen under the point.
    const QRect screenRect = ScreenOf(point);
    if (!screenRect.isEmpty()) {
        if (point.x() - tail.x() + window.width() > screenRect.left() + screenRect.width())
            point.setX(screenRect.left() + screenRect.width() - window.width() + tail.x());
        if (point.x() - tail.x() < screenRect.left())
            point.setX(screenRect.left() + tail.x());
        if (point.y() - tail.y() + window.height() > screenRect.top() + screenRect.height())
            point.setY(screenRect.top() + screenRect.height() - window.height() + tail.y());
        if (point.y() - tail.y() < screenRect.top())
            point.setY(screenRect.top() + tail.y());
    }

    m_region = MakeRegion(direction, tail, window.size());
    m_bodyImage = QImage(window.size(), QImage::Format_ARGB32);
    if (m_bodyImage.isNull())
        return false;
    m_bodyImage.fill(0);
    {
        QPainter p(&m_bodyImage);
        m_drawManager.FillBackground(p, tool.effect, m_bodyRect, tool.colourBegin, tool.colourMiddle, tool.colourEnd,
                                     tool.granularity, 5);
        // The strip on the tail's side repeats the body's outermost line.
        const int side = direction & 0xF0;
        const QRect b = m_bodyRect;
        if (side == 0x00 && b.top() > 0)
            p.drawImage(QRect(0, 0, window.width(), b.top()), m_bodyImage.copy(0, b.top(), window.width(), 1));
        else if (side == 0x10 && b.bottom() + 1 < window.height())
            p.drawImage(QRect(0, b.bottom() + 1, window.width(), window.height() - b.bottom() - 1),
                        m_bodyImage.copy(0, b.bottom(), window.width(), 1));
        else if (side == 0x20 && b.left() > 0)
            p.drawImage(QRect(0, 0, b.left(), window.height()), m_bodyImage.copy(b.left(), 0, 1, window.height()));
        else if (side == 0x30 && b.right() + 1 < window.width())
            p.drawImage(QRect(b.right() + 1, 0, window.width() - b.right() - 1, window.height()),
                        m_bodyImage.copy(b.right(), 0, 1, window.height()));
    }

    QPoint pos = point - tail;
    m_transparency = (m_fadeInEnabled && m_fadeInStep != 0) ? 100 : tool.transparency;
    QSize full = window.size();
    QRegion shape = m_region;
    if (m_shadowOffsetX != 0 || m_shadowOffsetY != 0) {
        shape = shape.united(m_region.translated(m_shadowOffsetX, m_shadowOffsetY));
        full += QSize(std::abs(m_shadowOffsetX), std::abs(m_shadowOffsetY));
    }
    m_windowRect = QRect(QPoint(0, 0), window.size());

    // Below the monitor's bottom: move up so that the body ends just below the top of the
    // widget under the cursor.
    const QRect monitor = CMonitor(pos).Rect();
    if (underCursor && !monitor.isEmpty() && pos.y() + window.height() > monitor.top() + monitor.height()) {
        const int top = underCursor->mapToGlobal(QPoint(0, 0)).y();
        pos.setY(top - full.height() + m_shadowOffsetY + 1);
    }

    m_curWindow = m_nextWindow;
    m_curTool = m_nextTool;
    setGeometry(QRect(pos, full));
    setMask(shape);
    show();
    raise();
    update();
    return true;
}

void CPPToolTip::PlaceTooltip(const QPoint& pt, QSize body, int* direction, QRect* window, QPoint* tail)
{
    QRect vs;
    for (QScreen* s : QGuiApplication::screens())
        vs = vs.united(s->geometry());
    if (vs.isEmpty())
        vs = QRect(-100000, -100000, 200000, 200000);
    int side = *direction & 0xF0;
    int align = *direction & 0x0F;
    if (side > 0x30)
        side = 0x00;
    if (align > 2)
        align = 0;
    const bool vertical = side == 0x00 || side == 0x10;
    const int W = body.width() + (vertical ? 0 : m_anchorHeight);
    const int H = body.height() + (vertical ? m_anchorHeight : 0);
    const int am = m_anchorMargin;
    // Alignment along the edge, flipped when the window would leave the virtual screen.
    auto chooseAlign = [&](int p, int extent, int lo, int hi) {
        const bool fitsStart = p - am + extent <= hi;
        const bool fitsEnd = p + am - extent >= lo;
        if (align == 0 && !fitsStart)
            align = fitsEnd ? 1 : 2;
        else if (align == 1 && !fitsEnd)
            align = fitsStart ? 0 : 2;
    };
    auto along = [&](int p, int extent, int lo, int hi) {
        int t = align == 0 ? am : (align == 1 ? extent - am : extent / 2);
        if (align == 2) {
            int start = std::clamp(p - extent / 2, lo, std::max(lo, hi - extent));
            t = p - start;
        }
        if (align == 1)
            t = std::max(t, p + extent - hi); // the end stays on the screen
        return std::min(t, p - lo);            // the start stays on the screen
    };
    if (vertical) {
        chooseAlign(pt.x(), W, vs.left(), vs.left() + vs.width());
        if (side == 0x00 && pt.y() + H > vs.top() + vs.height())
            side = 0x10;
        else if (side == 0x10 && pt.y() - H < vs.top())
            side = 0x00;
        *tail = QPoint(along(pt.x(), W, vs.left(), vs.left() + vs.width()), side == 0x00 ? 0 : H);
    } else {
        if (side == 0x20 && pt.x() + W > vs.left() + vs.width())
            side = 0x30;
        else if (side == 0x30 && pt.x() - W < vs.left())
            side = 0x20;
        chooseAlign(pt.y(), H, vs.top(), vs.top() + vs.height());
        *tail = QPoint(side == 0x20 ? 0 : W, along(pt.y(), H, vs.top(), vs.top() + vs.height()));
    }
    *direction = side | align;
    *window = QRect(0, 0, W, H);
    if (side == 0x00) {
        m_bodyRect.translate(0, m_anchorHeight);
        m_textRect.translate(0, m_anchorHeight);
    } else if (side == 0x20) {
        m_bodyRect.translate(m_anchorHeight, 0);
        m_textRect.translate(m_anchorHeight, 0);
    }
}

QRegion CPPToolTip::MakeRegion(int direction, const QPoint& tail, QSize size) const
{
    QRect body(QPoint(0, 0), size);
    const int side = direction & 0xF0;
    if (m_anchorHeight != 0 && m_anchorWidth != 0) {
        if (side == 0x00)
            body.setTop(m_anchorHeight);
        else if (side == 0x10)
            body.setBottom(size.height() - 1 - m_anchorHeight);
        else if (side == 0x20)
            body.setLeft(m_anchorHeight);
        else
            body.setRight(size.width() - 1 - m_anchorHeight);
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(body).adjusted(0, 0, 1, 1), m_cornerWidth / 2.0, m_cornerHeight / 2.0);
    QRegion region(path.toFillPolygon().toPolygon());
    region = region.intersected(body);
    if (m_anchorWidth != 0 && m_anchorHeight != 0) {
        QPolygon tri;
        const int aw = m_anchorWidth;
        if (side == 0x00 || side == 0x10) {
            const int edge = side == 0x00 ? body.top() : body.bottom();
            const int a = std::clamp(tail.x() - aw / 2, body.left(), std::max(body.left(), body.right() - aw));
            tri << tail << QPoint(a, edge) << QPoint(a + aw, edge);
        } else {
            const int edge = side == 0x20 ? body.left() : body.right();
            const int a = std::clamp(tail.y() - aw / 2, body.top(), std::max(body.top(), body.bottom() - aw));
            tri << tail << QPoint(edge, a) << QPoint(edge, a + aw);
        }
        region = region.united(QRegion(tri));
    }
    return region;
}

void CPPToolTip::MoveWithCursor(const QPoint& point)
{
    move(point);
}

void CPPToolTip::DrawBorder(QPainter& painter, const QRegion& region)
{
    if (!m_hasBorder || m_borderWidth <= 0 || m_borderHeight <= 0)
        return;
    const QRegion inner = region.intersected(region.translated(m_borderWidth, 0))
                              .intersected(region.translated(-m_borderWidth, 0))
                              .intersected(region.translated(0, m_borderHeight))
                              .intersected(region.translated(0, -m_borderHeight));
    const QRegion frame = region.subtracted(inner);
    for (const QRect& r : frame)
        painter.fillRect(r, ToQColor(m_borderColour));
}

QImage CPPToolTip::RenderFrame(int t)
{
    t = std::clamp(t, 0, 100);
    if (m_bodyImage.isNull())
        return QImage();
    const QSize body = m_bodyImage.size();
    QImage work = m_bodyImage.convertToFormat(QImage::Format_ARGB32);
    {
        QPainter p(&work);
        m_drawer.DrawMarkup(p, m_textRect);
        DrawBorder(p, m_region);
    }
    QImage frame(body + QSize(std::abs(m_shadowOffsetX), std::abs(m_shadowOffsetY)), QImage::Format_ARGB32);
    if (frame.isNull())
        return QImage();
    frame.fill(0);
    if (m_shadowOffsetX != 0 || m_shadowOffsetY != 0) {
        // Grey level g of the shadow mask: 255 leaves the background as it is.
        const int m = 255 * (100 - m_shadowDarkness) / 100;
        const int g = m + (255 - m) * t / 100;
        QImage mask(body, QImage::Format_ARGB32);
        mask.fill(0xFFFFFFFF);
        {
            QPainter mp(&mask);
            for (const QRect& r : m_region)
                mp.fillRect(r, QColor(g, g, g));
        }
        QImage white(body, QImage::Format_ARGB32);
        white.fill(0xFFFFFFFF);
        {
            QPainter sp(&white);
            m_drawManager.PaintShadow(sp, 0, 0, body.width(), body.height(), mask, m_shadowGradient, m_shadowSpreadX,
                                      m_shadowSpreadY);
        }
        // What darkens a white background becomes black with that much alpha.
        QImage shadow(body, QImage::Format_ARGB32);
        for (int y = 0; y < body.height(); ++y) {
            const auto* s = reinterpret_cast<const quint32*>(white.constScanLine(y));
            auto* d = reinterpret_cast<quint32*>(shadow.scanLine(y));
            for (int x = 0; x < body.width(); ++x)
                d[x] = quint32(255 - (s[x] & 0xFF)) << 24;
        }
        QPainter fp(&frame);
        fp.drawImage(std::max(0, m_shadowOffsetX), std::max(0, m_shadowOffsetY), shadow);
    }
    QPainter fp(&frame);
    const QPoint origin(std::max(0, -m_shadowOffsetX), std::max(0, -m_shadowOffsetY));
    fp.setClipRegion(m_region.translated(origin));
    fp.setOpacity((100 - t) / 100.0);
    fp.drawImage(origin, work);
    return frame;
}

void CPPToolTip::paintEvent(QPaintEvent*)
{
    m_curWindow = m_nextWindow;
    m_curTool = m_nextTool;
    const QImage frame = RenderFrame(m_transparency);
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!frame.isNull())
        p.drawImage(0, 0, frame);
}
