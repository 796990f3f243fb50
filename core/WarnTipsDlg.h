// The welcome text shown once at the first start: a greeting and the forum address as a link.
#pragma once

#include <QDialog>
#include <functional>

class QTextBrowser;
class QUrl;

class CMyWarnTipsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMyWarnTipsDlg(QWidget* parent = nullptr);
    QTextBrowser* TextView() const { return text_; }
    // Opens a clicked link; tests replace it.
    std::function<void(const QUrl&)> openUrl;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTextBrowser* text_;
};
