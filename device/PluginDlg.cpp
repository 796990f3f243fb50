#include "device/PluginDlg.h"

#include "core/DialogRun.h"
#include "core/MessageBox.h"
#include "core/MyProgressDlg.h"
#include "core/Settings.h"
#include "core/StartupLoading.h"
#include "device/PluginManager.h"
#include "maker/ArchiveExtract.h"
#include "online/Dlg_DownFile.h"
#include "online/VerMng.h"
#include "platform/Workers.h"

#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>
#include <mutex>

namespace {

const QString kCaption = QStringLiteral("Vantor");
const QString kExtractFailed = QStringLiteral(">插件解压失败,请重试或手动解压[plugin.rar ==> plugin] 目录..");
const QString kFolderFailed = QStringLiteral(">无法打开插件文件夹,更新失败...");
const QString kAbandoned = QStringLiteral(">用户取消插件更新");

// What the message box says of a package that was not staged: the package's fault with its limit,
// or the true reason when the folder beside the library or the unpacker failed.
QString PackageRefusal(const ArchiveOutcome& outcome)
{
    switch (outcome.kind) {
    case ArchiveOutcome::kTooLarge:
        return QStringLiteral("插件包解压后至少有 %1 字节,超过上限 %2 字节(256 MiB),插件未更新")
            .arg(outcome.amount)
            .arg(kMostExtractedBytes);
    case ArchiveOutcome::kTooMany:
        return QStringLiteral("插件包至少有 %1 个文件和文件夹,超过上限 %2 个,插件未更新").arg(outcome.amount).arg(kMostArchiveEntries);
    case ArchiveOutcome::kOverMemory:
        return QStringLiteral("插件包解压所需内存超过上限 %1 MiB,插件未更新\n").arg(kMostUnpackMemory >> 20) + outcome.reason;
    case ArchiveOutcome::kOverTime:
        return QStringLiteral("插件包解压超过时间上限 %1 秒,插件未更新").arg(kMostUnpackSeconds);
    case ArchiveOutcome::kNotWritten:
        return QStringLiteral("插件包无法解压到插件文件夹旁,插件未更新\n") + outcome.reason;
    case ArchiveOutcome::kFailed:
        return QStringLiteral("插件包解压失败,插件未更新\n") + outcome.reason;
    default:
        return QStringLiteral("插件包已损坏或含有不安全的路径,插件未更新\n") + outcome.reason;
    }
}

QPushButton* Button(const char* text, const char* id, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(id));
    b->setAutoDefault(false);
    return b;
}

QListWidget* SortedList(const char* id, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(id));
    list->setSortingEnabled(true);
    return list;
}

} // namespace

CDlg_Plugin::CDlg_Plugin(const QString& appDir, const QString& projectDir, QWidget* parent)
    : QDialog(parent), appDir_(appDir), libraryDir_(appDir + QStringLiteral("/plugin")), projectDir_(projectDir)
{
    setWindowTitle(QStringLiteral("插件选择"));
    setObjectName(QStringLiteral("dialog_543"));
    library_ = SortedList("1225", this);
    used_ = SortedList("1226", this);
    ok_ = Button("确定", "1223", this);
    cancel_ = Button("取消", "1222", this);
    update_ = Button("检查更新", "1251", this);
    import_ = Button("导入插件", "1221", this);
    import_->hide();

    auto* libraryGroup = new QGroupBox(QStringLiteral("插件库"), this);
    (new QVBoxLayout(libraryGroup))->addWidget(library_);
    auto* usedGroup = new QGroupBox(QStringLiteral("已用插件"), this);
    (new QVBoxLayout(usedGroup))->addWidget(used_);
    auto* lists = new QHBoxLayout;
    lists->addWidget(libraryGroup);
    lists->addWidget(usedGroup);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(import_);
    buttons->addWidget(update_);
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* v = new QVBoxLayout(this);
    v->addLayout(lists);
    v->addLayout(buttons);
    resize(520, 360);

    connect(library_, &QListWidget::itemDoubleClicked, this, &CDlg_Plugin::OnDblclkLibrary);
    connect(used_, &QListWidget::itemDoubleClicked, this, &CDlg_Plugin::OnDblclkUsed);
    connect(ok_, &QPushButton::clicked, this, &CDlg_Plugin::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(update_, &QPushButton::clicked, this, &CDlg_Plugin::OnBnClickedCheckUpdate);
    connect(import_, &QPushButton::clicked, this, &CDlg_Plugin::SaveUsedPlugins);

    FillLists();
    if (g_strPluginVersion.get().isEmpty())
        g_strPluginVersion = QStringLiteral("0.0.1");
    setWindowTitle(QStringLiteral("插件版本:") + g_strPluginVersion.get());
}

void CDlg_Plugin::FillLists()
{
    library_->clear();
    used_->clear();
    shown_.clear();
    for (const PluginFile& f : ListPluginFiles(libraryDir_))
        library_->addItem(f.fileName);
    for (const PluginFile& f : ListPluginFiles(projectDir_)) {
        used_->addItem(f.fileName);
        shown_ << f.fileName;
    }
}

void CDlg_Plugin::OnDblclkLibrary()
{
    QListWidgetItem* item = library_->currentItem();
    if (item && used_->findItems(item->text(), Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
        used_->addItem(item->text());
}

void CDlg_Plugin::OnDblclkUsed()
{
    delete used_->currentItem();
}

void CDlg_Plugin::SaveUsedPlugins()
{
    QStringList used;
    for (int i = 0; i < used_->count(); ++i)
        used << used_->item(i)->text();
    ::SaveUsedPlugins(libraryDir_, projectDir_, shown_, used);
}

void CDlg_Plugin::accept()
{
    SaveUsedPlugins();
    QDialog::accept();
}

void CDlg_Plugin::keyPressEvent(QKeyEvent* event)
{
    // Enter neither saves nor closes; Esc still cancels.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CDlg_Plugin::Line(const QString& text, bool mark) const
{
    if (addOutput)
        addOutput(text, mark);
}

void CDlg_Plugin::OnBnClickedCheckUpdate()
{
    VerInfo info;
    if (!AskServer(&info) || !OfferUpdate(info))
        return;
    Line(QStringLiteral(">正在更新插件,请稍后..."));

    // The package goes to a private folder and must match the server's MD5 before anything else
    // happens; the library is touched only once the package extracted whole.
    if (!IsMd5Hex(info.strFileMd5)) {
        QuvMessageBox(QStringLiteral("插件包没有校验码,插件未更新"), MB_OK | MB_ICONWARNING, kCaption);
        return;
    }
    QTemporaryDir download(appDir_ + QStringLiteral("/.plugin-download-XXXXXX"));
    if (!download.isValid()) {
        Line(kFolderFailed);
        return;
    }
    const QString package = download.filePath(QStringLiteral("plugin.rar"));
    if (DownloadPackage(info, package))
        InstallPackage(package, info.strServerVer);
}

bool CDlg_Plugin::AskServer(VerInfo* info)
{
    // The server is asked again, on a worker behind the busy bar.
    struct Query {
        bool ok = false;
        QString error;
    };
    const auto query = std::make_shared<Query>();
    const WorkerDonePtr done = NewWorkerOperation();
    const WorkerPtr worker = StartWorker("plug-in version", [query, done](std::stop_token) {
        query->ok = CVerMng::GetInstance()->QueryServer(QStringLiteral("9"), kVerPlugins, &query->error);
        done->Set();
    });
    QString why;
    if (worker) {
        CMyProgressDlg busy(done, this);
        busy.SetText(QStringLiteral("正在检查插件版本"));
        busy.exec();
        if (!done->IsSet() || ProgramEndBegun())
            return false; // abandoned with Esc, or the program ends
        if (query->ok) {
            *info = CVerMng::GetInstance()->GetVerInfo(kVerPlugins);
            return true;
        }
        why = query->error;
    } else {
        why = QStringLiteral("无法启动查询的线程");
    }
    QuvMessageBox(QStringLiteral("检查插件更新失败\n") + why, MB_OK | MB_ICONWARNING, kCaption);
    return false;
}

bool CDlg_Plugin::OfferUpdate(const VerInfo& info)
{
    const QString installed = ReadSetting(QStringLiteral("plugin"), QStringLiteral("verNo"));
    g_strPluginVersion = installed;
    if (!PluginUpdateAvailable(installed, info.strServerVer))
        return false;
    return QuvMessageBox(QStringLiteral("   插件需要更新\r\n确定后自动保存当前插件 "), MB_OKCANCEL | MB_ICONWARNING, kCaption) == IDOK;
}

bool CDlg_Plugin::DownloadPackage(const VerInfo& info, const QString& package)
{
    CDlg_DownFile down(this);
    down.SetDownload(info.strDownAddr, package, info.strFileMd5);
    down.exec();
    if (ProgramEndBegun())
        return false; // the program's end installs nothing, whatever the download came to
    if (down.Result() == CDownFile::kMd5Mismatch) {
        QuvMessageBox(QStringLiteral("插件包校验失败(MD5不符),插件未更新"), MB_OK | MB_ICONWARNING, kCaption);
        return false;
    }
    if (down.Result() != CDownFile::kDone) {
        // Where more is known than that it failed (the package could not be written here, the
        // transfer was refused), the reason comes with it.
        QuvMessageBox(DownloadFailureMessage(QStringLiteral("插件包下载失败,插件未更新"), down.Outcome()),
                      MB_OK | MB_ICONWARNING, kCaption);
        return false;
    }
    return true;
}

void CDlg_Plugin::InstallPackage(const QString& package, const QString& version)
{
    if (const std::optional<QString> staged = StagePackage(package))
        InstallStaged(*staged, version);
}

void CDlg_Plugin::InstallStaged(const QString& staged, const QString& version)
{
    Line(QStringLiteral(">开始备份原始插件..."));
    QString error;
    if (!BackupLibrary(appDir_, libraryDir_, nullptr, &error)) {
        QDir(staged).removeRecursively();
        Line(kFolderFailed + QStringLiteral(" 插件备份失败: ") + error);
        return;
    }
    Line(QStringLiteral(">插件备份成功..."));
    if (!SwapInLibrary(libraryDir_, staged, &error)) {
        Line(kFolderFailed + QStringLiteral(" 替换插件库失败: ") + error);
        return;
    }
    WriteSetting(QStringLiteral("plugin"), QStringLiteral("verNo"), version);
    g_strPluginVersion = version;
    setWindowTitle(QStringLiteral("插件版本:") + version);
    Line(QStringLiteral(">插件更新完成"));
    FillLists();
    if (reloadCatalogues)
        reloadCatalogues();
}

std::optional<QString> CDlg_Plugin::StagePackage(const QString& package)
{
    const QString unpacker = PackageUnpacker(appDir_);
    if (unpacker.isEmpty()) {
        QuvMessageBox(QStringLiteral("工具文件丢失,请重新前往官网下载..."), MB_OK | MB_ICONWARNING, kCaption);
        Line(kExtractFailed, true);
        return std::nullopt;
    }
    // The package is judged and extracted by the unpacker, a process of its own, on a worker behind
    // the busy bar. Esc or the program's end abandons the update at once: the worker's token kills
    // the unpacker, and the worker removes the folder it extracted into. What the worker staged is
    // handed over under the lock, so that exactly one side removes a folder staged as Esc came.
    struct Handover {
        std::mutex mutex;
        bool abandoned = false;
        StagedPackage staged;
    };
    const auto handover = std::make_shared<Handover>();
    const WorkerDonePtr extracted = NewWorkerOperation();
    const WorkerPtr worker =
        StartWorker("plug-in package", [handover, extracted, package, unpacker, library = libraryDir_](std::stop_token stop) {
            StagedPackage staged = StagePluginPackage(package, library, unpacker, stop);
            {
                const std::lock_guard lock(handover->mutex);
                if (!handover->abandoned)
                    std::swap(handover->staged, staged);
            }
            if (staged.outcome.Ok())
                QDir(staged.folder).removeRecursively();
            extracted->Set();
        });
    if (!worker) {
        Line(kExtractFailed, true);
        return std::nullopt;
    }
    bool abandoned = true;
    {
        CMyProgressDlg busy(extracted, this);
        busy.SetText(QStringLiteral("正在解压插件包"));
        // (Accepted only once the worker is done.)
        abandoned = busy.exec() != QDialog::Accepted || ProgramEndBegun();
    }
    StagedPackage staged;
    {
        const std::lock_guard lock(handover->mutex);
        handover->abandoned = abandoned;
        std::swap(handover->staged, staged);
    }
    if (abandoned) {
        worker->RequestStop();
        if (staged.outcome.Ok())
            QDir(staged.folder).removeRecursively();
        if (!ProgramEndBegun())
            Line(kAbandoned);
        return std::nullopt;
    }
    if (!staged.outcome.Ok()) {
        Line(kExtractFailed, true);
        QuvMessageBox(PackageRefusal(staged.outcome), MB_OK | MB_ICONWARNING, kCaption);
        return std::nullopt;
    }
    return staged.folder;
}
