// "更新软件": shows the debug runtime's version on disk and on the device and, on "更新",
// reinstalls the runtime on the selected device on a worker thread while a bar moves. It ends
// with OK when the install printed "Success", else (failure, 240 s, or 取消) with cancel. The
// 240 s are the install's own: time the author spends on a question of the install is not counted.
#pragma once

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>

class CColorStatic;
class QProgressBar;
class QPushButton;
class QTimer;

// The bar's position; it continues where the last run of the dialog left it.
extern std::atomic<int> g_nUpdateProgress;

class CMyUpdataApkDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMyUpdataApkDlg(QWidget* parent = nullptr);
    ~CMyUpdataApkDlg() override;

    void SetLocalVersion(const QString& version);
    void SetDeviceVersion(const QString& version);
    // The reinstall the worker runs; tests replace it. It calls `asking` with true as it asks the
    // author and with false once answered. Returns whether the install succeeded.
    using Asking = std::function<void(bool asking)>;
    std::function<bool(const Asking& asking)> install;

    // The clock the install's time is read on, in milliseconds: a steady clock, read on the
    // interface thread and on the install's. Tests give one that moves only when they move it.
    std::function<qint64()> clockMs;

    QPushButton* UpdateButton() const { return update_; }
    QProgressBar* Bar() const { return bar_; }
    // How long the install may take, questions to the author aside.
    static constexpr qint64 kInstallLimitMs = 240000;

private:
    void OnUpdate();
    void OnTimer();

    QString local_, device_;
    CColorStatic* localLabel_;
    CColorStatic* deviceLabel_;
    QProgressBar* bar_;
    QPushButton* update_;
    QTimer* timer_;
    struct Job {
        std::atomic<bool> done{false};
        std::atomic<bool> succeeded{false};
        std::atomic<bool> asking{false};   // a question of the install waits for the author
        std::atomic<qint64> askedMs{0};    // the time the answered questions took
    };
    std::shared_ptr<Job> job_;
    qint64 startedMs_ = 0;
};
