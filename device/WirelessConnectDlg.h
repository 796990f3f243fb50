// "WIFI连接": connects the debug bridge to a phone on the local network by its IPv4 address (port
// 5555), keeps the last five addresses that connected and the last one, then forwards the device
// runtime's ports and checks its heartbeat. The connect runs on a worker behind the busy bar; the
// worker gets the address and hands back what happened, the dialog does the rest.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class CColorStatic;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

// The address history in [IPHISTORY] IP1..IP5: the non-empty values in key order.
QStringList LoadIpHistory();
// Writes all five keys: the entries in order, the keys past the last entry emptied.
void SaveIpHistory(const QStringList& history);
// The history after a connect to `address`: unchanged when it is listed (exact text); otherwise the
// address is appended, the oldest entry making room when five are listed.
QStringList AddToIpHistory(QStringList history, const QString& address);
// A complete dotted-quad IPv4 address (four numbers 0..255, no leading zeros).
bool IsIpv4Address(const QString& text);

// The reasons message of a failed connect, as shown: without any blank or tab.
QString WifiConnectFailureText();

class CQDWirelessConnectDlg : public QDialog {
    Q_OBJECT
public:
    explicit CQDWirelessConnectDlg(QWidget* parent = nullptr);

    // Shows the connected device in the main title; set by the owner.
    std::function<void(const QString& device)> updateTitle;

    // What the connect worker found.
    struct Outcome {
        bool connected = false; // the bridge reached the device
        bool alive = false;     // its runtime answered after the forwards
        QString forwardFailure; // a forward the bridge did not make: the port and its answer
    };
    // The worker's body: bridge connect, then the forwards and the heartbeat.
    static Outcome ConnectWorker(const QString& address);

    QLineEdit* AddressEdit() const { return address_; }
    QListWidget* HistoryList() const { return history_; }
    QPushButton* ConnectButton() const { return connect_; }
    CColorStatic* StatusLabel() const { return status_; }

private:
    void OnConnect();
    void OnTimer();

    QLineEdit* address_;
    QListWidget* history_;
    CColorStatic* note_;
    QString statusText_;
    CColorStatic* status_;
    QPushButton* connect_;
    QTimer* timer_;
    int step_ = 0;
};
