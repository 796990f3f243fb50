// "插件选择": the plug-in library and the project's plug-ins side by side. A double-click on a
// library plug-in adds it to the project's list, one on a used plug-in takes it off; OK saves the
// choice. "检查更新" asks the server for the plug-in package and, when it is newer, downloads,
// checks and installs it (see PluginManager.h); the version installed is [plugin] verNo.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QListWidget;
class QPushButton;
struct VerInfo;

class CDlg_Plugin : public QDialog {
    Q_OBJECT
public:
    // libraryDir: <program folder>/plugin; projectDir: <source folder>/plugin.
    CDlg_Plugin(const QString& appDir, const QString& projectDir, QWidget* parent = nullptr);

    // One row of the output pane (mark: link colour); set by the owner.
    std::function<void(const QString& text, bool mark)> addOutput;
    // Loads the catalogues again after the library changed; set by the owner.
    std::function<void()> reloadCatalogues;

    void FillLists();

    QListWidget* LibraryList() const { return library_; }
    QListWidget* UsedList() const { return used_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* UpdateButton() const { return update_; }

    void accept() override; // saves the choice first

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnDblclkLibrary();
    void OnDblclkUsed();
    void SaveUsedPlugins();
    void OnBnClickedCheckUpdate();
    // The steps of 检查更新. Each shows what stopped it; false (or no return) then.
    bool AskServer(VerInfo* info);
    bool OfferUpdate(const VerInfo& info);
    bool DownloadPackage(const VerInfo& info, const QString& package);
    void InstallPackage(const QString& package, const QString& version);
    void InstallStaged(const QString& staged, const QString& version);
    std::optional<QString> StagePackage(const QString& package);
    void Line(const QString& text, bool mark = false) const;

    QString appDir_;
    QString libraryDir_;
    QString projectDir_;
    QStringList shown_; // the project's plug-ins at the last refresh
    QListWidget* library_;
    QListWidget* used_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QPushButton* update_;
    QPushButton* import_;
};
