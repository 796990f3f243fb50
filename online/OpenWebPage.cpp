#include "online/OpenWebPage.h"

#include "core/LinkOpener.h"

#include <QUrl>
#include <mutex>

namespace {
std::mutex g_openerMutex;
WebPageOpener g_opener;
} // namespace

bool IsWebLink(const QString& link)
{
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool OpenWebPage(const QString& link)
{
    if (!IsWebLink(link))
        return false;
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    WebPageOpener opener;
    {
        std::lock_guard<std::mutex> l(g_openerMutex);
        opener = g_opener;
    }
    return OpenLinkOrSay(url, opener);
}

void SetWebPageOpener(WebPageOpener opener)
{
    std::lock_guard<std::mutex> l(g_openerMutex);
    g_opener = std::move(opener);
}
