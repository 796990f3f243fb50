#include "online/OnlineHosts.h"

#include "core/Settings.h"

namespace onlinehosts {

namespace {

QString Read(const char* key, const char* fallback)
{
    return ReadSettingOr(QStringLiteral("Online"), QString::fromLatin1(key), QString::fromLatin1(fallback));
}

// The length of a leading "scheme://" (letters, digits, "+", "-", "." after a first letter); 0
// when the text does not begin with one.
qsizetype SchemeLength(const QString& text)
{
    const qsizetype mark = text.indexOf(QLatin1String("://"));
    if (mark <= 0 || !text[0].isLetter())
        return 0;
    for (qsizetype i = 1; i < mark; ++i) {
        const QChar c = text[i];
        if (!(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.') || c.unicode() > 127)
            return 0;
    }
    return mark + 3;
}

} // namespace

QString WebService() { return Read("WebService", "ws.quv.example:8086"); }
QString MainWeb() { return Read("MainWeb", "www.quv.example"); }
QString WebSite() { return Read("WebSite", "www.quv.example:10010"); }
QString FileHost() { return Read("FileHost", "file.quv.example"); }

QString BaseAddress(const QString& setting, int defaultPort)
{
    QString address = setting.trimmed();
    while (address.endsWith(u'/'))
        address.chop(1);
    if (const qsizetype scheme = SchemeLength(address); scheme > 0)
        return address.left(scheme).toLower() + address.mid(scheme);
    if (defaultPort > 0) {
        // The port belongs to the host part, after an IPv6 literal's brackets.
        const QString hostPart = address.left(address.indexOf(u'/'));
        if (hostPart.lastIndexOf(u':') <= hostPart.lastIndexOf(u']'))
            address.insert(hostPart.size(), QLatin1Char(':') + QString::number(defaultPort));
    }
    return QStringLiteral("http://") + address;
}

QString Address(Host host, const QString& path)
{
    switch (host) {
    case Host::WebService:
        return BaseAddress(WebService(), 8086) + path;
    case Host::MainWeb:
        return BaseAddress(MainWeb()) + path;
    case Host::WebSite:
        return BaseAddress(WebSite()) + path;
    case Host::FileHost:
        return BaseAddress(FileHost()) + path;
    }
    return QString();
}

} // namespace onlinehosts
