#include "online/HttpSetup.h"

#include <cstdlib>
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

// The certificate authorities' bundle that the environment names, as other programs of the
// desktop read it; null for the system's own.
const char* CaBundleFromEnvironment()
{
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"})
        if (const char* file = std::getenv(name); file && *file)
            return file;
    return nullptr;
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
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, policy.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, policy.idleSeconds);
    if (policy.totalTimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, policy.totalTimeoutMs);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* bundle = CaBundleFromEnvironment())
        curl_easy_setopt(c, CURLOPT_CAINFO, bundle); // libcurl keeps its own copy
    // No CURLOPT_PROXY: libcurl then takes the proxy from the environment, as the desktop sets it.
    return h;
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
