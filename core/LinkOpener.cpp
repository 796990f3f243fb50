#include "core/LinkOpener.h"

#include "core/MessageBox.h"
#include "core/UiThread.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

QString LinkNotOpenedMessage(const QUrl& url)
{
    const QString link = url.isLocalFile() ? url.toLocalFile() : url.toString();
    if (url.isLocalFile() && !QFileInfo::exists(link))
        return QStringLiteral("%1 不存在，无法打开").arg(link);
    return QStringLiteral("没有找到能打开此链接的程序(浏览器或文件管理器)，请手动打开：\n%1").arg(link);
}

bool OpenLinkOrSay(const QUrl& url, const UrlOpener& opener)
{
    const bool opened = opener ? opener(url) : RunOnUiThread([&] { return QDesktopServices::openUrl(url); });
    if (!opened)
        QuvMessageBox(LinkNotOpenedMessage(url), MB_OK | MB_ICONWARNING);
    return opened;
}
