#include "device/MyUpdataApkDlg.h"

#include "core/ColorStatic.h"
#include "device/AdbRunner.h"
#include "device/DeviceGlobals.h"
#include "platform/Workers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

std::atomic<int> g_nUpdateProgress{0};

namespace {
const QString kUpdate = QStringLiteral("更新");
const QString kUpdating = QStringLiteral("更新中...");
} // namespace

CMyUpdataApkDlg::CMyUpdataApkDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("更新软件"));
    setObjectName(QStringLiteral("dialog_324"));
    install = [](const Asking& asking) {
        ReinstallDebugApp(asking);
        return g_bInstallSucceeded.load();
    };
    clockMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    localLabel_ = new CColorStatic(QString(), this);
    localLabel_->setObjectName(QStringLiteral("1073"));
    localLabel_->SetTextColor(QColor(255, 0, 0));
    deviceLabel_ = new CColorStatic(QString(), this);
    deviceLabel_->setObjectName(QStringLiteral("1074"));
    deviceLabel_->SetTextColor(QColor(0, 0, 255));
    auto* details = new QTextEdit(this);
    details->setReadOnly(true);
    auto* hint = new CColorStatic(QStringLiteral("提示：调试APP版本不对应，请点击更新继续操作，否则点取消退出操作！"), this);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setValue(1);
    bar_->hide();
    update_ = new QPushButton(kUpdate, this);
    update_->setObjectName(QStringLiteral("1077"));
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(update_);
    buttons->addWidget(cancel);
    auto* v = new QVBoxLayout(this);
    for (QWidget* w : std::initializer_list<QWidget*>{localLabel_, deviceLabel_, new QLabel(QStringLiteral("更新详情:"), this), details, hint, bar_})
        v->addWidget(w);
    v->addLayout(buttons);
    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &CMyUpdataApkDlg::OnTimer);
    connect(update_, &QPushButton::clicked, this, &CMyUpdataApkDlg::OnUpdate);
    connect(cancel, &QPushButton::clicked, this, [this] {
        timer_->stop();
        reject();
    });
    SetLocalVersion(QString());
    SetDeviceVersion(QString());
}

CMyUpdataApkDlg::~CMyUpdataApkDlg() = default;

void CMyUpdataApkDlg::SetLocalVersion(const QString& version)
{
    local_ = version;
    localLabel_->setText(QStringLiteral("本地调试APP版本:  %1 ").arg(version));
}

void CMyUpdataApkDlg::SetDeviceVersion(const QString& version)
{
    device_ = version;
    deviceLabel_->setText(QStringLiteral("手机调试APP版本:  %1 ").arg(version));
}

void CMyUpdataApkDlg::OnUpdate()
{
    if (update_->text() != kUpdate)
        return;
    bar_->show();
    timer_->start();
    job_ = std::make_shared<Job>();
    startedMs_ = clockMs();
    // An install still running when the dialog closes (time limit, 取消) finishes in the
    // background; its result is only its own job's.
    StartWorker("runtime install", [job = job_, run = install, clock = clockMs](std::stop_token) {
        qint64 askedAt = -1; // while a question is up: when it was asked
        const Asking asking = [&job, &clock, &askedAt](bool now) {
            if (now) {
                askedAt = clock();
            } else if (askedAt >= 0) {
                job->askedMs += clock() - askedAt;
                askedAt = -1;
            }
            job->asking = now;
        };
        job->succeeded = run && run(asking);
        job->done = true;
    });
    update_->setText(kUpdating);
}

void CMyUpdataApkDlg::OnTimer()
{
    g_nUpdateProgress += 10;
    bar_->setValue(std::min(g_nUpdateProgress.load(), 100));
    if (g_nUpdateProgress > 150)
        g_nUpdateProgress = 0;
    if (!job_)
        return;
    if (job_->done) {
        timer_->stop();
        job_->succeeded ? accept() : reject();
    } else if (!job_->asking && clockMs() - startedMs_ - job_->askedMs > kInstallLimitMs) {
        // The limit does not run while the author is asked: a question read at leisure must not
        // close the dialog under it and leave what the answer sets going to run unseen.
        timer_->stop();
        reject();
    }
}
