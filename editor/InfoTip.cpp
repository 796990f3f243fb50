#include "editor/InfoTip.h"

#include "core/MainFrame.h"
#include "core/UiFont.h"
#include "editor/DocManager.h"
#include "editor/QDView.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>

namespace {

QPointer<CXInfoTip> s_infoTip;
QPointer<CXInfoTipDebug> s_debugTip;

QFont TipFont(const QString& family)
{
    QFont font(family);
    font.setPixelSize(14);
    font.setWeight(QFont::Thin);
    return font;
}

std::unique_ptr<TooltipTimers> RealTimers()
{
    return std::make_unique<QtTooltipTimers>();
}

} // namespace

QString WrapTipText(const QString& text, int textWidth, int availableWidth)
{
    if (text.isEmpty())
        return text;
    const int average = std::max(1, textWidth / static_cast<int>(text.size()));
    const int perLine = std::max(1, availableWidth / average);
    QString out;
    out.reserve(text.size() + text.size() / perLine * 2);
    int count = 0;
    for (const QChar c : text) {
        if (count >= perLine) {
            out += QStringLiteral("\r\n");
            count = 0;
        }
        out += c;
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            count = 0;
        else
            count += c.unicode() >= 0xA0 ? 2 : 1;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

CInfoTipWindow::CInfoTipWindow(QWidget* owner, const QFont& font, std::unique_ptr<TooltipTimers> timers)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    , font_(font)
    , timers_(timers ? std::move(timers) : RealTimers())
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    timers_->SetHandler([this](int id) { OnTimer(id); });
}

void CInfoTipWindow::AddTool(QWidget* window, const QString& text)
{
    if (!window)
        return;
    if (!tools_.contains(window))
        connect(window, &QObject::destroyed, this, [this, window] { tools_.remove(window); });
    tools_.insert(window, text);
}

void CInfoTipWindow::ForgetTool(QWidget* window)
{
    if (tools_.remove(window))
        disconnect(window, &QObject::destroyed, this, nullptr);
}

void CInfoTipWindow::Show(const QString& text, const QPoint& position)
{
    text_ = text;
    position_ = position;
    timers_->Start(kTimerShow, kShowDelay);
}

QSize CInfoTipWindow::TextSize(const QString& text) const
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return QFontMetrics(font_).boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, shown).size();
}

void CInfoTipWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Background());
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    p.setFont(font_);
    QString shown = shownText_;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    p.drawText(rect().adjusted(6, 5, 0, 0), Qt::AlignLeft | Qt::AlignTop, shown);
}

// ---------------------------------------------------------------------------------------------

CXInfoTip::CXInfoTip(QWidget* owner, std::unique_ptr<TooltipTimers> timers)
    : CInfoTipWindow(owner, TipFont(QApplication::font().family()), std::move(timers))
{
    setObjectName(QStringLiteral("infoTip"));
}

void CXInfoTip::RemoveTool(QWidget* window)
{
    ForgetTool(window);
    timers_->Stop(kTimerShow);
    timers_->Stop(kTimerWatch);
    hide();
}

void CXInfoTip::RelayEvent(QEvent::Type type, Qt::MouseButton button)
{
    if (type == QEvent::MouseButtonPress && (button == Qt::RightButton || button == Qt::MiddleButton)) {
        hide();
        return;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::MouseMove)
        return;
    CMainFrame* frame = EditorFrame();
    auto* view = frame ? qobject_cast<CQDView*>(frame->ActiveDocumentWindow()) : nullptr;
    if (!view || !tools_.contains(view))
        return;
    if (!view->IsAutoCompletionActive()) {
        RemoveTool(view);
        return;
    }
    const QRect list = view->GetAutoCompletionRect();
    Show(tools_.value(view), QPoint(list.right(), list.top() - 10));
}

void CXInfoTip::OnTimer(int id)
{
    if (id != kTimerShow)
        return;
    timers_->Stop(kTimerShow);
    shownText_ = text_;
    const QSize text = TextSize(shownText_);
    resize(text.width() + 12, text.height() + 10);
    move(position_.x(), position_.y() + 10);
    show();
    raise();
    timers_->Start(kTimerWatch, kShowDelay);
}

// ---------------------------------------------------------------------------------------------

CXInfoTipDebug::CXInfoTipDebug(QWidget* owner, std::unique_ptr<TooltipTimers> timers)
    : CInfoTipWindow(owner, TipFont(UiFont().family()), std::move(timers))
    , owner_(owner)
    , cursor_([] { return QCursor::pos(); })
    , widgetAt_([](const QPoint& p) { return QApplication::widgetAt(p); })
    , screenOf_([](const QPoint& p) {
        QScreen* screen = QGuiApplication::screenAt(p);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    })
{
    setObjectName(QStringLiteral("debugTip"));
    // The tip follows the mouse over every widget of the frame's window, and a move over a widget
    // without mouse tracking is delivered to the application's filters only: so the filter is
    // the application's. It watches mouse moves and button presses and takes no event (keys and
    // everything else pass untouched).
    qApp->installEventFilter(this);
}

bool CXInfoTipDebug::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (t != QEvent::MouseMove && t != QEvent::MouseButtonPress)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !owner_ || w->window() != owner_)
        return false;
    auto* me = static_cast<QMouseEvent*>(event);
    if (t == QEvent::MouseButtonPress) {
        hide();
        return false;
    }
    // This filter sees the move before the widget under the mouse does, and the script editor
    // sets the value of the word under the mouse only as it handles the move: the tip follows
    // once the move has been handled, with the value for the new place. Moves that arrive before
    // then are folded into one.
    pendingMove_ = me->globalPosition().toPoint();
    if (!moveQueued_) {
        moveQueued_ = true;
        QMetaObject::invokeMethod(this, [this] {
            moveQueued_ = false;
            RelayMouseMove(pendingMove_);
        }, Qt::QueuedConnection);
    }
    return false;
}

void CXInfoTipDebug::RelayMouseMove(const QPoint& globalPos)
{
    if (globalPos == position_)
        return;
    hide();
    for (QWidget* w = widgetAt_(globalPos); w; w = w->parentWidget()) {
        if (tools_.contains(w)) {
            Show(tools_.value(w), globalPos);
            return;
        }
    }
}

void CXInfoTipDebug::OnTimer(int id)
{
    if (id == kTimerWatch) {
        // The mouse went elsewhere: the tip goes.
        if (cursor_() != position_) {
            timers_->Stop(kTimerWatch);
            hide();
        }
        return;
    }
    if (id != kTimerShow)
        return;
    timers_->Stop(kTimerShow);
    const QRect screen = screenOf_(position_);
    shownText_ = WrapTipText(text_, QFontMetrics(font_).horizontalAdvance(text_), screen.x() + screen.width() - position_.x());
    const QSize text = TextSize(shownText_);
    const int w = text.width() + 24;
    const int h = text.height() + 20;
    const int W = w;
    const int H = h + 25;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, w - 8, h - 8), 6, 5);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
    int x = position_.x();
    int y = position_.y();
    if (x + W > screen.x() + screen.width())
        x = screen.x() + screen.width() - W;
    if (y + H > screen.y() + screen.height())
        y = screen.y() + screen.height() - H;
    resize(W, H);
    move(x, y + 10);
    show();
    raise();
    timers_->Start(kTimerWatch, kShowDelay);
}

// ---------------------------------------------------------------------------------------------

void CreateInfoTips(CMainFrame* frame, const std::function<std::unique_ptr<TooltipTimers>()>& makeTimers)
{
    const auto make = [&makeTimers] { return makeTimers ? makeTimers() : RealTimers(); };
    s_infoTip = new CXInfoTip(frame, make());
    s_debugTip = new CXInfoTipDebug(frame, make());
}

CXInfoTip* FrameInfoTip()
{
    return s_infoTip;
}

CXInfoTipDebug* FrameDebugTip()
{
    return s_debugTip;
}
