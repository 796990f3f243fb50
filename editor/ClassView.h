// The API library pane "QUV库": the API catalogue as a tree (its libraries, namespaces and
// functions, then fixed reference groups: key codes, data types, escape characters, time format),
// the plug-in catalogue under its own root, and a search over namespaces and functions. Selecting
// a function shows its help in the function-description pane.
#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

class CViewTree;
class QLineEdit;
class QPushButton;
class QTreeWidgetItem;

class CClassView : public QWidget {
    Q_OBJECT
public:
    enum ItemData { kNamespaceItem = 1036, kFunctionItem = 1040 };
    static constexpr int kDataRole = Qt::UserRole;
    static constexpr int kImageRole = Qt::UserRole + 1;

    struct Hooks {
        // The five texts of a selected function (namespace, function, prototype, description, code).
        std::function<void(const QString&, const QString&, const QString&, const QString&, const QString&)> showFunctionHelp;
        // Brings the function-description pane to the front.
        std::function<void()> showDescriptionPane;
    };
    explicit CClassView(Hooks hooks = {}, QWidget* parent = nullptr);

    // Rebuilds the tree from the catalogue; the search starts afresh.
    void FillApiTree();
    // Appends the plug-in library root when the catalogue holds plug-ins.
    void FillPluginTree();
    void OnSearch();

    CViewTree* Tree() const { return tree_; }
    QLineEdit* SearchEdit() const { return edit_; }
    QPushButton* SearchButton() const { return button_; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& text, int image, int data = 0);
    void AddCatalogue(QTreeWidgetItem* parent, bool plugins, QTreeWidgetItem** pluginRoot);
    void SearchTree(QTreeWidgetItem* item, const QString& text);
    void OnTreeSelChanged();
    void MarkItem(QTreeWidgetItem* item);

    Hooks hooks_;
    CViewTree* tree_;
    QLineEdit* edit_;
    QPushButton* button_;
    QString m_strLastSearch;
    QList<QTreeWidgetItem*> m_vecSearchResults;
    int m_nNextResult = 0;
    bool marking_ = false;
    std::array<QIcon, 5> images_; // the pane's pictures, each drawn once and shared by its items
};
