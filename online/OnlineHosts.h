// Addresses of the maker's services. Each is a setting of section "Online" in the settings
// file ("host" or "host:port"), with a default; tests point them at the simulated services.
#pragma once

#include <QString>

namespace onlinehosts {

// Web-service calls (login, upload, cloud phones): "host:port", default port 8086.
QString WebService();
// Version query and news feed: "host[:port]", default port 80.
QString MainWeb();
// Registration, password reset and the program's download page: "host:port", default port 10010.
QString WebSite();
// Help pages and files: "host[:port]".
QString FileHost();

// Splits "host[:port]" with the given default port.
void SplitHostPort(const QString& address, int defaultPort, QString& host, int& port);

} // namespace onlinehosts
