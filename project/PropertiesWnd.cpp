#include "project/PropertiesWnd.h"

#include "core/CommandIds.h"
#include "core/MessageBox.h"
#include "core/ProjectFile.h"
#include "core/StyleIcon.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kRowRole = Qt::UserRole; // index of the row in rows_, -1 for a group

// Only the value column of an editable row opens an editor.
class ValueDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.column() != 1)
            return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
};

QString LanguageText(int language)
{
    return language == 0 ? QStringLiteral("中文") : language == 1 ? QStringLiteral("英文") : QString();
}

} // namespace

CPropertiesWnd::CPropertiesWnd(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("propertiesPane"));
    combo_ = new QComboBox(this);
    combo_->setObjectName(QStringLiteral("propertiesCombo"));
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("propertiesToolBar"));
    toolBar_->setIconSize(QSize(16, 16));
    const struct {
        int id;
        const char* tip;
        QStyle::StandardPixmap icon;
    } tools[] = {
        {ID_EXPAND_ALL, "展开所有", QStyle::SP_ToolBarVerticalExtensionButton},
        {ID_SORTPROPERTIES, "按字母顺序排序", QStyle::SP_FileDialogListView},
        {ID_PROPERTIES1, "属性", QStyle::SP_FileDialogInfoView},
        {ID_PROPERTIES2, "属性", QStyle::SP_FileDialogDetailedView},
    };
    for (const auto& t : tools) {
        QAction* action = toolBar_->addAction(DeferredStyleIcon(t.icon), QString::fromUtf8(t.tip));
        action->setData(t.id);
    }
    ToolAction(ID_SORTPROPERTIES)->setCheckable(true);
    connect(ToolAction(ID_EXPAND_ALL), &QAction::triggered, this, &CPropertiesWnd::ExpandAll);
    connect(ToolAction(ID_SORTPROPERTIES), &QAction::toggled, this, &CPropertiesWnd::SetAlphabetical);
    // The last two buttons have no function.
    ToolAction(ID_PROPERTIES1)->setEnabled(false);
    ToolAction(ID_PROPERTIES2)->setEnabled(false);

    grid_ = new QTreeWidget(this);
    grid_->setObjectName(QStringLiteral("propertyGrid"));
    grid_->setColumnCount(2);
    grid_->setHeaderHidden(true);
    grid_->setRootIsDecorated(true);
    grid_->setItemDelegate(new ValueDelegate(grid_));
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                           | QAbstractItemView::EditKeyPressed);
    grid_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    connect(grid_, &QTreeWidget::itemChanged, this, &CPropertiesWnd::OnItemChanged);
    connect(grid_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { OnCurrentItemChanged(item); });

    description_ = new QLabel(this);
    description_->setObjectName(QStringLiteral("propertyDescription"));
    description_->setWordWrap(true);
    description_->setMinimumHeight(48);
    description_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    description_->setFrameShape(QFrame::StyledPanel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(combo_);
    layout->addWidget(toolBar_);
    layout->addWidget(grid_, 1);
    layout->addWidget(description_);
    setFocusProxy(grid_);
}

QAction* CPropertiesWnd::ToolAction(int id) const
{
    for (QAction* a : toolBar_->actions())
        if (a->data().toInt() == id)
            return a;
    return nullptr;
}

void CPropertiesWnd::ShowFileProperties(const QString& fileName, const QString& fullPath)
{
    const RowMode nameMode = fileName == g_strStartFileName.get() ? RowMode::Greyed : RowMode::Editable;
    rows_ = {
        {QStringLiteral("基本"), QStringLiteral("文件名"), fileName, QStringLiteral("当前源文件的名称"), nameMode},
        {QStringLiteral("基本"), QStringLiteral("完整路径"), fullPath, QStringLiteral("文件的完整路径"), RowMode::Greyed},
    };
    Build();
}

void CPropertiesWnd::ShowProjectProperties(const QString& projectName, const QString& projectFile)
{
    if (g_strApkAppName.get().isEmpty()) {
        const QString name = g_strProjectName.get();
        UpdateCurrentProject([&name](ProjectSnapshot& p) { p.apkAppName = name; });
    }
    const std::shared_ptr<const ProjectSnapshot> p = CurrentProject();
    const QString basic = QStringLiteral("基本");
    const QString project = QStringLiteral("项目");
    rows_ = {
        {basic, QStringLiteral("文件名"), projectName, QStringLiteral("当前工程的名称"), RowMode::Greyed},
        {basic, QStringLiteral("完整路径"), projectFile, QStringLiteral("文件的完整路径"), RowMode::Greyed},
        {project, QStringLiteral("启动文件"), p->startFileName, QStringLiteral("项目的启动文件")},
        {project, QStringLiteral("项目名称"), p->projectName, QStringLiteral("当前项目的名称")},
        {project, QStringLiteral("项目类型"), QStringLiteral("Android"), QStringLiteral("当前项目的类型")},
        {project, QStringLiteral("项目语言"), LanguageText(p->language), QStringLiteral("当前项目的语言类型")},
        {project, QStringLiteral("版本号"), p->apkVersion, QStringLiteral("当前项目版本号"), RowMode::Editable},
        {project, QStringLiteral("APK应用名称"), p->apkAppName, QStringLiteral("安装在安卓系统显示的名字"), RowMode::Editable},
    };
    if (p->platform == 1) {
        rows_.push_back({QStringLiteral("项目配置"), QStringLiteral("项目包名"), p->packageName,
                         QStringLiteral("当前项目的包名，包名全部为小写字母组成"), RowMode::Editable});
    } else {
        const QString info = QStringLiteral("项目信息");
        const struct {
            const char* name;
            const char* value;
            const char* description;
        } exe[] = {
            {"产品名称", "QUV", "当前项目生成项目的产品名称"},
            {"文件描述", "QUV", "当前项目生成文件的文件描述"},
            {"文件版本", "1.0.0.0", "当前项目生成文件的文件版本信息"},
            {"产品版本", "1.0.0.0", "当前项目的生成文件的产品版本信息"},
            {"内部名称", "QUV", "当前项目生成文件的内部名称"},
            {"公司名称", "Vantor", "当前项目生成文件的公司名称"},
            {"版权信息", "Copyright (C) Vantor", "当前项目生成文件的文件的版权信息"},
        };
        for (const auto& e : exe)
            rows_.push_back({info, QString::fromUtf8(e.name), QString::fromUtf8(e.value), QString::fromUtf8(e.description),
                             RowMode::Editable});
        const QString other = QStringLiteral("其他");
        rows_.push_back({other, QStringLiteral("独立Cookie"), QStringLiteral("False"),
                         QStringLiteral("本进程中的浏览器控件独立使用一个Cookie,不兼容IE10系统"), RowMode::Editable, true});
        rows_.push_back({other, QStringLiteral("使用本地IE"), QStringLiteral("False"),
                         QStringLiteral("本进程中的浏览器控件是否使用本地IE版本"), RowMode::Editable, true});
    }
    Build();
}

void CPropertiesWnd::Clear()
{
    rows_.clear();
    Build();
}

QTreeWidgetItem* CPropertiesWnd::AddRow(QTreeWidgetItem* parent, int index)
{
    Row& row = rows_[static_cast<size_t>(index)];
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(grid_);
    item->setText(0, row.name);
    item->setData(0, kRowRole, index);
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (row.mode == RowMode::Greyed)
        flags &= ~Qt::ItemIsEnabled;
    if (row.mode == RowMode::Editable && !row.boolean)
        flags |= Qt::ItemIsEditable;
    if (row.mode == RowMode::Editable && row.boolean)
        flags |= Qt::ItemIsUserCheckable;
    item->setFlags(flags);
    const QString shown = row.shown.isEmpty() ? row.value : row.shown;
    if (row.boolean)
        item->setCheckState(1, shown == QStringLiteral("True") ? Qt::Checked : Qt::Unchecked);
    else
        item->setText(1, shown);
    // A value changed from the one the view was built with is shown in bold.
    QFont font = item->font(1);
    font.setBold(!row.shown.isEmpty() && row.shown != row.value);
    item->setFont(1, font);
    return item;
}

void CPropertiesWnd::Build()
{
    building_ = true;
    grid_->clear();
    description_->clear();
    if (alphabetical_) {
        std::vector<int> order(rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i)
            order[i] = static_cast<int>(i);
        std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
            return rows_[static_cast<size_t>(a)].name < rows_[static_cast<size_t>(b)].name;
        });
        for (int i : order)
            AddRow(nullptr, i);
    } else {
        QTreeWidgetItem* group = nullptr;
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (!group || group->text(0) != rows_[i].group) {
                group = new QTreeWidgetItem(grid_);
                group->setText(0, rows_[i].group);
                group->setData(0, kRowRole, -1);
                group->setFirstColumnSpanned(true);
                QFont bold = group->font(0);
                bold.setBold(true);
                group->setFont(0, bold);
                group->setFlags(Qt::ItemIsEnabled);
            }
            AddRow(group, static_cast<int>(i));
        }
        grid_->expandAll();
    }
    building_ = false;
}

void CPropertiesWnd::ExpandAll()
{
    grid_->expandAll();
}

void CPropertiesWnd::SetAlphabetical(bool alphabetical)
{
    alphabetical_ = alphabetical;
    if (QAction* sort = ToolAction(ID_SORTPROPERTIES); sort && sort->isChecked() != alphabetical)
        sort->setChecked(alphabetical);
    Build();
}

void CPropertiesWnd::OnCurrentItemChanged(QTreeWidgetItem* item)
{
    const int index = item ? item->data(0, kRowRole).toInt() : -1;
    if (index < 0 || static_cast<size_t>(index) >= rows_.size()) {
        description_->clear();
        return;
    }
    const Row& row = rows_[static_cast<size_t>(index)];
    description_->setText(QStringLiteral("<b>%1</b><br/>%2").arg(row.name.toHtmlEscaped(), row.description.toHtmlEscaped()));
}

void CPropertiesWnd::OnItemChanged(QTreeWidgetItem* item, int column)
{
    if (building_ || column != 1)
        return;
    const int index = item->data(0, kRowRole).toInt();
    if (index < 0 || static_cast<size_t>(index) >= rows_.size())
        return;
    Row& row = rows_[static_cast<size_t>(index)];
    const QString value = row.boolean ? (item->checkState(1) == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False"))
                                      : item->text(1);
    const QString before = row.shown.isEmpty() ? row.value : row.shown;
    if (value == before)
        return;
    building_ = true;
    if (OnPropertyChanged(row, value)) {
        row.shown = value;
    } else if (row.name != QStringLiteral("项目包名")) {
        // The old value stays where the file kept it.
        item->setText(1, before);
    } else {
        // A refused package name stays shown until the view is rebuilt.
        row.shown = value;
    }
    QFont font = item->font(1);
    font.setBold(row.shown.isEmpty() ? false : row.shown != row.value);
    item->setFont(1, font);
    building_ = false;
}

bool CPropertiesWnd::OnPropertyChanged(const Row& row, const QString& value)
{
    QString key;
    QString ProjectSnapshot::*field = nullptr;
    if (row.name == QStringLiteral("版本号")) {
        key = QStringLiteral("Version");
        field = &ProjectSnapshot::apkVersion;
    } else if (row.name == QStringLiteral("项目包名")) {
        if (!CheckPackageName(value))
            return false;
        key = QStringLiteral("PackageName");
        field = &ProjectSnapshot::packageName;
    } else if (row.name == QStringLiteral("APK应用名称")) {
        key = QStringLiteral("AppName");
        field = &ProjectSnapshot::apkAppName;
    } else {
        return true; // shown, not stored
    }
    bool written = true;
    QString why;
    SetProjectValue(QStringLiteral("ProjInfo"), key, value, &written, &why);
    if (!written) {
        QuvMessageBox(why.isEmpty() ? QStringLiteral("保存失败,请重试!") : QStringLiteral("保存失败,请重试!\n%1").arg(why));
        return false;
    }
    UpdateCurrentProject([&](ProjectSnapshot& p) { p.*field = value; });
    return true;
}
