#include "device/WirelessConnectDlg.h"

#include "core/ColorStatic.h"
#include "core/MessageBox.h"
#include "core/MyProgressDlg.h"
#include "core/Settings.h"
#include "device/AdbRunner.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceProtocol.h"
#include "platform/Workers.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace {

const QString kHistorySection = QStringLiteral("IPHISTORY");
const QString kLastSection = QStringLiteral("LASTCONNECT");
constexpr int kHistorySize = 5;
const QColor kStaticColor(6, 121, 50);

const QString kOctet = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");

} // namespace

QStringList LoadIpHistory()
{
    QStringList history;
    for (int n = 1; n <= kHistorySize; ++n) {
        const QString ip = ReadSetting(kHistorySection, QStringLiteral("IP%1").arg(n));
        if (!ip.isEmpty())
            history << ip;
    }
    return history;
}

void SaveIpHistory(const QStringList& history)
{
    for (int n = 1; n <= kHistorySize; ++n)
        WriteSetting(kHistorySection, QStringLiteral("IP%1").arg(n), n <= history.size() ? history[n - 1] : QString());
}

QStringList AddToIpHistory(QStringList history, const QString& address)
{
    if (history.contains(address))
        return history;
    while (history.size() >= kHistorySize)
        history.removeFirst();
    history << address;
    return history;
}

bool IsIpv4Address(const QString& text)
{
    static const QRegularExpression whole(QRegularExpression::anchoredPattern(QStringLiteral("(%1\\.){3}%1").arg(kOctet)));
    return whole.match(text).hasMatch();
}

QString WifiConnectFailureText()
{
    QString text = QStringLiteral("连接失败可能有以下原因：\n"
                                  "1、未勾选【USB调试】选项。\n"
                                  "2、设备中未安装【调试APK】。\n"
                                  "3、设备中未启动【调试APK】。\n"
                                  "4、输入的IP地址不对。\n"
                                  "5、输入的IP地址和PC不在一个局域网内(同一个网关内)。\n"
                                  "若以上原因都排除了,还是连接不是,那么建议使用USB连接。");
    text.remove(u' ');
    text.remove(u'\t');
    return text;
}

CQDWirelessConnectDlg::CQDWirelessConnectDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("WIFI连接"));
    setObjectName(QStringLiteral("dialog_350"));

    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("1103"));
    // Partial addresses may be typed; only a whole one is connected.
    address_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^(%1?\\.){0,3}%1?$").arg(kOctet)), address_));
    connect_ = new QPushButton(QStringLiteral("连接"), this);
    connect_->setObjectName(QStringLiteral("1072"));
    connect_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("2"));
    note_ = new CColorStatic(QString(), this);
    note_->setObjectName(QStringLiteral("1106"));
    note_->setWordWrap(true);
    history_ = new QListWidget(this);
    history_->setObjectName(QStringLiteral("1086"));
    status_ = new CColorStatic(QString(), this);
    status_->setObjectName(QStringLiteral("1107"));

    auto* remote = new QGroupBox(QStringLiteral("连接远端设备(局域网)"), this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("请输入远端设备的IP地址:"), remote));
    row->addWidget(address_);
    row->addWidget(connect_);
    row->addWidget(cancel);
    auto* remoteLayout = new QVBoxLayout(remote);
    remoteLayout->addLayout(row);
    remoteLayout->addWidget(note_);
    auto* past = new QGroupBox(QStringLiteral("连接过的远端设备地址(最多保存5个,超出5个自动删除第1个)"), this);
    auto* pastLayout = new QVBoxLayout(past);
    pastLayout->addWidget(history_);
    auto* v = new QVBoxLayout(this);
    v->addWidget(remote);
    v->addWidget(past);
    v->addWidget(status_);
    resize(480, 320);

    timer_ = new QTimer(this);
    timer_->setInterval(400);
    connect(timer_, &QTimer::timeout, this, &CQDWirelessConnectDlg::OnTimer);
    connect(connect_, &QPushButton::clicked, this, &CQDWirelessConnectDlg::OnConnect);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(history_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (!item)
            return;
        address_->setText(item->text());
        OnConnect();
    });

    history_->addItems(LoadIpHistory());
    const QString last = ReadSetting(kLastSection, QStringLiteral("IP"));
    address_->setText(last.isEmpty() ? QStringLiteral("192.168.0.0") : last);
    note_->SetTextColor(kStaticColor);
    status_->SetTextColor(kStaticColor);
    status_->hide();
    note_->setText(QStringLiteral("注意:要连接手机的IP地址必须与PC在同一个局域网(网关)内，否则不能正常连接。"));
}

CQDWirelessConnectDlg::Outcome CQDWirelessConnectDlg::ConnectWorker(const QString& address)
{
    Outcome out;
    out.connected = ConnectDeviceByIp(address);
    if (out.connected)
        out.alive = ForwardAppPorts(&out.forwardFailure) && PingDeviceApp();
    return out;
}

void CQDWirelessConnectDlg::OnConnect()
{
    const QString address = address_->text().trimmed();
    if (!IsIpv4Address(address) || address == u"0.0.0.0" || address == u"192.168.0.0") {
        QuvMessageBox(QStringLiteral("请输入远端设备的IP地址"));
        return;
    }
    connect_->setEnabled(false);
    statusText_ = QStringLiteral("正在连接IP:") + address;
    step_ = 0;
    status_->setText(statusText_);
    status_->show();
    timer_->start();

    const WorkerDonePtr done = NewWorkerOperation();
    auto outcome = std::make_shared<Outcome>();
    // Left with Esc, the busy bar leaves the worker running; it holds only its own values.
    StartWorker("wifi connect", [address, done, outcome](std::stop_token) {
        *outcome = ConnectWorker(address);
        done->Set();
    });
    CMyProgressDlg busy(done, this);
    busy.SetText(QStringLiteral("正在WIFI连接IP:") + address);
    busy.exec();
    connect_->setEnabled(true);
    timer_->stop();
    if (!done->IsSet())
        return; // still connecting: the author may try again
    if (!outcome->connected) {
        status_->setText(QStringLiteral("连接失败"));
        QuvMessageBox(WifiConnectFailureText());
        return;
    }
    statusText_ = QStringLiteral("连接成功");
    status_->setText(statusText_);
    const QStringList history = AddToIpHistory(LoadIpHistory(), address);
    SaveIpHistory(history);
    history_->clear();
    history_->addItems(history);
    WriteSetting(kLastSection, QStringLiteral("IP"), address);
    if (!outcome->alive) {
        if (!outcome->forwardFailure.isEmpty())
            QuvMessageBox(outcome->forwardFailure);
        reject();
        return;
    }
    if (updateTitle)
        updateTitle(GetCurrentDevice());
    accept();
}

void CQDWirelessConnectDlg::OnTimer()
{
    static const char* const dots[] = {" .", " ..", " ..."};
    status_->setText(statusText_ + QLatin1String(dots[step_]));
    step_ = (step_ + 1) % 3;
}
