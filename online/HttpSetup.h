// The program's one set-up of an HTTP transfer (libcurl), with one policy for every caller:
//  - only http and https; where a caller follows redirects (at most 5), only to http and https;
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

#include <curl/curl.h>
#include <functional>
#include <memory>
#include <stop_token>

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

// A handle with the policy's options set; null when libcurl cannot make one.
CurlHandle NewHttpHandle(const HttpPolicy& policy = HttpPolicy());

// CURLE_ABORTED_BY_CALLBACK when stopped or cancelled. The handle's progress function is ours.
CURLcode PerformHttp(CURL* h, const std::function<bool()>& cancelled = {},
                     const std::stop_token& stop = CurrentStopToken());
