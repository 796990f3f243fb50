#include "device/RuntimeUpdate.h"

#include "core/AppProfile.h"
#include "core/DialogOwner.h"
#include "core/DialogRun.h"
#include "core/MessageBox.h"
#include "core/UiThread.h"
#include "device/DeviceDiscovery.h"
#include "device/DeviceGlobals.h"
#include "device/MyUpdataApkDlg.h"
#include "online/Dlg_DownFile.h"
#include "online/VerMng.h"

namespace {
const QString kCaption = QStringLiteral("Vantor");
} // namespace

RuntimeUpdate DecideRuntimeUpdate(QString deviceVersion, QString localVersion, QString serverVersion)
{
    deviceVersion = VersionOr(deviceVersion, "0.0.1");
    localVersion = VersionOr(localVersion, "0.0.2");
    serverVersion = VersionOr(serverVersion, "0.0.3");
    if (!VersionBehind(deviceVersion, localVersion) && !VersionBehind(deviceVersion, serverVersion))
        return RuntimeUpdate::Current;
    return VersionBehind(localVersion, serverVersion) ? RuntimeUpdate::Ask : RuntimeUpdate::Reinstall;
}

DownloadOutcome RunDownloadDialog(const QString& url, const QString& path, const QString& md5)
{
    CDlg_DownFile dlg(DialogOwner());
    dlg.SetDownload(url, path, md5);
    const bool accepted = DialogAccepted(dlg);
    if (dlg.Result() == CDownFile::kDone)
        return accepted ? CDownFile::kDone : CDownFile::kFailed;
    return dlg.Outcome();
}

bool DownloadVersionFile(const VersionFileDownload& download, const VerInfo& info, const QString& failed)
{
    const DownloadOutcome downloaded = ShowOnUiThread([&download, &info] {
        return download ? download(info.strDownAddr, info.strLocalPath, info.strFileMd5)
                        : RunDownloadDialog(info.strDownAddr, info.strLocalPath, info.strFileMd5);
    });
    if (downloaded.result == CDownFile::kDone)
        return true;
    QuvMessageBox(DownloadFailureMessage(failed, downloaded), MB_OK | MB_ICONQUESTION, kCaption);
    return false;
}

RuntimeUpdateTexts DebugRunUpdateTexts()
{
    return {QStringLiteral("由于放弃更新! 请至官网下载中心下载更新\n") + MakerSiteUrl(), QStringLiteral("自动更新失败,请再次尝试!")};
}

RuntimeUpdateTexts PickerUpdateTexts()
{
    return {QStringLiteral("由于放弃更新! 请至官网下载中心下载更新\n") + MakerSiteUrl(),
            QStringLiteral("下载失败! 请移步至官网下载中心下载更新\n") + MakerSiteUrl()};
}

bool EnsureDebugRuntimeCurrent(const QString& serial, const RuntimeUpdateTexts& texts, const RuntimeUpdateUi& ui,
                               bool* updated)
{
    if (updated)
        *updated = false;
    const VerInfo info = CVerMng::GetInstance()->GetVerInfo(kVerRuntimeDebug);
    const QString device = serial.isEmpty() ? GetCurrentDevice() : serial;
    const QString deviceVersion = GetDebugAppVersion(device);
    const RuntimeUpdate decision = DecideRuntimeUpdate(deviceVersion, info.strLocalVer, info.strServerVer);
    if (decision == RuntimeUpdate::Current)
        return true;
    if (decision == RuntimeUpdate::Ask) {
        if (QuvMessageBox(QStringLiteral("更新至最新版调试版本"), MB_YESNO | MB_ICONQUESTION, kCaption) != IDYES) {
            QuvMessageBox(texts.declined, MB_OK | MB_ICONQUESTION, kCaption);
            return false;
        }
        if (!DownloadVersionFile(ui.download, info, texts.downloadFailed))
            return false;
    }
    const QString local = GetApkVersion(info.strLocalPath);
    const QString shownDevice = VersionOr(deviceVersion, "0.0.1");
    const bool reinstalled = ShowOnUiThread([reinstall = ui.reinstall, local, shownDevice] {
        if (reinstall)
            return reinstall(local, shownDevice);
        CMyUpdataApkDlg dlg(DialogOwner());
        dlg.SetLocalVersion(local);
        dlg.SetDeviceVersion(shownDevice);
        return DialogAccepted(dlg);
    });
    if (!reinstalled) {
        QuvMessageBox(QStringLiteral("自动更新失败,请手动安装或再次尝试!"), MB_OK | MB_ICONQUESTION, kCaption);
        return false;
    }
    if (updated)
        *updated = true;
    return true;
}
