// Addresses of the maker's services. Each is a setting of section "Online" in the settings file,
// with a default; tests point them at the simulated services. A setting is "host[:port]", reached
// over plain http, or names its scheme ("https://host[:port]", "http://host[:port]"); a host may be
// an IPv6 address in brackets ("[::1]:9000"). A host whose setting names https:// is reached over
// TLS, with its certificate and host name verified, for every request to it. A setting of any other
// form (a user name, a path, a query, another scheme...) gives no address: nothing is sent to it.
#pragma once

#include <QString>

namespace onlinehosts {

enum class Host {
    WebService, // web-service calls (login, upload, cloud phones); port 8086 unless the setting says
    MainWeb,    // version query and news feed
    WebSite,    // registration, password reset, the update page and the program's download page
    FileHost,   // help pages and files
};

// The settings as stored.
QString WebService();
QString MainWeb();
QString WebSite();
QString FileHost();

// The base of every address on a host: "scheme://host[:port]" without a slash at the end. A
// setting that names its scheme keeps it (in lower case) and means what such an address means; one
// without gets "http://", and defaultPort when it gives no port (0: the scheme's own). Empty when
// the setting is of no such form; `why` then names the setting and says what is wrong with it.
QString BaseAddress(const QString& key, const QString& setting, int defaultPort = 0, QString* why = nullptr);

// The address of a path on one of the hosts: its base address, then the path (from its "/",
// query included; empty for the host's own page). Empty, with `why` as for BaseAddress, when the
// host's setting gives no address.
QString Address(Host host, const QString& path, QString* why = nullptr);

} // namespace onlinehosts
