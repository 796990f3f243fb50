#include "online/DesktopAlert.h"

#include "online/OpenWebPage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <mutex>

namespace {
std::mutex g_timerMutex;
CQDDesktopAlertWnd::CloseTimer g_closeTimer;

void StartCloseTimer(QObject* owner, std::chrono::milliseconds after, std::function<void()> closeNow)
{
    CQDDesktopAlertWnd::CloseTimer timer;
    {
        std::lock_guard<std::mutex> l(g_timerMutex);
        timer = g_closeTimer;
    }
    if (timer)
        timer(owner, after, std::move(closeNow));
    else
        QTimer::singleShot(after, owner, std::move(closeNow));
}
} // namespace

CQDDesktopAlertWnd::CQDDesktopAlertWnd(const QString& title, const QString& text, const QString& link, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      link_(link)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Message"));
    setFixedWidth(300);

    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    auto* caption = new QLabel(QStringLiteral("Message"), frame);
    closeButton = new QToolButton(frame);
    closeButton->setText(QStringLiteral("×"));
    closeButton->setAutoRaise(true);
    auto* icon = new QLabel(frame);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    // Texts come from the web services: shown as plain text, never as markup.
    titleLabel = new QLabel(frame);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setText(title);
    QFont bold = titleLabel->font();
    bold.setWeight(QFont::Bold);
    titleLabel->setFont(bold);
    textLabel = new QLabel(frame);
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setText(text);
    textLabel->setWordWrap(true);
    textLabel->setCursor(Qt::PointingHandCursor);
    textLabel->setStyleSheet(QStringLiteral("QLabel { color: #4e9cd7; text-decoration: underline; }"));
    textLabel->installEventFilter(this);

    auto* grid = new QGridLayout(frame);
    grid->addWidget(caption, 0, 0, 1, 2);
    grid->addWidget(closeButton, 0, 2, Qt::AlignRight);
    grid->addWidget(icon, 1, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(titleLabel, 1, 1, 1, 2);
    grid->addWidget(textLabel, 2, 1, 1, 2);
    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    connect(closeButton, &QToolButton::clicked, this, &QWidget::close);
    QPointer<CQDDesktopAlertWnd> self(this);
    StartCloseTimer(this, kAutoClose, [self] {
        if (self)
            self->close();
    });
}

void CQDDesktopAlertWnd::SetCloseTimer(CloseTimer timer)
{
    std::lock_guard<std::mutex> l(g_timerMutex);
    g_closeTimer = std::move(timer);
}

void CQDDesktopAlertWnd::ShowAlert()
{
    adjustSize();
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.right() - width() - 8, area.bottom() - height() - 8);
    }
    setWindowOpacity(0.0);
    show();
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(400);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

bool CQDDesktopAlertWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == textLabel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        OnLinkClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CQDDesktopAlertWnd::OnLinkClicked()
{
    // Only web pages open; any other kind of address only closes the alert.
    if (!link_.isEmpty() && IsWebLink(link_))
        OpenWebPage(link_);
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void CQDDesktopAlertWnd::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

CQDDesktopAlertWnd* ShowNewsAlert(const QString& title, const QString& text, const QString& link)
{
    auto* alert = new CQDDesktopAlertWnd(title, text, link);
    alert->ShowAlert();
    return alert;
}
