#include "device/PackTemplate.h"

#include "core/AppGlobals.h"
#include "core/AppProfile.h"
#include "core/DialogRun.h"
#include "core/FolderHelper.h"
#include "core/MessageBox.h"
#include "core/PackWorkRoot.h"
#include "core/ScreenFit.h"
#include "core/UiThread.h"
#include "device/ApkPacker.h"
#include "device/RuntimeUpdate.h"
#include "online/VerMng.h"
#include "platform/Workers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <mutex>

namespace {

const QString kCaption = QStringLiteral("Vantor");

// Removes a folder the rebuild made, never one that holds the program folder.
void RemoveFolder(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return;
    if (IsPathBelow(g_strAppDir, folder) || QDir::cleanPath(g_strAppDir) == QDir::cleanPath(folder))
        return;
    DeleteFolderTree(folder, true);
}

// Puts `fresh` in the place of `current`: the old folder is moved aside first and removed only
// after the new one is in place; on failure the old one goes back.
bool SwapIn(const QString& fresh, const QString& current)
{
    const QString old = current + QStringLiteral(".old");
    RemoveFolder(old);
    QDir dir;
    const bool hadOld = QFileInfo(current).isDir();
    if (hadOld && !dir.rename(current, old))
        return false;
    if (!dir.rename(fresh, current)) {
        if (hadOld)
            dir.rename(old, current);
        return false;
    }
    RemoveFolder(old);
    return true;
}

} // namespace

PackTemplateAction DecidePackTemplateUpdate(QString templateVersion, QString localVersion, QString serverVersion)
{
    templateVersion = VersionOr(templateVersion, "0.0.2");
    localVersion = VersionOr(localVersion, "0.0.1");
    serverVersion = VersionOr(serverVersion, "0.0.3");
    if (!VersionBehind(templateVersion, serverVersion))
        return PackTemplateAction::Current;
    if (VersionBehind(localVersion, serverVersion))
        return PackTemplateAction::Ask;
    const int c3 = CompareVersion(localVersion, templateVersion);
    return c3 == 0 || c3 == -1 ? PackTemplateAction::Current : PackTemplateAction::Rebuild;
}

RebuildResult RebuildPackTemplate(const QString& workRoot, const QString& releasePackage,
                                  const std::function<void(const QString&)>& status, QString* toolOutput)
{
    const auto say = [&](const char* text) {
        if (status)
            status(QString::fromUtf8(text));
    };
    const QString app = workRoot + QStringLiteral("/app");
    const QString bak = workRoot + QStringLiteral("/appbak");
    const QString freshApp = app + QStringLiteral(".new");
    const QString freshBak = bak + QStringLiteral(".new");

    say("生成信息:正在清理历史文件...");
    RemoveFolder(freshApp);
    RemoveFolder(freshBak);

    say("生成信息:正在检查本地文件完整性...");
    QString java = g_strAppDir + QStringLiteral("/java/jre/bin/java");
    if (workRoot.isEmpty() || !QDir().mkpath(workRoot) || FindPackTool(QStringLiteral("apktool")).isEmpty()
        || FindPackTool(QStringLiteral("aapt")).isEmpty() || !QFileInfo(releasePackage).isFile() || !ResolveJavaPath(java))
        return RebuildResult::MissingFiles;

    say("生成信息:正在解压apk文件,可能需要1分钟左右.\n 请耐心等候...");
    if (!RunPackTool(workRoot, QStringLiteral("apktool"),
                     {QStringLiteral("d"), QStringLiteral("-f"), QStringLiteral("-p"), workRoot + QStringLiteral("/framework"),
                      releasePackage, QStringLiteral("-o"), freshApp},
                     freshApp, toolOutput)
        || !QFileInfo(freshApp + QStringLiteral("/apktool.yml")).isFile()) {
        RemoveFolder(freshApp);
        return RebuildResult::DecodeFailed;
    }

    say("生成信息:创建目录备份文件...");
    say("生成信息:正在备份文件资源文件...");
    bool backed = QDir().mkpath(freshBak);
    for (const char* folder : {"/smali", "/res"})
        backed = backed && CApkPacker::CopyFolder(freshApp + QLatin1String(folder), freshBak + QLatin1String(folder));
    for (const char* file : {"/AndroidManifest.xml", "/apktool.yml"})
        backed = backed && CopyFileAtomically(freshApp + QLatin1String(file), freshBak + QLatin1String(file));
    if (!backed) {
        RemoveFolder(freshApp);
        RemoveFolder(freshBak);
        return RebuildResult::BackupFailed;
    }
    // The backup goes in first: a template whose backup is missing cannot be restored from.
    if (!SwapIn(freshBak, bak) || !SwapIn(freshApp, app)) {
        RemoveFolder(freshApp);
        RemoveFolder(freshBak);
        return RebuildResult::SwapFailed;
    }
    return RebuildResult::Done;
}

// ---------------------------------------------------------------------------------------------

struct CDlg_Unpacket::Job {
    std::mutex mutex;
    QString status;
    std::atomic<bool> finished{false};
    std::atomic<bool> failed{false};
};

CDlg_Unpacket::CDlg_Unpacket(QString releasePackage, QWidget* parent)
    : QDialog(parent), package_(std::move(releasePackage))
{
    setWindowTitle(QStringLiteral("Vantor:独立打包版环境更新"));
    setMinimumWidth(TitleBarWidth(windowTitle()));
    auto* layout = new QVBoxLayout(this);
    // The progress texts keep their own line breaks; the dialog grows to show each one whole.
    status_ = new QLabel(QStringLiteral("生成信息:"), this);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 150);
    bar_->setTextVisible(false);
    bar_->hide();
    build_ = new QPushButton(QStringLiteral("生成环境"), this);
    // Only a click rebuilds: Enter cancels, even with the focus on the button.
    build_->setAutoDefault(false);
    layout->addWidget(status_);
    layout->addWidget(bar_);
    layout->addWidget(build_);
    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &CDlg_Unpacket::OnTimer);
    connect(build_, &QPushButton::clicked, this, &CDlg_Unpacket::OnBnClickedBuild);
}

CDlg_Unpacket::~CDlg_Unpacket() = default;

void CDlg_Unpacket::OnBnClickedBuild()
{
    if (job_ || build_->text() != u"生成环境")
        return;
    bar_->show();
    job_ = std::make_shared<Job>();
    startedMs_ = QDateTime::currentMSecsSinceEpoch();
    timer_->start();
    build_->setText(QStringLiteral("正在生成环境..."));
    // The job reports through its own state, which outlives the dialog when the time limit ends it.
    StartWorker("pack-template", [job = job_, package = package_](std::stop_token) {
        QString output;
        const RebuildResult r = RebuildPackTemplate(EnsurePackWorkRoot(), package, [job](const QString& text) {
            std::lock_guard lock(job->mutex);
            job->status = text;
        }, &output);
        if (r == RebuildResult::MissingFiles) {
            QuvMessageBox(QStringLiteral("缺少必要文件!请移步至官网下载脚本编译器完整版本\n ") + MakerSiteUrl() + u' ',
                          MB_OK | MB_ICONQUESTION, kCaption);
        } else if (r != RebuildResult::Done) {
            if (!output.isEmpty())
                QuvMessageBox(output, MB_OK);
            QuvMessageBox(QStringLiteral("解包失败! \r\n请重新尝试!"), MB_OK | MB_ICONQUESTION, kCaption);
        }
        job->failed = r != RebuildResult::Done;
        job->finished = true;
    });
}

void CDlg_Unpacket::OnTimer()
{
    if (!job_)
        return;
    bar_->setValue(bar_->value() + 10 > 150 ? 0 : bar_->value() + 10);
    {
        std::lock_guard lock(job_->mutex);
        status_->setText(job_->status);
    }
    layout()->activate();
    const QSize whole = size().expandedTo(sizeHint());
    if (whole != size())
        resize(whole);
    if (job_->finished) {
        timer_->stop();
        const bool ok = !job_->failed;
        job_.reset();
        ok ? accept() : QDialog::reject();
        return;
    }
    if (QDateTime::currentMSecsSinceEpoch() - startedMs_ > kJobLimitMs) {
        timer_->stop();
        job_.reset();
        QDialog::reject();
    }
}

void CDlg_Unpacket::keyPressEvent(QKeyEvent* e)
{
    // Enter cancels instead of pressing the default button, as Esc does.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

void CDlg_Unpacket::reject()
{
    if (job_)
        return; // the job decides the result
    timer_->stop();
    QDialog::reject();
}

void CDlg_Unpacket::closeEvent(QCloseEvent* e)
{
    if (job_) {
        QuvMessageBox(QStringLiteral("  正在生成独立打包版环境\n  请耐心等候!!"), MB_OK | MB_ICONWARNING, kCaption);
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// ---------------------------------------------------------------------------------------------

int UpdatePackTemplate(const PackTemplateUi& ui)
{
    const VerInfo info = CVerMng::GetInstance()->GetVerInfo(kVerRuntimeRelease);
    const PackTemplateAction action =
        DecidePackTemplateUpdate(GetStandalonePackVersion(), info.strLocalVer, info.strServerVer);
    if (action == PackTemplateAction::Current)
        return 1;
    if (action == PackTemplateAction::Ask) {
        if (QuvMessageBox(QStringLiteral("需要更新至最新版独立打包版本"), MB_YESNO | MB_ICONQUESTION, kCaption) != IDYES) {
            QuvMessageBox(QStringLiteral("由于放弃更新! 请至官网下载中心下载更新\n") + MakerSiteUrl(), MB_OK | MB_ICONQUESTION,
                          kCaption);
            return 0;
        }
        if (!DownloadVersionFile(ui.download, info, QStringLiteral("下载失败! 请移步至官网下载中心下载更新\n") + MakerSiteUrl()))
            return 0;
    }
    const QString package = info.strLocalPath;
    const bool rebuilt = ShowOnUiThread([rebuild = ui.rebuild, package] {
        if (rebuild)
            return rebuild(package);
        CDlg_Unpacket dlg(package, QApplication::activeWindow());
        return DialogAccepted(dlg);
    });
    return rebuilt ? 1 : 0;
}
