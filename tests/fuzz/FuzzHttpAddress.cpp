// The addresses that every request reads (host settings, and the download addresses that the
// services hand out): any text is read without harm; one that reads, reads again the same; an
// address that names no scheme is plain http; and a host that is an IPv6 address in brackets,
// followed by a port and a plain path, always reads with that host and that port.
// The host settings' reader: what it accepts is the base of a web address (http or https, no user,
// path, query or fragment) that it accepts again as itself and that a request reads as secure
// exactly when its scheme is https; a setting without a scheme is plain http on the default port;
// what it refuses says why; and a plain host (a name or a bracketed IPv6 address) with a port, with
// or without a web scheme, is accepted with that host and that port.
// Input: host, port, path and scheme, separated by 0x01.
#include "FuzzSupport.h"

#include "online/HttpSetup.h"

#include <arpa/inet.h>
#include <cctype>
#include <strings.h>
#include <cstring>
#include <memory>

namespace {

// A part of an address as libcurl's parser gives it back, empty when it has none.
std::string Part(const std::string& url, CURLUPart part)
{
    const CurlUrl u(curl_url());
    char* text = nullptr;
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK || curl_url_get(u.get(), part, &text, 0) != CURLUE_OK)
        return std::string();
    std::string got(text);
    curl_free(text);
    return got;
}

bool Ipv6(const std::string& text, in6_addr& address)
{
    return text.find('\0') == std::string::npos && inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool PlainPort(const std::string& port)
{
    if (port.empty() || port.size() > 5 || port[0] == '0')
        return false;
    for (char c : port)
        if (c < '0' || c > '9')
            return false;
    return std::stoi(port) <= 65535;
}

bool PlainPath(const std::string& path)
{
    if (!path.empty() && path[0] != '/')
        return false;
    for (char c : path)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || (c && std::strchr("/._~-", c))))
            return false;
    return true;
}

// A host name that no reader takes for a number or a scheme: a letter first, then letters, digits,
// "-" and ".".
bool PlainName(const std::string& host)
{
    if (host.empty() || !std::isalpha(static_cast<unsigned char>(host[0])))
        return false;
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'))
            return false;
    return true;
}

void CheckServerAddress(const std::string& text, const std::string& host, bool ipv6, const std::string& port,
                        const std::string& path, const std::string& scheme, const QString& shown)
{
    QString why;
    const std::optional<std::string> base = ReadServerAddress(text, 8086, &why);
    if (base) {
        const std::optional<std::string> again = ReadServerAddress(*base, 8086);
        FUZZ_CHECK(again && *again == *base, shown + QStringLiteral(" gives ") + QString::fromStdString(*base));
        const std::string named = Part(*base, CURLUPART_SCHEME);
        FUZZ_CHECK(named == "http" || named == "https", shown);
        FUZZ_CHECK(Part(*base, CURLUPART_USER).empty() && Part(*base, CURLUPART_PASSWORD).empty() &&
                       Part(*base, CURLUPART_QUERY).empty() && Part(*base, CURLUPART_FRAGMENT).empty() &&
                       Part(*base, CURLUPART_PATH) == "/" && base->back() != '/',
                   shown);
        const std::optional<HttpAddress> read = ReadHttpAddress(*base + "/file/gettoken?");
        FUZZ_CHECK(read && read->secure == (named == "https"), shown);
        if (text.find("://") == std::string::npos)
            FUZZ_CHECK(named == "http" && !Part(*base, CURLUPART_PORT).empty(), shown);
    } else {
        FUZZ_CHECK(!why.isEmpty(), shown);
    }
    const QByteArray lower = QByteArray::fromStdString(scheme).toLower();
    const bool webScheme = lower == "http" || lower == "https";
    const bool hostPlain = ipv6 ? host.find('%') == std::string::npos
                                : PlainName(host) && (webScheme || (::strcasecmp(host.c_str(), "http") != 0 &&
                                                                    ::strcasecmp(host.c_str(), "https") != 0));
    if ((scheme.empty() || webScheme) && hostPlain && PlainPort(port) && (path.empty() || path == "/")) {
        FUZZ_CHECK(base.has_value(), shown + QStringLiteral(" is refused: ") + why);
        const std::string got = Part(*base, CURLUPART_HOST);
        in6_addr wanted{}, address{};
        const bool same = ipv6 ? got.size() > 2 && Ipv6(host, wanted) && Ipv6(got.substr(1, got.size() - 2), address) &&
                                     std::memcmp(&address, &wanted, sizeof address) == 0
                               : got == host;
        FUZZ_CHECK(same, shown + QStringLiteral(" reads as host ") + QString::fromStdString(got));
        FUZZ_CHECK(Part(*base, CURLUPART_PORT) == port, shown);
        FUZZ_CHECK(Part(*base, CURLUPART_SCHEME) == (scheme.empty() ? "http" : lower.toStdString()), shown);
    }
}

} // namespace

std::vector<std::string> FuzzSeeds()
{
    return {std::string("::1\x01" "9000\x01" "/x\x01"), std::string("2001:db8::7\x01" "8443\x01" "/p\x01" "https"),
            std::string("ws.example.org\x01" "8086\x01" "/file/gettoken?\x01"), std::string("[::1\x01" "80\x01\x01" "HTTP"),
            std::string("fe80::1%25eth0\x01" "1\x01" "/\x01" "ftp"), std::string("\x01\x01\x01"),
            std::string("user:pw@ws.example\x01\x01\x01"), std::string("ws.example\x01" "8086\x01" "?x=1#f\x01"),
            std::string("https\x01" "443\x01\x01"), std::string("https:/ws.example\x01\x01\x01"),
            std::string("Ws.Example\x01" "9000\x01/\x01" "HTTPS")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<QByteArray> pieces = FuzzSplit(data, size, 4);
    const std::string host = pieces[0].toStdString(), port = pieces[1].toStdString(), path = pieces[2].toStdString(),
                      scheme = pieces[3].toStdString();
    in6_addr wanted{};
    const bool ipv6 = Ipv6(host, wanted);
    const std::string text = (scheme.empty() ? "" : scheme + "://") + (ipv6 ? "[" + host + "]" : host) +
                             (port.empty() ? "" : ":" + port) + path;
    const std::optional<HttpAddress> read = ReadHttpAddress(text);
    const QString shown = QString::fromStdString(text);
    if (read) {
        const std::optional<HttpAddress> again = ReadHttpAddress(read->url);
        FUZZ_CHECK(again && again->url == read->url && again->secure == read->secure, shown);
        const std::string named = Part(read->url, CURLUPART_SCHEME);
        FUZZ_CHECK(read->secure == (named == "https"), shown);
        FUZZ_CHECK(read->url == text || read->url == "http://" + text, shown);
        if (read->url != text)
            FUZZ_CHECK(!read->secure, shown);
    }
    CheckServerAddress(text, host, ipv6, port, path, scheme, shown);
    const bool webScheme = scheme.empty() || QByteArray::fromStdString(scheme).toLower() == "http" ||
                           QByteArray::fromStdString(scheme).toLower() == "https";
    if (ipv6 && host.find('%') == std::string::npos && webScheme && PlainPort(port) && PlainPath(path)) {
        FUZZ_CHECK(read.has_value(), shown);
        std::string got = Part(read->url, CURLUPART_HOST);
        in6_addr address{};
        FUZZ_CHECK(got.size() > 2 && got.front() == '[' && got.back() == ']' && Ipv6(got.substr(1, got.size() - 2), address) &&
                       std::memcmp(&address, &wanted, sizeof address) == 0,
                   shown + QStringLiteral(" reads as host ") + QString::fromStdString(got));
        FUZZ_CHECK(Part(read->url, CURLUPART_PORT) == port, shown);
    }
    return 0;
}
