#include "online/HttpSetup.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <cstdlib>
#include <mutex>
#include <strings.h>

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

std::optional<HttpAddress> ReadHttpAddress(const std::string& text)
{
    const CurlUrl u(curl_url());
    if (!u || text.empty() || text.find('\0') != std::string::npos ||
        curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_DEFAULT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* read = nullptr;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &read, 0) != CURLUE_OK)
        return std::nullopt;
    const std::string scheme(read);
    curl_free(read);
    // Where the text names no scheme the parser puts its own default (https) in; such an address
    // is reached over plain http.
    const bool named = text.size() > scheme.size() && text[scheme.size()] == ':' &&
                       ::strncasecmp(text.c_str(), scheme.c_str(), scheme.size()) == 0;
    if (!named)
        return HttpAddress{"http://" + text, false};
    return HttpAddress{text, scheme == "https"};
}

std::optional<HttpAddress> SetHttpAddress(CURL* h, const std::string& text)
{
    std::optional<HttpAddress> address = ReadHttpAddress(text);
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
