// Opening a link (a web page, a folder, a document) with the desktop's handler. A desktop without
// a browser or file manager opens nothing: the user is told so, with the link to open by hand.
#pragma once

#include <functional>

class QUrl;
class QString;

using UrlOpener = std::function<bool(const QUrl& url)>;

// Opens `url` through `opener` (the desktop's handler when empty); when that opens nothing, shows
// a message box that names the link and returns false.
bool OpenLinkOrSay(const QUrl& url, const UrlOpener& opener = {});

// The message shown when nothing opens `url`: a local file that is not there is named as missing.
QString LinkNotOpenedMessage(const QUrl& url);
