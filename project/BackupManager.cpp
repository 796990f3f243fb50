#include "project/BackupManager.h"

#include "core/DialogRun.h"
#include "core/FolderHelper.h"
#include "core/MessageBox.h"
#include "core/ScreenFit.h"
#include "core/Settings.h"
#include "project/AddBakInfoDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace {

constexpr int kKeyRole = Qt::UserRole;
const char* const kLabels[] = {"windows", "android", "云应用"};

// The sort state of each kind of page: kept for the whole run, starting ascending by 序号.
struct SortState {
    bool ascending = true;
    int column = 0;
};
SortState& SortOf(BackupKind kind)
{
    static SortState manual, automatic;
    return kind == BackupKind::Manual ? manual : automatic;
}

struct Row {
    QString folder;
    QString platform;
    BackupNameParts parts;
    QString remark;
};

std::vector<Row> CollectBackups(BackupKind kind)
{
    std::vector<Row> rows;
    for (const char* label : kLabels) {
        const QString platform = QString::fromUtf8(label);
        const QString root = BackupRoot(kind, platform);
        if (root.isEmpty())
            continue;
        for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
            Row r;
            if (!SplitBackupName(name, kind, r.parts))
                continue;
            r.folder = name;
            r.platform = platform;
            if (kind == BackupKind::Manual)
                r.remark = ReadRemarkFile(root, name);
            rows.push_back(r);
        }
    }
    return rows;
}

// The parts of a row key "<backup folder>*<platform>".
QString FolderOfKey(const QString& key)
{
    return key.section(u'*', 0, 0);
}
QString PlatformOfKey(const QString& key)
{
    return key.section(u'*', 1);
}

} // namespace

CBackupPage::CBackupPage(BackupKind kind, FolderChooser chooseFolder, QWidget* parent)
    : QWidget(parent), kind_(kind), chooseFolder_(std::move(chooseFolder))
{
    m_listBackups = new QTreeWidget(this);
    m_listBackups->setObjectName(QStringLiteral("backups"));
    m_listBackups->setRootIsDecorated(false);
    m_listBackups->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listBackups->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listBackups->setAllColumnsShowFocus(true);
    m_listBackups->setContextMenuPolicy(Qt::CustomContextMenu);
    m_listBackups->viewport()->setMouseTracking(true);
    m_listBackups->viewport()->installEventFilter(this);
    const bool manual = kind == BackupKind::Manual;
    QStringList headers{QStringLiteral("序号"), QStringLiteral("项目名称"), QStringLiteral("备份时间"), QStringLiteral("平台类型")};
    if (manual)
        headers << QStringLiteral("备注");
    m_listBackups->setHeaderLabels(headers);
    m_listBackups->setColumnWidth(0, 50);
    for (int c = 1; c < headers.size(); ++c)
        m_listBackups->setColumnWidth(c, manual ? 120 : 150);
    m_listBackups->header()->setSectionsClickable(true);
    m_listBackups->header()->setSortIndicatorShown(false);
    connect(m_listBackups->header(), &QHeaderView::sectionClicked, this, &CBackupPage::OnSortColumn);
    connect(m_listBackups, &QWidget::customContextMenuRequested, this, &CBackupPage::ShowContextMenu);

    menu_ = new QMenu(QStringLiteral("备份管理"), this);
    menu_->setObjectName(QStringLiteral("backupMenu"));
    QAction* restore = menu_->addAction(QStringLiteral("还原"));
    QAction* remove = menu_->addAction(QStringLiteral("删除"));
    connect(restore, &QAction::triggered, this, &CBackupPage::OnRestoreBackup);
    connect(remove, &QAction::triggered, this, &CBackupPage::OnDeleteBackup);

    m_tipRemark.Create(this);
    m_tipRemark.SetDefaultStyle();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_listBackups);
}

void CBackupPage::RefreshBackupList()
{
    m_listBackups->clear();
    const bool manual = kind_ == BackupKind::Manual;
    int number = 0;
    for (const Row& r : CollectBackups(kind_)) {
        auto* item = new QTreeWidgetItem(m_listBackups);
        // The columns come from the fields, so a "*" in a remark stays in it.
        item->setText(0, QString::number(++number));
        item->setText(1, r.parts.project);
        item->setText(2, BackupDisplayTime(r.parts.stamp));
        item->setText(3, r.platform);
        if (manual)
            item->setText(4, r.remark);
        item->setData(0, kKeyRole, r.folder + u'*' + r.platform);
    }
    WidenColumnsToContents(m_listBackups);
}

void CBackupPage::OnSortColumn(int column)
{
    SortState& state = SortOf(kind_);
    if (state.column == column) {
        state.ascending = !state.ascending;
    } else {
        state.column = column;
        state.ascending = true;
    }
    QList<QTreeWidgetItem*> rows;
    while (m_listBackups->topLevelItemCount() > 0)
        rows << m_listBackups->takeTopLevelItem(0);
    const bool ascending = state.ascending;
    std::stable_sort(rows.begin(), rows.end(), [column, ascending](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        const int c = a->text(column).compare(b->text(column), Qt::CaseInsensitive);
        return ascending ? c < 0 : c > 0;
    });
    m_listBackups->addTopLevelItems(rows);
}

void CBackupPage::CollectSelection()
{
    m_strSelectedKey.clear();
    m_selectedKeys.clear();
    for (QTreeWidgetItem* item : m_listBackups->selectedItems())
        m_selectedKeys << item->data(0, kKeyRole).toString();
    if (!m_selectedKeys.isEmpty())
        m_strSelectedKey = m_selectedKeys.first();
}

void CBackupPage::ShowContextMenu(const QPoint& pos)
{
    CollectSelection();
    for (QAction* a : menu_->actions())
        a->setEnabled(!m_selectedKeys.isEmpty());
    menu_->popup(m_listBackups->viewport()->mapToGlobal(pos));
}

void CBackupPage::OnRestoreBackup()
{
    if (m_selectedKeys.isEmpty())
        return;
    if (restoreHooks_.busy && restoreHooks_.busy()) {
        ShowBusyMessage();
        return;
    }
    const QString target = chooseFolder_ ? chooseFolder_(this) : CMyBakManagerPage::ChooseRestoreFolder(this);
    if (target.isEmpty())
        return;
    for (const QString& key : m_selectedKeys)
        RestoreBackup(key, target);
}

bool CBackupPage::RestoreBackup(const QString& key, const QString& target)
{
    BackupNameParts parts;
    const QString folder = FolderOfKey(key);
    SplitBackupName(folder, kind_, parts);
    const QString project = parts.project;
    const QString failed = QStringLiteral("还原项目 %1 失败！").arg(project);
    // Without a project name the destination would be the chosen folder itself.
    if (project.isEmpty()) {
        QuvMessageBox(failed, MB_OK);
        return false;
    }
    // Looked up directly, not in a listing of the target: a listing that fails must not let the
    // restore go over a project without asking.
    const QString destination = target + u'/' + project;
    if (QFileInfo(destination).isDir() &&
        QuvMessageBox(QStringLiteral("存在同名工程 %1 ,是否覆盖？").arg(project), MB_OKCANCEL) != IDOK)
        return false;
    QString found;
    const QString root = BackupRoot(kind_, PlatformOfKey(key));
    if (!FindSubfolder(folder, root, found)) {
        QuvMessageBox(failed, MB_OK);
        return false;
    }
    const QString backup = root + u'/' + found;
    if (restoreHooks_.beforeRestore && !restoreHooks_.beforeRestore(backup, destination))
        return false;
    if (!RestoreBackupInto(backup, destination)) {
        QuvMessageBox(failed, MB_OK);
        return false;
    }
    if (restoreHooks_.afterRestore)
        restoreHooks_.afterRestore(backup, destination);
    QuvMessageBox(QStringLiteral("还原项目 %1 成功！").arg(project), MB_OK);
    return true;
}

void CBackupPage::OnDeleteBackup()
{
    const QStringList keys = m_selectedKeys;
    for (const QString& key : keys)
        DeleteBackup(key);
}

void CBackupPage::DeleteBackup(const QString& key)
{
    const QString folder = FolderOfKey(key);
    BackupNameParts parts;
    SplitBackupName(folder, kind_, parts);
    const QString project = parts.project;
    if (QuvMessageBox(QStringLiteral("确定要删除备份项目 %1 吗！").arg(project), MB_OKCANCEL) != IDOK)
        return;
    const QString root = BackupRoot(kind_, PlatformOfKey(key));
    QString found;
    FindSubfolder(folder, root, found);
    const QString path = root + u'/' + found;
    const QString boundary = BackupBoundary(kind_);
    if (found.isEmpty() || root.isEmpty() || boundary.isEmpty() || !IsPathBelow(path, boundary) ||
        !found.contains(BackupMarker(kind_))) {
        QuvMessageBox(QStringLiteral("删除备份项目 %1 失败，路径非法:%2！").arg(project, path), MB_OK);
    } else if (DeleteFolder(path)) {
        // The remark goes with its folder, never without it.
        if (kind_ == BackupKind::Manual) {
            QString remark;
            if (FindFileInFolder(found + QStringLiteral(".txt"), root, remark))
                QFile::remove(RemarkFilePath(root, found));
        }
        QuvMessageBox(QStringLiteral("删除备份项目 %1 成功！").arg(project), MB_OK);
    } else {
        QuvMessageBox(QStringLiteral("删除备份项目 %1 失败！").arg(project), MB_OK);
    }
    RefreshBackupList();
}

bool CBackupPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_listBackups->viewport() && event->type() == QEvent::MouseMove) {
        m_tipRemark.RemoveAllTools();
        tipText_.clear();
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (QTreeWidgetItem* item = m_listBackups->itemAt(pos); item && m_listBackups->columnCount() > 4) {
            const QRect cell = m_listBackups->visualItemRect(item);
            const int left = m_listBackups->header()->sectionViewportPosition(4);
            const int right = left + m_listBackups->header()->sectionSize(4);
            const QString text = item->text(4);
            if (!text.isEmpty() && cell.isValid() && pos.x() >= left && pos.x() < right)
                ShowRemarkTip(text);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CBackupPage::ShowRemarkTip(const QString& text)
{
    SuperTooltipInfo info;
    info.kind = 1;
    info.window = m_listBackups;
    info.width = 1024;
    info.header = text;
    info.body = QStringLiteral(" ");
    info.key = 112;
    info.keyWParam = 0;
    info.colourBegin = 0xFFFFFF;   // RGB(255, 255, 255)
    info.colourMiddle = 0xFBF6F2;  // RGB(242, 246, 251)
    info.colourEnd = 0xEFDACA;     // RGB(202, 218, 239)
    info.textColour = 0x4C4C4C;
    m_tipRemark.mode = 0;
    if (!m_tipRemark.AddTool(info).isEmpty())
        tipText_ = text;
}

CQDBakManager::CQDBakManager(FolderChooser chooseFolder, QWidget* parent)
    : CBackupPage(BackupKind::Manual, std::move(chooseFolder), parent)
{
    connect(m_listBackups, &QTreeWidget::itemDoubleClicked, this, [this] { OnEditRemark(); });
    RefreshBackupList();
}

void CQDBakManager::OnEditRemark()
{
    CollectSelection();
    QTreeWidgetItem* item = m_listBackups->currentItem();
    if (m_strSelectedKey.isEmpty() || !item)
        return;
    const QString root = BackupRoot(BackupKind::Manual, item->text(3));
    QString found;
    if (root.isEmpty() || !FindSubfolder(FolderOfKey(m_strSelectedKey), root, found)) {
        RefreshBackupList();
        return;
    }
    CQDAddBakInfo dialog(root, found, item->text(4), item->text(1), true, this);
    if (RunDialog(dialog, CQDAddBakInfo::kCancelled) != CQDAddBakInfo::kCancelled)
        RefreshBackupList();
}

CQDAutoBakManager::CQDAutoBakManager(FolderChooser chooseFolder, QWidget* parent)
    : CBackupPage(BackupKind::Automatic, std::move(chooseFolder), parent)
{
    auto* row = new QHBoxLayout;
    run_ = new QCheckBox(QStringLiteral("开启自动备份"), this);
    run_->setObjectName(QStringLiteral("autoRun"));
    run_->setChecked(g_bAutoBackupRun.load());
    row->addWidget(run_);
    row->addStretch();
    row->addWidget(new QLabel(QStringLiteral("自动备份项目的间隔时间:"), this));
    minutes_ = new QLineEdit(QString::number(g_nAutoBackupMinutes.load()), this);
    minutes_->setObjectName(QStringLiteral("minutes"));
    minutes_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), minutes_));
    minutes_->setMaximumWidth(80);
    row->addWidget(minutes_);
    row->addWidget(new QLabel(QStringLiteral("分钟"), this));
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    RefreshBackupList();
}

void CQDAutoBakManager::SaveAutoBackupSettings()
{
    const bool run = run_->isChecked();
    g_bAutoBackupRun = run;
    bool ok = false;
    const qlonglong typed = minutes_->text().trimmed().toLongLong(&ok);
    int minutes = !ok || typed <= 0 ? 0 : typed > INT_MAX ? INT_MAX : int(typed);
    if (minutes == 0) {
        minutes = 1;
        QuvMessageBox(QStringLiteral("间隔时间必须大于0"), MB_OK);
    }
    g_nAutoBackupMinutes = minutes;
    WriteSetting(QStringLiteral("BakManager"), QStringLiteral("Run"), run ? QStringLiteral("true") : QStringLiteral("false"));
    WriteSetting(QStringLiteral("BakManager"), QStringLiteral("Time"), QString::number(minutes));
}

CMyBakManagerPage::CMyBakManagerPage(QWidget* parent, CBackupPage::FolderChooser chooseFolder,
                                     const RestoreHooks& restoreHooks)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("QUV项目备份管理"));
    resize(640, 420);
    m_tabBackups = new QTabWidget(this);
    m_tabBackups->setObjectName(QStringLiteral("tabs"));
    m_pManualPage = new CQDBakManager(chooseFolder, m_tabBackups);
    m_pAutoPage = new CQDAutoBakManager(chooseFolder, m_tabBackups);
    m_pManualPage->SetRestoreHooks(restoreHooks);
    m_pAutoPage->SetRestoreHooks(restoreHooks);
    m_tabBackups->addTab(m_pManualPage, QStringLiteral("手动备份管理"));
    m_tabBackups->addTab(m_pAutoPage, QStringLiteral("自动备份管理"));
    m_tabBackups->setCurrentIndex(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabBackups);
}

QString CMyBakManagerPage::ChooseRestoreFolder(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("请选择文件夹"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!DialogAccepted(dialog) || dialog.selectedFiles().isEmpty())
        return QString();
    return QDir::cleanPath(dialog.selectedFiles().first());
}

void CMyBakManagerPage::closeEvent(QCloseEvent* event)
{
    // Only the close box stores the settings; Esc and other ends of the dialog keep them.
    m_pAutoPage->SaveAutoBackupSettings();
    QDialog::closeEvent(event);
}
