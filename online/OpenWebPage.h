// Opens a web page in the default browser. Only http and https addresses are opened: links
// that come from replies of the web services never start another kind of handler.
#pragma once

#include <QString>
#include <functional>

class QUrl;

bool IsWebLink(const QString& link);
// False when the link is not http or https or nothing opened it (the user is told so, with the
// link). Runs on the interface thread.
bool OpenWebPage(const QString& link);

// Tests replace the browser: the hook receives every page that would be opened.
using WebPageOpener = std::function<bool(const QUrl&)>;
void SetWebPageOpener(WebPageOpener opener);
