#include "online/OnlineHosts.h"

#include "core/Settings.h"

namespace onlinehosts {

namespace {

QString Read(const char* key, const char* fallback)
{
    return ReadSettingOr(QStringLiteral("Online"), QString::fromLatin1(key), QString::fromLatin1(fallback));
}

} // namespace

QString WebService() { return Read("WebService", "ws.quv.example:8086"); }
QString MainWeb() { return Read("MainWeb", "www.quv.example"); }
QString WebSite() { return Read("WebSite", "www.quv.example:10010"); }
QString FileHost() { return Read("FileHost", "file.quv.example"); }

void SplitHostPort(const QString& address, int defaultPort, QString& host, int& port)
{
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const int p = colon > 0 ? address.mid(colon + 1).toInt(&ok) : 0;
    if (ok && p > 0 && p < 65536) {
        host = address.left(colon);
        port = p;
    } else {
        host = address;
        port = defaultPort;
    }
}

} // namespace onlinehosts
