#include "online/OnlineHosts.h"

#include "core/Settings.h"
#include "online/HttpSetup.h"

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

QString BaseAddress(const QString& key, const QString& setting, int defaultPort, QString* why)
{
    QString reason;
    const std::optional<std::string> base = ReadServerAddress(setting.toStdString(), defaultPort, &reason);
    if (base)
        return QString::fromStdString(*base);
    if (why)
        *why = QStringLiteral("主机设置 [Online] %1 的值 \"%2\" 无效: %3 (应为 host[:port] 或 scheme://host[:port],"
                              " scheme 为 http 或 https, IPv6 地址写在方括号里)")
                   .arg(key, setting, reason);
    return QString();
}

QString Address(Host host, const QString& path, QString* why)
{
    QString base;
    switch (host) {
    case Host::WebService:
        base = BaseAddress(QStringLiteral("WebService"), WebService(), 8086, why);
        break;
    case Host::MainWeb:
        base = BaseAddress(QStringLiteral("MainWeb"), MainWeb(), 0, why);
        break;
    case Host::WebSite:
        base = BaseAddress(QStringLiteral("WebSite"), WebSite(), 0, why);
        break;
    case Host::FileHost:
        base = BaseAddress(QStringLiteral("FileHost"), FileHost(), 0, why);
        break;
    }
    return base.isEmpty() ? QString() : base + path;
}

} // namespace onlinehosts
