// The small modal busy bar shown while a worker does something long. It does not measure progress:
// the bar runs 0, 5, ..., 100 and again every 100 ms until the operation it waits for is done, or
// Esc ends the wait (the worker keeps running).
//
// Every operation has its own completion object. A worker holds the object of its own operation,
// so a worker that finishes after its dialog was abandoned with Esc can never end the next
// operation's dialog.
#pragma once

#include <QDialog>
#include <atomic>
#include <memory>

class CTextProgressCtrl;
class QTimer;

class CWorkerDone {
public:
    void Set() { done_.store(true); }
    bool IsSet() const { return done_.load(); }

private:
    std::atomic<bool> done_{false};
};
using WorkerDonePtr = std::shared_ptr<CWorkerDone>;

// A fresh completion object for one operation: create it, hand it to the worker, then to the dialog.
inline WorkerDonePtr NewWorkerOperation()
{
    return std::make_shared<CWorkerDone>();
}

class CMyProgressDlg : public QDialog {
    Q_OBJECT
public:
    CMyProgressDlg(WorkerDonePtr operation, QWidget* parent = nullptr);

    void SetText(const QString& text);
    CTextProgressCtrl* Bar() const { return bar_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnTick();

    WorkerDonePtr operation_;
    CTextProgressCtrl* bar_;
    QTimer* timer_;
    int step_ = 0;
};
