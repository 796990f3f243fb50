#include "device/ApkBuild.h"

#include "core/AppGlobals.h"
#include "core/AppProfile.h"
#include "core/FolderEntries.h"
#include "core/DialogRun.h"
#include "core/FolderHelper.h"
#include "core/MessageBox.h"
#include "core/PackWorkRoot.h"
#include "core/ProjectFile.h"
#include "core/ProjectState.h"
#include "core/Settings.h"
#include "core/UiThread.h"
#include "device/ApkDialogs.h"
#include "device/ApkPacker.h"
#include "device/PackTemplate.h"
#include "device/ProjectCompiler.h"
#include "device/ResourcePackage.h"
#include "maker/Compress7z.h"
#include "online/LoginToken.h"
#include "online/WebClient.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <optional>

QString PackFailureRow(int result)
{
    static const char* const rows[] = {
        "解包失败", "拷贝资源文件失败", "拷贝图标失败", "打包失败", "签名失败", "jdk java.exe未找到路径",
    };
    const QString what = result >= 1 && result <= 6 ? QString::fromUtf8(rows[result - 1]) : QStringLiteral("未知错误");
    return QStringLiteral(">APK打包出错,%1,请检查是否安装好了APK打包环境").arg(what);
}

QString MissingSigningKeyRow(const QStringList& missing)
{
    return QStringLiteral(">APK打包出错,缺少签名密钥文件:%1,请运行 %2 生成签名密钥")
        .arg(missing.join(QStringLiteral(" ")), QLatin1String(kSigningKeySetupCommand));
}

QString MissingSigningKeyMessage(const QStringList& missing)
{
    return QStringLiteral("APK生成失败：\n     缺少签名APK的密钥文件:\n     %1\n     请运行    %2    生成签名密钥。\n     生成后,请重新打包!")
        .arg(missing.join(QStringLiteral("\n     ")), QLatin1String(kSigningKeySetupCommand));
}

bool UploadSourcePackage(const BuildFolders& folders, const QString& token, QString& why)
{
    const QStringList scripts = FindFilesByPattern(folders.sourceDir, QStringLiteral("*.t"));
    if (scripts.isEmpty()) {
        why = QStringLiteral("源文件夹 %1 中没有脚本文件(*.t)").arg(folders.sourceDir);
        return false;
    }
    for (const QString& script : scripts) {
        const QString to = folders.compileDir + u'/' + QFileInfo(script).fileName();
        if (!QFileInfo::exists(to))
            CopyFileAtomically(script, to);
    }
    const QString archive = folders.compileDir + QStringLiteral("/tap.rc");
    QStringList files;
    std::error_code listing;
    for (const QFileInfo& e : ProjectFolderListing(folders.compileDir, listing))
        if (e.isFile() && e.fileName() != u"rx.lua" && e.fileName() != u"main.twin" && e.fileName() != u"tap.rc")
            files << e.filePath();
    if (listing) {
        why = QStringLiteral("无法列出 %1: %2").arg(folders.compileDir, QString::fromLocal8Bit(listing.message()));
        return false;
    }
    if (files.isEmpty()) {
        why = QStringLiteral("编译文件夹 %1 中没有要上传的文件").arg(folders.compileDir);
        return false;
    }
    QString packError;
    if (!Pack7z(archive, files, &packError)) {
        why = QStringLiteral("无法打包 %1: %2").arg(archive, packError);
        return false;
    }
    CWebClient client;
    const bool uploaded = client.ScriptUpload(archive, folders.projectName + QStringLiteral(".rc"), token);
    QFile::remove(archive);
    if (!uploaded)
        why = client.GetErrorText();
    return uploaded;
}

namespace {

// Stores a package value of the build's own project: in its file, and in the current snapshot
// while that project is still the open one.
void StoreProjectValue(const BuildFolders& folders, const QString& key, QString ProjectSnapshot::*field, const QString& value)
{
    UpdateCurrentProject([&](ProjectSnapshot& p) {
        if (p.projectFile == folders.projectFile)
            p.*field = value;
    });
    if (!folders.projectFile.isEmpty())
        WriteProjectFileValue(folders.projectFile, QStringLiteral("ProjInfo"), key, value);
}

} // namespace

bool BuildApk(const BuildFolders& folders, const ApkBuildHooks& hooks)
{
    const BuildReporter& r = hooks.reporter;
    const auto stop = [&r] {
        r.Progress(0);
        return false;
    };
    // The build's windows are shown through the stop-aware show: the program's end, which may run
    // inside one of them, stops the build instead of waiting for the window to close.
    const auto showHelp = [&hooks](const QString& message, const QString& link) {
        ShowOnUiThread([show = hooks.showEnvironmentHelp, message, link] {
            if (show)
                return show(message, link);
            CMyApkEnviDlg dlg(QApplication::activeWindow());
            dlg.SetMessage(message);
            dlg.SetLinkUrl(link);
            dlg.exec();
        });
    };

    // 1-2. The version; none when the dialog was cancelled or the program is ending.
    const std::optional<QString> confirmed =
        ShowOnUiThread([confirm = hooks.confirmVersion, asked = folders.apkVersion]() -> std::optional<QString> {
            QString version = asked;
            if (confirm)
                return confirm(version) ? std::optional(version) : std::nullopt;
            ConfirmVer dlg(version, QApplication::activeWindow());
            if (!DialogAccepted(dlg))
                return std::nullopt;
            return dlg.Version();
        });
    if (!confirmed) {
        r.Line(QStringLiteral(">用户取消生成APK"), true);
        return stop();
    }
    const QString version = *confirmed;
    StoreProjectValue(folders, QStringLiteral("Version"), &ProjectSnapshot::apkVersion, version);
    r.Line(QStringLiteral(">APK版本号:") + version, true);
    r.Progress(0);

    // 3-4. Java: only a runtime that passed the test is remembered and stored.
    r.Line(QStringLiteral(">检查当前java版本"), true);
    const QString root = EnsurePackWorkRoot();
    QString java = g_strAppDir + QStringLiteral("/java/jre/bin/java");
    if (!ResolveJavaPath(java)) {
        showHelp(QStringLiteral("APK生成失败：\n     QUV生成APK需要配置相应JAVA JDK环境，没有JAVA JDK环境，不能正常的生成APK，"
                                "请配置生成APK的环境，详情请点击下面的超链接。"),
                 MakerSiteUrl().section(u'/', 0, 2) + QStringLiteral("/index/cilentList.html"));
        return false;
    }
    g_strJavaPath = java;
    WriteSetting(QStringLiteral("APKSDK"), QStringLiteral("java"), java);

    // 5-11. The resource package; a package that could not be written fails the build.
    if (!BuildResourcePackage(folders, r, ResourcePackageUse::ApkBuild))
        return stop();

    // 12. The source upload doubles as the on-line check.
    r.Line(QStringLiteral(">准备获取服务器最新版本信息"));
    QString why;
    const bool uploaded =
        hooks.uploadSources ? hooks.uploadSources(folders, why) : UploadSourcePackage(folders, GetLoginToken(), why);
    if (!uploaded) {
        // Why it failed follows: a server that refused, TLS, or a package that could not be made.
        QuvMessageBox(QStringLiteral("无法获取更新信息,请重新尝试!") + (why.isEmpty() ? QString() : u'\n' + why),
                      MB_OK | MB_ICONWARNING, QStringLiteral("Vantor  友情提示! 网络连接错误!"));
        r.Line(QStringLiteral(">取消生成,网络连接失败......"), true);
        return stop();
    }
    // 13. The packing template.
    if ((hooks.updatePackTemplate ? hooks.updatePackTemplate() : UpdatePackTemplate()) == 0)
        return stop();

    r.Line(QStringLiteral(">打包源文件"));
    DeleteFolderTree(folders.compileDir, false);
    r.Progress(60);
    r.Line(QStringLiteral(">准备生成APK..."));
    QString appName = folders.apkAppName;
    if (appName.isEmpty()) {
        appName = folders.projectName;
        StoreProjectValue(folders, QStringLiteral("AppName"), &ProjectSnapshot::apkAppName, appName);
    }
    r.Progress(75);
    r.Line(QStringLiteral(">正在生成:") + appName + QStringLiteral(".apk 资源..."));

    const auto failed = [&](int result) {
        r.Line(PackFailureRow(result), true);
        r.Progress(0);
        showHelp(CMyApkEnviDlg::DefaultMessage(), CMyApkEnviDlg::HelpPage(QStringLiteral("/help/word.html#undefined")));
        return false;
    };
    // A package name the rules refuse never reaches the manifest.
    if (!CheckPackageName(folders.packageName))
        return stop();
    // The package goes into the build folder, never where a link there leads out of the project.
    const QString package = folders.buildDir + u'/' + folders.projectName + QStringLiteral(".apk");
    const QString projectFolder = QFileInfo(folders.sourceDir).absolutePath();
    if (QString reaches; !WriteStaysInside(package, projectFolder, &reaches)) {
        r.Line(QStringLiteral(">APK打包出错,%1 %2").arg(package, OutsideFolderText(reaches, projectFolder)), true);
        return stop();
    }
    // The installation's signing key pair: made now when this user has none.
    QStringList missingKeys;
    if (!EnsureSigningKeyPair(&missingKeys)) {
        r.Line(MissingSigningKeyRow(missingKeys), true);
        r.Progress(0);
        showHelp(MissingSigningKeyMessage(missingKeys), CMyApkEnviDlg::HelpPage(QStringLiteral("/help/word.html#undefined")));
        return false;
    }
    CApkPacker packer(root);
    const int prepared = packer.Prepare(appName, folders.packageName, folders.buildDir + QStringLiteral("/tap.rc"),
                                        folders.sourceDir + QStringLiteral("/资源/main.png"), version);
    if (prepared != CApkPacker::kReady)
        return failed(prepared);
    r.Line(QStringLiteral(">正在编译:") + appName + QStringLiteral(".apk..."));
    r.Line(QStringLiteral(">可能需要1分钟左右, 请耐心等待..."));
    if (!packer.BuildPackage())
        return failed(4);
    r.Progress(88);
    r.Line(QStringLiteral(">正在生成签名文件..."));
    if (!packer.SignPackage(folders.buildDir + u'/' + folders.projectName))
        return failed(5);
    r.Progress(95);
    r.Line(QStringLiteral(">正在拷贝签名文件..."));
    r.Progress(0);
    r.Line(QStringLiteral(">apk生成成功"));
    QFile::remove(folders.buildDir + QStringLiteral("/rx.lua"));
    r.Progress(100);
    r.Progress(0);
    return true;
}
