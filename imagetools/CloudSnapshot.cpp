#include "imagetools/CloudSnapshot.h"

#include "core/MessageBox.h"
#include "online/DownFile.h"
#include "online/LoginToken.h"
#include "online/OnlineHosts.h"
#include "online/VerMng.h"
#include "online/WebClient.h"
#include "platform/Workers.h"

#include <QElapsedTimer>
#include <QUrl>

namespace {

constexpr qint64 kLimitMs = 60000;
constexpr int kPollMs = 20;

// A status path without a scheme is a path on the web service's own host.
QString DownloadAddress(const QString& path)
{
    if (QUrl(path).scheme().isEmpty())
        return onlinehosts::Address(onlinehosts::Host::WebService,
                                    (path.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + path);
    return path;
}

} // namespace

void ShowCloudMessage(const QString& text)
{
    QuvMessageBox(text, MB_OK | MB_ICONWARNING, QStringLiteral("Vantor"));
}

CloudServices WebCloudServices()
{
    CloudServices s;
    s.token = [] { return GetLoginToken(); };
    s.serList = [](const QString& token) { return CWebClient().GetSerList(token); };
    s.printScreen = [](const QString& token, const QString& serial) { CWebClient().PrintScreen(token, serial); };
    s.getStatus = [](const QString& token, QString& text) { return CWebClient().GetStatus(token, text); };
    s.callBack = [](const QString& token) { CWebClient().CallBack(token); };
    s.now = [] {
        static QElapsedTimer clock = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return clock.elapsed();
    };
    s.sleep = [](int ms) { SleepUnlessStopped(ms); };
    return s;
}

CloudPhoneList ParseCloudPhoneList(const QString& reply)
{
    const QString none = QStringLiteral(" 请用 [开发者账号] \r\n登录相应的红手指设备");
    if (reply.isEmpty())
        return {{}, none};
    if (!reply.contains(QLatin1Char('|')))
        return {{}, QStringLiteral("网路连接错误\r\n") + reply};
    const QStringList serials = SplitString(reply, QStringLiteral("|"));
    if (serials.isEmpty())
        return {{}, none}; // separators only: no cloud phone either
    return {serials, QString()};
}

bool RunCloudSnapshot(const CloudServices& s, const QString& token, const QString& serial, const QString& path,
                      const std::atomic<bool>& cancelled)
{
    const qint64 start = s.now();
    s.printScreen(token, serial);
    int status = -1;
    QString text;
    CDownFile download;
    bool started = false;
    while (!cancelled.load()) {
        s.sleep(kPollMs);
        if (s.now() - start >= kLimitMs) {
            ShowCloudMessage(QStringLiteral("截图超时 请重新尝试"));
            return false;
        }
        if (status == 2) {
            if (!started) {
                download.SetDownload(DownloadAddress(text), path);
                started = download.Start(nullptr);
                if (!started) {
                    ShowCloudMessage(QStringLiteral("图片下载失败\r\n检查网络后重新下载"));
                    return false;
                }
            }
        } else {
            status = s.getStatus(token, text);
            if (status == -1) {
                ShowCloudMessage(QStringLiteral("网路连接错误\r\n") + text);
                return false;
            }
        }
        if (!started || download.IsBusy())
            continue;
        if (download.GetResult() != CDownFile::kDone) {
            ShowCloudMessage(DownloadFailureMessage(QStringLiteral("图片下载失败\r\n检查网络后重新下载"), download.Outcome()));
            return false;
        }
        s.callBack(token);
        return true;
    }
    return false;
}
