// "更新软件": shows the debug runtime's version on disk and on the device and, on "更新",
// reinstalls the runtime on the selected device on a worker thread while a bar moves. It ends
// with OK when the install printed "Success", else (failure, 240 s, or 取消) with cancel.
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
    // The reinstall the worker runs; tests replace it. Returns whether the install succeeded.
    std::function<bool()> install;

    QPushButton* UpdateButton() const { return update_; }
    QProgressBar* Bar() const { return bar_; }
    static constexpr int kInstallLimitMs = 240000;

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
    };
    std::shared_ptr<Job> job_;
    qint64 started_ = 0;
};
