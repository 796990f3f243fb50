#include "device/MyDevicesListDlg.h"

#include "core/MessageBox.h"
#include "core/MyProgressDlg.h"
#include "core/ScreenFit.h"
#include "core/SharedString.h"
#include "core/UiThread.h"
#include "device/AdbRunner.h"
#include "device/DeviceDiscovery.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceProtocol.h"
#include "device/RuntimeUpdate.h"
#include "online/VerMng.h"
#include "platform/Workers.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <thread>

namespace {
SharedString g_strPickerDevice;
const QString kRefresh = QStringLiteral("刷新");
const QString kRefreshing = QStringLiteral("正在刷新");
constexpr int kRefreshLimitMs = 300000;
constexpr int kHeartbeats = 20;
} // namespace

QString GetPickerDevice()
{
    return g_strPickerDevice.get();
}

CMyDevicesListDlg::CMyDevicesListDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("设备选择器"));
    setObjectName(QStringLiteral("dialog_323"));
    ensureRuntime = [](const QString& serial) { return EnsureDebugRuntimeCurrent(serial, PickerUpdateTexts()); };
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("1070"));
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("序列号"), QStringLiteral("系统版本"), QStringLiteral("QUV版本号")});
    const int widths[] = {170, 100, 70, 120};
    for (int c = 0; c < 4; ++c) {
        list_->setColumnWidth(c, widths[c]);
        list_->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    }
    version_ = new QLabel(QStringLiteral("本地APK版本号:1.0"), this);
    version_->setObjectName(QStringLiteral("1071"));
    auto* connectButton = new QPushButton(QStringLiteral("连接"), this);
    connectButton->setObjectName(QStringLiteral("1072"));
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    refresh_ = new QPushButton(kRefresh, this);
    refresh_->setObjectName(QStringLiteral("3"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(version_);
    buttons->addStretch();
    buttons->addWidget(refresh_);
    buttons->addWidget(connectButton);
    buttons->addWidget(cancel);
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("选择一个正在运行的设备"), this));
    v->addWidget(list_);
    v->addLayout(buttons);
    resize(520, 300);

    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(500);
    connect(refreshTimer_, &QTimer::timeout, this, &CMyDevicesListDlg::OnRefreshTick);
    connect(connectButton, &QPushButton::clicked, this, &CMyDevicesListDlg::OnConnect);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(refresh_, &QPushButton::clicked, this, &CMyDevicesListDlg::OnRefresh);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item)
            ConnectSelected(list_->indexOfTopLevelItem(item));
    });

    const VerInfo info = CVerMng::GetInstance()->GetVerInfo(kVerRuntimeDebug);
    version_->setText(CVerMng::GetInstance()->QueryApkVersion(info.strLocalPath));
    FillDeviceList();
}

void CMyDevicesListDlg::FillDeviceList()
{
    list_->clear();
    for (const DeviceInfo& d : GetDeviceList()) {
        const QString fresh = GetDebugAppVersion(d.serial);
        const QString shown = CompareVersion(fresh, d.appVersion) == 1 ? fresh : d.appVersion;
        auto* item = new QTreeWidgetItem(QStringList{d.name, d.serial, d.systemVersion, shown});
        for (int c = 0; c < 4; ++c)
            item->setTextAlignment(c, Qt::AlignCenter);
        list_->insertTopLevelItem(0, item); // the last scanned on top
    }
    WidenColumnsToContents(list_);
}

void CMyDevicesListDlg::OnConnect()
{
    if (list_->topLevelItemCount() == 0) {
        reject();
        return;
    }
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) {
        QuvMessageBox(QStringLiteral("请先选择要连接的设备,再点击连接!"));
        return;
    }
    ConnectSelected(list_->indexOfTopLevelItem(selected.first()));
}

void CMyDevicesListDlg::ConnectSelected(int row)
{
    QTreeWidgetItem* item = list_->topLevelItem(row);
    if (!item)
        return;
    ConnectJob job{item->text(1), item->text(0), {}, GetPickerDevice()};
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (i != row)
            job.otherSerials << list_->topLevelItem(i)->text(1);
    if (ensureRuntime && !ensureRuntime(job.serial)) {
        reject();
        return;
    }
    const WorkerDonePtr done = NewWorkerOperation();
    auto outcome = std::make_shared<ConnectOutcome>();
    // Closed with Esc, the busy bar leaves the worker running; it holds only its own values.
    StartWorker("device connect", [job, done, outcome](std::stop_token) {
        *outcome = ConnectWorker(job);
        done->Set();
    });
    CMyProgressDlg busy(done, this);
    busy.SetText(QStringLiteral("正在USB连接设备:") + job.name);
    busy.exec();
    if (done->IsSet() && !outcome->forwardFailure.isEmpty()) {
        // The device is selected but its ports reach something else: no caller may talk to them.
        QuvMessageBox(outcome->forwardFailure);
        if (updateTitle)
            updateTitle(QString());
        reject();
        return;
    }
    if (done->IsSet() && updateTitle)
        updateTitle(outcome->title);
    g_strPickerDevice.set(job.serial);
    accept();
}

CMyDevicesListDlg::ConnectOutcome CMyDevicesListDlg::ConnectWorker(const ConnectJob& job)
{
    ConnectOutcome out;
    if (job.serial.compare(job.lastPicked, Qt::CaseInsensitive) != 0)
        for (const QString& other : job.otherSerials)
            if (other.compare(job.serial, Qt::CaseInsensitive) != 0)
                ForwardDebugAppPorts(other);
    // The chosen device becomes the selected one and gets the runtime's ports, even when a
    // runtime answers already: that answer may come from the device chosen before.
    SetCurrentDevice(job.serial);
    if (!ForwardAppPorts(&out.forwardFailure))
        return out;
    if (!PingDeviceApp()) {
        StartDeviceApp();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (!ForwardAppPorts(&out.forwardFailure))
            return out;
        bool alive = false;
        for (int i = 0; i < kHeartbeats && !alive; ++i) {
            alive = PingDeviceApp();
            if (!alive)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        if (!alive) {
            QuvMessageBox(QStringLiteral("调试APP启动异常! \r\n请重新尝试 或 重启模拟器"));
            return out;
        }
    }
    out.title = job.name;
    return out;
}

void CMyDevicesListDlg::OnRefresh()
{
    if (refresh_->text() != kRefresh)
        return;
    refresh_->setText(kRefreshing);
    g_bDevicesEnumerated = 0;
    refreshStarted_ = QDateTime::currentMSecsSinceEpoch();
    dots_ = 0;
    // The animation runs on the dialog's own timer, so it ends with the dialog.
    refreshTimer_->start();
}

void CMyDevicesListDlg::OnRefreshTick()
{
    if (g_bDevicesEnumerated) {
        refreshTimer_->stop();
        FillDeviceList();
        refresh_->setText(kRefresh);
        return;
    }
    if (QDateTime::currentMSecsSinceEpoch() - refreshStarted_ > kRefreshLimitMs) {
        refreshTimer_->stop();
        reject();
        return;
    }
    dots_ = dots_ >= 3 ? 0 : dots_ + 1;
    refresh_->setText(kRefreshing + QString(dots_, u'.'));
}
