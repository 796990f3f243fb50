// The cloud-phone snapshot over the web services: the list of the author's cloud phones, the
// screenshot request, the status polled every 20 ms for at most 60,000 ms, the download of the
// finished picture and the acknowledgement. Every message box has the caption "Vantor".
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

struct CloudServices {
    std::function<QString()> token;
    std::function<QString(const QString& token)> serList;
    std::function<void(const QString& token, const QString& serial)> printScreen;
    std::function<int(const QString& token, QString& text)> getStatus;
    std::function<void(const QString& token)> callBack;
    // Milliseconds of a steady clock, and a sleep; tests run them on a clock of their own.
    std::function<qint64()> now;
    std::function<void(int ms)> sleep;
};

// The services through CWebClient, a steady clock and the worker's own sleep.
CloudServices WebCloudServices();

// What the list reply means: the serials, or the message to show (empty serials).
struct CloudPhoneList {
    QStringList serials;
    QString message;
};
CloudPhoneList ParseCloudPhoneList(const QString& reply);

// The worker's part: asks for the screenshot, polls, downloads the picture into `path` and
// acknowledges it. Ends early, silently, when `cancelled` is set. True when the picture arrived.
bool RunCloudSnapshot(const CloudServices& services, const QString& token, const QString& serial, const QString& path,
                      const std::atomic<bool>& cancelled);

void ShowCloudMessage(const QString& text);
