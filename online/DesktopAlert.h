// The desktop alert of a news item or update notice: a small frameless window that fades in at
// the bottom right of the screen without taking the focus. It shows the caption "Message", the
// item's title in bold and its text as a link; a click on the text opens the item's page (only
// http and https addresses) and closes the alert. Without a click it closes after an hour.
#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>

class QLabel;
class QToolButton;

class CQDDesktopAlertWnd : public QWidget {
    Q_OBJECT
public:
    // Runs `closeNow` once `after` has passed; the window owns nothing of it. Tests hand in their own.
    using CloseTimer = std::function<void(QObject* owner, std::chrono::milliseconds after, std::function<void()> closeNow)>;
    static constexpr std::chrono::milliseconds kAutoClose{60 * 60 * 1000};

    CQDDesktopAlertWnd(const QString& title, const QString& text, const QString& link, QWidget* parent = nullptr);
    // Shows the alert at the bottom right of the available screen area and fades it in.
    void ShowAlert();
    static void SetCloseTimer(CloseTimer timer);

    QString Link() const { return link_; }
    QLabel* titleLabel;
    QLabel* textLabel;
    QToolButton* closeButton;

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnLinkClicked();

    QString link_;
};

// Creates and shows the alert of one item; it deletes itself when it closes.
CQDDesktopAlertWnd* ShowNewsAlert(const QString& title, const QString& text, const QString& link);
