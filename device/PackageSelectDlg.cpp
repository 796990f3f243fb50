#include "device/PackageSelectDlg.h"

#include "core/MessageBox.h"
#include "core/MyProgressDlg.h"
#include "core/SharedString.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceProtocol.h"
#include "platform/Workers.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

namespace {

SharedString g_strAppListCache;

const QString kNameLabel = QStringLiteral("程序名: ");
const QString kPackageLabel = QStringLiteral("包名: ");
const QString kLaunchLabel = QStringLiteral("启动界面: ");

QTreeWidgetItem* NewItem(const QString& text, int kind)
{
    auto* item = new QTreeWidgetItem(QStringList{text});
    item->setData(0, Qt::UserRole, kind);
    return item;
}

int KindOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

// A box's text: the item's text without its label, trimmed.
QString Unlabelled(const QTreeWidgetItem* item)
{
    if (!item)
        return QString();
    QString text = item->text(0);
    for (const QString& label : {kNameLabel, kPackageLabel, kLaunchLabel})
        if (text.startsWith(label.trimmed())) {
            text = text.mid(label.trimmed().size());
            break;
        }
    return text.trimmed();
}

// Calls f(index, field) for each ","-separated field of a record, in order.
template <class F>
void ForEachField(QStringView record, F&& f)
{
    qsizetype from = 0;
    for (qsizetype i = 0;; ++i) {
        const qsizetype comma = record.indexOf(u',', from);
        f(i, record.sliced(from, (comma < 0 ? record.size() : comma) - from));
        if (comma < 0)
            return;
        from = comma + 1;
    }
}

// A field as shown: without any "{", trimmed.
QString Field(QStringView text)
{
    QString field = text.toString();
    field.remove(u'{');
    return field.trimmed();
}

// Whether a field shows as nothing.
bool IsBlankField(QStringView text)
{
    for (const QChar c : text)
        if (c != u'{' && !c.isSpace())
            return false;
    return true;
}

} // namespace

AppList ParseAppList(QStringView answer, AppListLimits limits)
{
    AppList list;
    qsizetype activities = 0;
    qsizetype begin = 0;
    for (qsizetype end = answer.indexOf(u'}'); end >= 0; end = answer.indexOf(u'}', begin)) {
        const QStringView record = answer.sliced(begin, end - begin);
        qsizetype others = 0;
        ForEachField(record, [&others](qsizetype i, QStringView field) {
            if (i >= 3 && !IsBlankField(field))
                ++others;
        });
        if (static_cast<qsizetype>(list.records.size()) >= limits.records || others > limits.activities - activities) {
            list.leftOut = answer.sliced(begin).count(u'}');
            break;
        }
        activities += others;
        AppRecord r;
        ForEachField(record, [&r](qsizetype i, QStringView field) {
            if (i == 0)
                r.name = Field(field);
            else if (i == 1)
                r.package = Field(field);
            else if (i == 2)
                r.launchActivity = Field(field);
            else if (!IsBlankField(field))
                r.otherActivities << Field(field);
        });
        list.records.push_back(std::move(r));
        begin = end + 1;
    }
    return list;
}

bool IsAppListAnswer(const QString& answer)
{
    return !answer.isEmpty() && answer != u"-1";
}

QString GetAppListCache()
{
    return g_strAppListCache.get();
}

void SetAppListCache(const QString& answer)
{
    g_strAppListCache = answer;
}

CPackageSelectDlg::CPackageSelectDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("包名查询"));
    setObjectName(QStringLiteral("dialog_383"));

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("1187"));
    tree_->setHeaderHidden(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    auto box = [this](const char* id) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(id));
        edit->setReadOnly(true);
        return edit;
    };
    name_ = box("1188");
    package_ = box("1189");
    launch_ = box("1190");
    other_ = box("1191");
    refresh_ = new QPushButton(QStringLiteral("刷新"), this);
    refresh_->setObjectName(QStringLiteral("1111"));
    refresh_->setAutoDefault(false);
    byName_ = new QRadioButton(QStringLiteral("程序名"), this);
    byName_->setObjectName(QStringLiteral("1192"));
    byPackage_ = new QRadioButton(QStringLiteral("包名"), this);
    byPackage_->setObjectName(QStringLiteral("1193"));
    byActivity_ = new QRadioButton(QStringLiteral("界面名"), this);
    byActivity_->setObjectName(QStringLiteral("1194"));
    query_ = new QLineEdit(this);
    query_->setObjectName(QStringLiteral("1195"));
    queryButton_ = new QPushButton(QStringLiteral("查询"), this);
    queryButton_->setObjectName(QStringLiteral("1112"));
    queryButton_->setDefault(true);
    resultGroup_ = new QGroupBox(QStringLiteral("查询结果"), this);
    resultGroup_->setObjectName(QStringLiteral("1196"));
    results_ = new QListWidget(resultGroup_);
    results_->setObjectName(QStringLiteral("1086"));
    results_->setSelectionBehavior(QAbstractItemView::SelectRows);

    auto* parts = new QGridLayout;
    const char* const labels[] = {"程序名:", "包名:", "启动界面:", "其他界面:"};
    QLineEdit* const boxes[] = {name_, package_, launch_, other_};
    for (int i = 0; i < 4; ++i) {
        parts->addWidget(new QLabel(QString::fromUtf8(labels[i]), this), i, 0);
        parts->addWidget(boxes[i], i, 1);
    }
    auto* radios = new QHBoxLayout;
    radios->addWidget(byName_);
    radios->addWidget(byPackage_);
    radios->addWidget(byActivity_);
    auto* queryRow = new QHBoxLayout;
    queryRow->addWidget(new QLabel(QStringLiteral("查询内容:"), this));
    queryRow->addWidget(query_);
    queryRow->addWidget(queryButton_);
    auto* resultLayout = new QVBoxLayout(resultGroup_);
    resultLayout->addWidget(results_);
    auto* right = new QVBoxLayout;
    right->addLayout(parts);
    right->addWidget(refresh_);
    right->addLayout(radios);
    right->addLayout(queryRow);
    right->addWidget(resultGroup_);
    auto* h = new QHBoxLayout(this);
    h->addWidget(tree_, 1);
    h->addLayout(right, 1);
    resize(760, 460);

    connect(refresh_, &QPushButton::clicked, this, &CPackageSelectDlg::OnRefresh);
    connect(queryButton_, &QPushButton::clicked, this, &CPackageSelectDlg::OnQuery);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &CPackageSelectDlg::OnTreeSelChanged);
    connect(results_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { OnResultClick(results_->row(item)); });

    const QString cached = GetAppListCache();
    if (!cached.isEmpty())
        FillAppTree(cached);
    byName_->setChecked(true);
}

void CPackageSelectDlg::accept()
{
    OnQuery();
}

void CPackageSelectDlg::FillAppTree(const QString& answer)
{
    // "-1" is a failed read: neither an application list nor something to keep.
    if (!IsAppListAnswer(answer)) {
        QuvMessageBox(QStringLiteral("获取APP信息失败"));
        return;
    }
    SetAppListCache(answer);
    const AppList list = ParseAppList(answer);
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(list.records.size()) + 1);
    for (const AppRecord& record : list.records)
        items << AddAppRecord(record);
    if (list.leftOut > 0) {
        // Says what was not read; it is no application, so neither the query nor a selection takes it.
        auto* note = new QTreeWidgetItem(QStringList{QStringLiteral("(列表过长,其余 %1 个程序未列出)").arg(list.leftOut)});
        note->setFlags(Qt::ItemIsEnabled);
        items << note;
    }
    tree_->addTopLevelItems(items);
}

QTreeWidgetItem* CPackageSelectDlg::AddAppRecord(const AppRecord& record)
{
    QTreeWidgetItem* app = NewItem(kNameLabel + record.name, kName);
    app->addChild(NewItem(kPackageLabel + record.package, kPackage));
    app->addChild(NewItem(kLaunchLabel + record.launchActivity, kLaunch));
    QTreeWidgetItem* others = NewItem(QStringLiteral("其他界面"), kOthers);
    app->addChild(others);
    QList<QTreeWidgetItem*> activities;
    activities.reserve(record.otherActivities.size());
    for (const QString& activity : record.otherActivities)
        activities << NewItem(activity, kActivity);
    others->addChildren(activities);
    return app;
}

void CPackageSelectDlg::ClearResults()
{
    results_->clear();
    resultItems_.clear();
}

void CPackageSelectDlg::OnRefresh()
{
    if (!g_bDeviceAppAlive.load()) {
        QuvMessageBox(QStringLiteral("请先连接手机设备再操作!"));
        return;
    }
    tree_->clear();
    SetAppListCache(QString());
    ClearResults();

    const WorkerDonePtr done = NewWorkerOperation();
    auto answer = std::make_shared<QString>();
    // Left with Esc, the busy bar leaves the worker running; it holds only its own values.
    StartWorker("installed apps", [done, answer](std::stop_token) {
        *answer = GetInstalledApps();
        done->Set();
    });
    CMyProgressDlg busy(done, this);
    busy.SetText(QStringLiteral("正在读取程序信息"));
    busy.exec();
    if (done->IsSet())
        FillAppTree(*answer);
}

void CPackageSelectDlg::OnTreeSelChanged()
{
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    QTreeWidgetItem* item = selected.isEmpty() ? nullptr : selected.first();
    QTreeWidgetItem* app = nullptr;
    QString other;
    switch (KindOf(item)) {
    case kName:
        app = item;
        break;
    case kPackage:
    case kLaunch:
        app = item->parent();
        break;
    case kActivity:
        app = item->parent() ? item->parent()->parent() : nullptr;
        other = item->text(0).trimmed();
        break;
    default:
        return; // "其他界面" itself changes nothing
    }
    if (!app)
        return;
    name_->setText(Unlabelled(app));
    package_->setText(Unlabelled(app->child(0)));
    launch_->setText(Unlabelled(app->child(1)));
    other_->setText(other);
}

void CPackageSelectDlg::OnQuery()
{
    const QString text = query_->text().trimmed();
    ClearResults();
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* app = tree_->topLevelItem(i);
        if (KindOf(app) != kName)
            continue;
        QTreeWidgetItem* candidate = byName_->isChecked() ? app
                                     : byPackage_->isChecked() ? app->child(0)
                                                               : app->child(1);
        if (!candidate || !candidate->text(0).contains(text))
            continue;
        results_->addItem(candidate->text(0));
        resultItems_ << candidate;
    }
    resultGroup_->setTitle(QStringLiteral("查询结果:%1个").arg(results_->count()));
}

void CPackageSelectDlg::OnResultClick(int row)
{
    if (row < 0 || row >= resultItems_.size())
        return;
    tree_->setCurrentItem(resultItems_[row]);
}
