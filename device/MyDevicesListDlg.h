// "设备选择器": the devices of the last scan (name, serial, Android version, runtime version),
// newest scan order reversed. Connecting makes sure the chosen device's debug runtime is current,
// then connects it on a worker behind the busy bar: other devices are detached, its ports are
// forwarded and its runtime is started when it does not answer. "刷新" asks the enumeration
// thread for a new scan and refills the list when it is done.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;

// Serial of the device last connected through the picker.
QString GetPickerDevice();

class CMyDevicesListDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMyDevicesListDlg(QWidget* parent = nullptr);

    // The runtime check and the window-title update; tests replace them.
    std::function<bool(const QString& serial)> ensureRuntime;
    std::function<void(const QString& deviceName)> updateTitle;

    void FillDeviceList();
    QTreeWidget* List() const { return list_; }
    QPushButton* RefreshButton() const { return refresh_; }
    QLabel* VersionLabel() const { return version_; }

    // What the connect worker gets: plain values, no widgets.
    struct ConnectJob {
        QString serial;
        QString name;
        QStringList otherSerials;
        QString lastPicked;
    };
    // What the connect worker found.
    struct ConnectOutcome {
        QString title;          // the device name for the window title (empty: none answered)
        QString forwardFailure; // a forward the bridge did not make: the port and its answer
    };
    // The worker's body.
    static ConnectOutcome ConnectWorker(const ConnectJob& job);

private:
    void OnConnect();
    void ConnectSelected(int row);
    void OnRefresh();
    void OnRefreshTick();

    QTreeWidget* list_;
    QLabel* version_;
    QPushButton* refresh_;
    QTimer* refreshTimer_;
    qint64 refreshStarted_ = 0;
    int dots_ = 0;
};
