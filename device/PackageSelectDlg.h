// "包名查询": the applications installed on the device (asked of the device runtime with
// "getallapkinfo"), shown as a tree of name, package, launch activity and other activities, the
// selected application's parts in four boxes to copy from, and a search by name, package or launch
// activity. The last list read stays for the program's run, so reopening shows it at once.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

// One application of the device's answer "{name,package,launch,activity,...}{...}".
struct AppRecord {
    QString name;
    QString package;
    QString launchActivity;
    QStringList otherActivities;
};
// The most applications read from one answer, and the most other activities over all of them: far
// above what any phone holds, so that no answer fills the tree without end.
constexpr qsizetype kMostAppRecords = 10000;
constexpr qsizetype kMostAppActivities = 100000;

struct AppList {
    std::vector<AppRecord> records;
    qsizetype leftOut = 0; // records of the answer past the limits, not read
};
// The most one reading takes: records, and other activities over all of them.
struct AppListLimits {
    qsizetype records = kMostAppRecords;
    qsizetype activities = kMostAppActivities;
};
// The records of an answer, in order: each ends at a "}", its "{" dropped, its fields separated by
// "," and trimmed; empty activities are skipped. The record that would pass a limit and every record
// after it are left out. Time grows with the answer's length.
AppList ParseAppList(QStringView answer, AppListLimits limits = {});
// An answer worth showing and keeping: neither empty nor the failure answer "-1".
bool IsAppListAnswer(const QString& answer);

// The last answer that listed applications (any thread).
QString GetAppListCache();
void SetAppListCache(const QString& answer);

class CPackageSelectDlg : public QDialog {
    Q_OBJECT
public:
    // Kinds of the tree items, kept as their data (the last row that says how many applications
    // were left out has none).
    enum ItemKind { kName = 1, kPackage = 2, kLaunch = 3, kOthers = 4, kActivity = 5 };

    explicit CPackageSelectDlg(QWidget* parent = nullptr);

    // Shows an answer: a message when it is empty or failed, else the applications (and keeps it).
    void FillAppTree(const QString& answer);

    QTreeWidget* Tree() const { return tree_; }
    QLineEdit* NameBox() const { return name_; }
    QLineEdit* PackageBox() const { return package_; }
    QLineEdit* LaunchBox() const { return launch_; }
    QLineEdit* OtherBox() const { return other_; }
    QLineEdit* QueryBox() const { return query_; }
    QRadioButton* ByName() const { return byName_; }
    QRadioButton* ByPackage() const { return byPackage_; }
    QRadioButton* ByActivity() const { return byActivity_; }
    QPushButton* RefreshButton() const { return refresh_; }
    QPushButton* QueryButton() const { return queryButton_; }
    QListWidget* Results() const { return results_; }
    QGroupBox* ResultGroup() const { return resultGroup_; }

    // Enter runs the query instead of closing the dialog.
    void accept() override;

private:
    // One application's item with its children, for the tree.
    static QTreeWidgetItem* AddAppRecord(const AppRecord& record);
    void OnRefresh();
    void OnQuery();
    void OnTreeSelChanged();
    void OnResultClick(int row);
    void ClearResults();

    QTreeWidget* tree_;
    QLineEdit* name_;
    QLineEdit* package_;
    QLineEdit* launch_;
    QLineEdit* other_;
    QPushButton* refresh_;
    QRadioButton* byName_;
    QRadioButton* byPackage_;
    QRadioButton* byActivity_;
    QLineEdit* query_;
    QPushButton* queryButton_;
    QGroupBox* resultGroup_;
    QListWidget* results_;
    QList<QTreeWidgetItem*> resultItems_;
};
