#include "online/NewsFeed.h"

#include "online/HttpSetup.h"
#include "online/OnlineHosts.h"
#include "platform/CodePage.h"

#include <QStringDecoder>
#include <QStringList>
#include <curl/curl.h>

namespace {

struct Capped {
    std::string* out;
    size_t max;
};

size_t KeepCapped(char* data, size_t size, size_t count, void* user)
{
    auto* c = static_cast<Capped*>(user);
    const size_t n = size * count;
    const size_t room = c->max - std::min(c->max, c->out->size());
    c->out->append(data, std::min(n, room));
    return c->out->size() >= c->max ? 0 : n; // stop once enough has arrived
}

QString Cut(const QString& s, int max) { return s.left(max); }

} // namespace

bool ParseNewsReply(const std::string& bytes, int storedId, NewsItem& out)
{
    const std::string text8 = bytes.substr(0, bytes.find('\0'));
    // A byte-order mark is a character like any other here: it is the one that gets dropped.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8(QByteArrayView(text8.data(), qsizetype(text8.size())));
    if (text.isEmpty())
        return false;
    text = text.mid(1).trimmed();
    const QString sep = QStringLiteral("</br>");
    const QStringList parts = text.split(sep);
    if (parts.size() < 6)
        return false;
    if (parts[0].trimmed() != QString::fromUtf8("UV新闻开始"))
        return false;
    const QString rest = QStringList(parts.mid(5)).join(sep).trimmed();
    if (rest != QString::fromUtf8("QUV新闻结束"))
        return false;
    bool ok = false;
    const int id = parts[1].trimmed().toInt(&ok);
    if (!ok || id == storedId)
        return false;
    out = NewsItem();
    out.id = id;
    out.title = Cut(parts[2].trimmed(), 63);
    out.text = Cut(parts[3].trimmed(), 255);
    out.link = Cut(parts[4].trimmed(), 259);
    return true;
}

QString ParseUpdateReply(const std::string& bytes)
{
    const std::string cut = bytes.substr(0, bytes.find('\0'));
    const QString reply = codepage::ToUnicode(cut, codepage::kSystem).trimmed();
    if (reply == QLatin1String("null") || !reply.startsWith(QLatin1String("http://")))
        return QString();
    return reply.left(259);
}

QString UpdatePageUrl(const QString& ownVersion)
{
    return onlinehosts::Address(onlinehosts::Host::WebSite, QStringLiteral("/index/cilentList.html") + ownVersion);
}

QString NewsUrl() { return onlinehosts::Address(onlinehosts::Host::MainWeb, QStringLiteral("/NewsServlet")); }

bool FetchPage(const QString& url, size_t maxBytes, int timeoutMs, std::string& body)
{
    body.clear();
    HttpPolicy policy;
    policy.connectTimeoutMs = timeoutMs;
    policy.totalTimeoutMs = timeoutMs;
    const CurlHandle h = NewHttpHandle(policy);
    if (!h)
        return false;
    Capped cap{&body, maxBytes};
    if (!SetHttpAddress(h.get(), url.toStdString()))
        return false;
    curl_easy_setopt(h.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h.get(), CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, KeepCapped);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &cap);
    const CURLcode rc = PerformHttp(h.get());
    const bool capped = rc == CURLE_WRITE_ERROR && body.size() >= maxBytes;
    // Only a 2xx answer is the page: an error status or a redirect is not.
    long status = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
    return (rc == CURLE_OK || capped) && status >= 200 && status <= 299 && !body.empty();
}
