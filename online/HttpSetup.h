// The program's one set-up of an HTTP transfer (libcurl), with one policy for every caller:
//  - only http and https; where a caller follows redirects (at most 5), only to http and https, and
//    from an address that begins with https:// only to https (SetHttpAddress);
//  - a connect time-out, and an idle limit: a transfer that receives nothing for idleSeconds ends;
//    an overall limit only where the caller gives one;
//  - the system proxy, as the desktop hands it to programs (http_proxy, https_proxy, no_proxy);
//  - https: the server's certificate and host name verified, against the system's authorities or
//    the bundle that the standard environment names (CURL_CA_BUNDLE, else SSL_CERT_FILE);
//  - no signals (transfers run on worker threads).
// PerformHttp runs the transfer on the calling thread and returns at once when the stop token (the
// calling thread's unless given) is set or the caller's cancel check says so.
#pragma once

#include "platform/Workers.h"

#include <QString>
#include <curl/curl.h>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

struct HttpPolicy {
    long connectTimeoutMs = 30000;
    long idleSeconds = 60;
    long totalTimeoutMs = 0; // 0: no overall limit
    bool followRedirects = false;
};

struct CurlHandleFree {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleFree>;

struct CurlUrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// libcurl's URL parser (curl_url), released with curl_url_cleanup.
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

// A handle with the policy's options set; null when libcurl cannot make one.
CurlHandle NewHttpHandle(const HttpPolicy& policy = HttpPolicy());

// An address as the transfers read it, by libcurl's own URL parser (CURLU, as the transfer itself
// reads it): "scheme://host[:port][/path]", or "host[:port][/path]" without a scheme, which is
// reached over plain http. A host may be a name, an IPv4 address or an IPv6 address in brackets
// ("[::1]:9000"). Whether the address is secure is the parser's reading of its scheme, so a text
// that only looks like one ("https:443/x", a host "https" on port 443) is plain http.
struct HttpAddress {
    std::string url; // with its scheme
    bool secure;     // the parser reads its scheme as https
};
// Nothing when the text does not read as an address (no host, a port that is no number, a zero
// byte...); `why` then names the text and says what the parser found wrong.
std::optional<HttpAddress> ReadHttpAddress(const std::string& text, QString* why = nullptr);

// The base address "scheme://host[:port]" (no slash at the end) of a setting that names a web
// server: "host[:port]", reached over plain http and on defaultPort where it gives no port (0: the
// scheme's own), or "http://host[:port]" / "https://host[:port]" with the scheme's own port unless
// it gives one; a host may be an IPv6 address in brackets. Blanks around it and slashes at its end
// do not count. Anything else (a user name or password, a path, a query or fragment, another
// scheme, a scheme without "//", port 0) gives nothing, and `why` says what is wrong.
std::optional<std::string> ReadServerAddress(const std::string& setting, int defaultPort, QString* why = nullptr);

// Gives the handle its address (ReadHttpAddress); a transfer that starts on https:// follows
// redirects only to https://. The address as read; nothing, with nothing set, when the text does
// not read as an address (`why` as for ReadHttpAddress).
std::optional<HttpAddress> SetHttpAddress(CURL* h, const std::string& text, QString* why = nullptr);

// How many redirects a transfer that follows them takes before it fails (CURLE_TOO_MANY_REDIRECTS).
constexpr long kMaxHttpRedirects = 5;

// Whether a result is a server certificate that was refused (not trusted, for another host, revoked).
bool IsCertificateRefusal(CURLcode rc);

// Whether a failed transfer stopped at a redirect that the policy refuses (one from https:// to
// http://, or to another scheme).
bool RedirectRefused(CURL* h, CURLcode rc);

// Why a transfer failed where the cause lies in TLS or in this machine's set-up of it, in words
// for the author: a certificate refused, an authorities' bundle that cannot be read (naming the
// file, the environment variable that names it, and the system's reason), no TLS session. Empty
// for other failures. `errorBuffer` is the handle's CURLOPT_ERRORBUFFER.
QString TlsFailureReason(CURLcode rc, const char* errorBuffer);

// Why a transfer failed, in words for the author: the TLS reason (TlsFailureReason; a certificate
// that is not trusted is said as such), the error status the server answered with, redirects past
// the limit (a loop), or libcurl's own words for the connection. Empty for a transfer that was
// stopped or cancelled, and for one that ended with a 2xx status. `rc` and `errorBuffer` (the
// handle's CURLOPT_ERRORBUFFER) as the transfer left them.
QString TransferFailureReason(CURL* h, CURLcode rc, const char* errorBuffer);

// CURLE_ABORTED_BY_CALLBACK when stopped or cancelled. The handle's progress function is ours.
CURLcode PerformHttp(CURL* h, const std::function<bool()>& cancelled = {},
                     const std::stop_token& stop = CurrentStopToken());
