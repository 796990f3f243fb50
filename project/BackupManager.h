// The backup manager "QUV项目备份管理": a modal window with the tabs 手动备份管理 (manual backups with
// their remarks) and 自动备份管理 (automatic backups and the automatic backup's two settings). Each
// tab lists its backups (序号, 项目名称, 备份时间, 平台类型 and, for manual ones, 备注); the context menu
// restores (还原) or deletes (删除) the selected backup, a column header click sorts by that column
// as text, a double-click edits a manual backup's remark, and the remark shows as a rich tooltip.
// Closing the window with its close box stores the automatic backup settings; Esc stores nothing.
#pragma once

#include "core/BackupStore.h"
#include "tooltip/XSuperTooltip.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLineEdit;
class QMenu;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

// What a restore asks of the rest of the program (entries may be empty): whether a compile, build,
// install or debug run is under way (the restore is then refused with the busy message before
// anything is asked: the run reads and writes the project folder that a restore puts aside and back);
// before a backup's files go over a folder, whether to go on (false skips this restore); after they
// went over it, to take them in (the open editors of those files, the open project).
struct RestoreHooks {
    std::function<bool()> busy;
    std::function<bool(const QString& backupFolder, const QString& destination)> beforeRestore;
    std::function<void(const QString& backupFolder, const QString& destination)> afterRestore;
};

// One list page; the manual and automatic pages differ only in their kind and what follows from it.
class CBackupPage : public QWidget {
    Q_OBJECT
public:
    // Asks for the folder a backup is restored into; empty: cancelled.
    using FolderChooser = std::function<QString(QWidget* parent)>;

    CBackupPage(BackupKind kind, FolderChooser chooseFolder, QWidget* parent = nullptr);
    void SetRestoreHooks(RestoreHooks hooks) { restoreHooks_ = std::move(hooks); }

    BackupKind Kind() const { return kind_; }
    QTreeWidget* List() const { return m_listBackups; }
    QMenu* ContextMenu() const { return menu_; }
    // Empties the list and fills it from the page's roots.
    void RefreshBackupList();
    void OnSortColumn(int column);
    void CollectSelection();
    void OnRestoreBackup();
    void OnDeleteBackup();
    // The remark the tooltip shows now; empty when it shows none.
    QString RemarkTipText() const { return tipText_; }

    QTreeWidget* m_listBackups;
    CXSuperTooltip m_tipRemark;
    QString m_strSelectedKey;
    QStringList m_selectedKeys;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void ShowRemarkTip(const QString& text);

private:
    void ShowContextMenu(const QPoint& pos);
    bool RestoreBackup(const QString& key, const QString& target);
    void DeleteBackup(const QString& key);

    BackupKind kind_;
    FolderChooser chooseFolder_;
    RestoreHooks restoreHooks_;
    QMenu* menu_;
    QString tipText_;
};

class CQDBakManager : public CBackupPage {
    Q_OBJECT
public:
    explicit CQDBakManager(FolderChooser chooseFolder, QWidget* parent = nullptr);
    void OnEditRemark();
};

class CQDAutoBakManager : public CBackupPage {
    Q_OBJECT
public:
    explicit CQDAutoBakManager(FolderChooser chooseFolder, QWidget* parent = nullptr);
    // Stores the check box and the minutes in g_bAutoBackupRun / g_nAutoBackupMinutes and in the
    // settings file; minutes that are empty, 0 or less become 1 with a message.
    void SaveAutoBackupSettings();

    QCheckBox* RunBox() const { return run_; }
    QLineEdit* MinutesEdit() const { return minutes_; }

private:
    QCheckBox* run_;
    QLineEdit* minutes_;
};

class CMyBakManagerPage : public QDialog {
    Q_OBJECT
public:
    explicit CMyBakManagerPage(QWidget* parent = nullptr, CBackupPage::FolderChooser chooseFolder = {},
                               const RestoreHooks& restoreHooks = {});

    // The folder picker "请选择文件夹" of a restore.
    static QString ChooseRestoreFolder(QWidget* parent);

    QTabWidget* m_tabBackups;
    CQDBakManager* m_pManualPage;
    CQDAutoBakManager* m_pAutoPage;

protected:
    void closeEvent(QCloseEvent* event) override;
};
