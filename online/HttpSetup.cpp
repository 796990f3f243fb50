#include "online/HttpSetup.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <mutex>

namespace {

struct Abort {
    const std::function<bool()>* cancelled;
    const std::stop_token* stop;
};

int AbortCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* a = static_cast<const Abort*>(user);
    return a->stop->stop_requested() || (*a->cancelled && (*a->cancelled)()) ? 1 : 0;
}

struct CaBundle {
    const char* variable;
    const char* file;
};

// The certificate authorities' bundle that the environment names, as other programs of the
// desktop read it; nothing for the system's own.
std::optional<CaBundle> CaBundleFromEnvironment()
{
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"})
        if (const char* file = std::getenv(name); file && *file)
            return CaBundle{name, file};
    return std::nullopt;
}

// libcurl's words for a failure: the handle's error buffer where it holds any, else the result's text.
QString Words(CURLcode rc, const char* errorBuffer)
{
    return QString::fromLocal8Bit(errorBuffer && *errorBuffer ? errorBuffer : curl_easy_strerror(rc));
}

// A part of a parsed address as the parser gives it (the scheme in lower case); empty when it has
// none.
std::string UrlPart(CURLU* u, CURLUPart part)
{
    char* read = nullptr;
    if (curl_url_get(u, part, &read, 0) != CURLUE_OK || !read)
        return std::string();
    std::string got(read);
    curl_free(read);
    return got;
}

// Whether the text begins with a scheme and "://": a letter, then letters, digits, "+", "-" or ".".
bool SchemeWritten(const std::string& text)
{
    const size_t mark = text.find("://");
    if (mark == std::string::npos || mark == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (size_t i = 1; i < mark; ++i)
        if (!std::isalnum(static_cast<unsigned char>(text[i])) && !std::strchr("+-.", text[i]))
            return false;
    return true;
}

} // namespace

CurlHandle NewHttpHandle(const HttpPolicy& policy)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlHandle h(curl_easy_init());
    if (!h)
        return h;
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, policy.followRedirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxHttpRedirects);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, policy.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, policy.idleSeconds);
    if (policy.totalTimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, policy.totalTimeoutMs);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const auto bundle = CaBundleFromEnvironment())
        curl_easy_setopt(c, CURLOPT_CAINFO, bundle->file); // libcurl keeps its own copy
    // No CURLOPT_PROXY: libcurl then takes the proxy from the environment, as the desktop sets it.
    return h;
}

namespace {

// ReadHttpAddress, with the parser's reading kept in `u`; `reason` says what is wrong, without
// naming the text.
std::optional<HttpAddress> ReadAddress(const std::string& text, CURLU* u, QString& reason)
{
    if (text.empty()) {
        reason = QStringLiteral("地址为空");
        return std::nullopt;
    }
    if (text.find('\0') != std::string::npos) {
        reason = QStringLiteral("含有零字节");
        return std::nullopt;
    }
    // The text names its scheme where it is written with "://" (another scheme than a web one is
    // refused by the transfer), or where the parser reads a web scheme from it without a default
    // ("https:/host"). Otherwise ("host:8086/x", "[::1]/x", "https:443/x") it is a host over plain
    // http.
    CURLUcode rc = curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    const std::string scheme = rc == CURLUE_OK ? UrlPart(u, CURLUPART_SCHEME) : std::string();
    const bool named = SchemeWritten(text) || scheme == "http" || scheme == "https";
    const std::string url = named ? text : "http://" + text;
    if (!named)
        rc = curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) {
        reason = QString::fromLocal8Bit(curl_url_strerror(rc));
        return std::nullopt;
    }
    return HttpAddress{url, UrlPart(u, CURLUPART_SCHEME) == "https"};
}

} // namespace

std::optional<HttpAddress> ReadHttpAddress(const std::string& text, QString* why)
{
    const CurlUrl u(curl_url());
    QString reason = QStringLiteral("内存不足");
    std::optional<HttpAddress> address = u ? ReadAddress(text, u.get(), reason) : std::nullopt;
    if (!address && why)
        *why = QStringLiteral("地址 \"%1\" 无法读取: %2").arg(QString::fromUtf8(text.data(), qsizetype(text.size())), reason);
    return address;
}

std::optional<std::string> ReadServerAddress(const std::string& setting, int defaultPort, QString* why)
{
    const auto refuse = [why](const QString& reason) -> std::optional<std::string> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const size_t first = setting.find_first_not_of(" \t\r\n");
    std::string text = first == std::string::npos ? std::string() : setting.substr(first);
    while (!text.empty() && text.back() != '\0' && std::strchr(" \t\r\n/", text.back()))
        text.pop_back();
    // "https:443" or "https:/host" is a scheme written without its "//", not a host named https.
    if (text.find("://") == std::string::npos &&
        (::strncasecmp(text.c_str(), "http:", 5) == 0 || ::strncasecmp(text.c_str(), "https:", 6) == 0))
        return refuse(QStringLiteral("协议名后应为 \"://\""));
    const CurlUrl u(curl_url());
    if (!u)
        return refuse(QStringLiteral("内存不足"));
    QString reason;
    const std::optional<HttpAddress> address = ReadAddress(text, u.get(), reason);
    if (!address)
        return refuse(reason);
    const std::string scheme = UrlPart(u.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https")
        return refuse(QStringLiteral("协议 %1 不受支持,只能是 http 或 https").arg(QString::fromStdString(scheme)));
    if (!UrlPart(u.get(), CURLUPART_USER).empty() || !UrlPart(u.get(), CURLUPART_PASSWORD).empty() ||
        !UrlPart(u.get(), CURLUPART_OPTIONS).empty() || text.find('@') != std::string::npos)
        return refuse(QStringLiteral("不能含有用户名或密码"));
    if (text.find_first_of("?#") != std::string::npos)
        return refuse(QStringLiteral("不能含有查询或片段"));
    if (UrlPart(u.get(), CURLUPART_PATH) != "/")
        return refuse(QStringLiteral("不能含有路径"));
    const std::string port = UrlPart(u.get(), CURLUPART_PORT);
    if (port == "0")
        return refuse(QStringLiteral("端口 0 无效"));
    if (port.empty() && address->url != text && defaultPort > 0)
        curl_url_set(u.get(), CURLUPART_PORT, std::to_string(defaultPort).c_str(), 0);
    std::string base = UrlPart(u.get(), CURLUPART_URL);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    if (base.empty())
        return refuse(QStringLiteral("内存不足"));
    return base;
}

std::optional<HttpAddress> SetHttpAddress(CURL* h, const std::string& text, QString* why)
{
    std::optional<HttpAddress> address = ReadHttpAddress(text, why);
    if (address) {
        curl_easy_setopt(h, CURLOPT_URL, address->url.c_str());
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, address->secure ? "https" : "http,https");
    }
    return address;
}

bool RedirectRefused(CURL* h, CURLcode rc)
{
    // libcurl refuses the next address as a protocol it may not use, after counting the redirect.
    long redirects = 0;
    return rc == CURLE_UNSUPPORTED_PROTOCOL && curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK &&
           redirects > 0;
}

QString TlsFailureReason(CURLcode rc, const char* errorBuffer)
{
    const QString words = Words(rc, errorBuffer);
    switch (rc) {
    case CURLE_SSL_CACERT_BADFILE: {
        const std::optional<CaBundle> bundle = CaBundleFromEnvironment();
        if (!bundle)
            return QStringLiteral("系统的证书颁发机构文件不可用: ") + words;
        const QString file = QFile::decodeName(bundle->file);
        const QString variable = QString::fromLatin1(bundle->variable);
        QFile read;
        QString why;
        if (!OpenRegularFileForReading(file, read, &why))
            return QStringLiteral("环境变量 %1 指定的证书颁发机构文件无法读取: %2: %3").arg(variable, file, why);
        return QStringLiteral("环境变量 %1 指定的证书颁发机构文件不可用: %2: %3").arg(variable, file, words);
    }
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_CLIENTCERT:
        return words;
    default:
        return QString();
    }
}

bool IsCertificateRefusal(CURLcode rc)
{
    return rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_ISSUER_ERROR || rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH ||
           rc == CURLE_SSL_INVALIDCERTSTATUS;
}

QString TransferFailureReason(CURL* h, CURLcode rc, const char* errorBuffer)
{
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const bool answered = status >= 200 && status < 300;
    if ((rc == CURLE_OK && !answered) || rc == CURLE_HTTP_RETURNED_ERROR)
        return QStringLiteral("服务器返回错误状态: HTTP %1").arg(status);
    if (rc == CURLE_OK || rc == CURLE_ABORTED_BY_CALLBACK)
        return QString();
    if (rc == CURLE_TOO_MANY_REDIRECTS)
        return QStringLiteral("服务器的重定向超过 %1 次,可能是循环重定向").arg(kMaxHttpRedirects);
    const QString tls = TlsFailureReason(rc, errorBuffer);
    if (IsCertificateRefusal(rc))
        return QStringLiteral("服务器证书验证失败: ") + tls;
    if (!tls.isEmpty())
        return tls;
    return QStringLiteral("网络错误: ") + Words(rc, errorBuffer);
}

CURLcode PerformHttp(CURL* h, const std::function<bool()>& cancelled, const std::stop_token& stop)
{
    if (stop.stop_requested() || (cancelled && cancelled()))
        return CURLE_ABORTED_BY_CALLBACK;
    Abort abort{&cancelled, &stop};
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, AbortCheck);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &abort);
    CURLM* multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, h);
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    {
        // The token wakes the wait below at once; the progress function then ends the transfer.
        std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
        int running = 1;
        bool finished = false;
        while (!finished) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
                    result = msg->data.result;
                    finished = true;
                }
            }
            if (finished || running == 0)
                break;
            if (stop.stop_requested() || (cancelled && cancelled()))
                break; // result stays "aborted"
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
    curl_multi_remove_handle(multi, h);
    curl_multi_cleanup(multi);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    return result;
}
