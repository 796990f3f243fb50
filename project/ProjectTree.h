// The project pane "项目管理": the open project as one tree. A root; the scripts, libraries,
// layout files, resources and plug-ins of the source folder; below every script and plug-in file
// two groups with the file's global variables and custom functions, each with its line.
//
// Folders are listed in name order (code unit order), so the tree is the same on every machine.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QWidget>
#include <functional>

class CViewTree;
class QTreeWidgetItem;

enum ProjectTreeItemKind {
    kTreeSymbol = 0, // a global variable or custom function (its line is in kTreeLineRole)
    kTreeRoot = 1024,
    kTreeFolder = 1026,
    kTreeLibraryGroup = 1027,
    kTreeLayoutGroup = 1029,
    kTreeResourceFile = 1030,
    kTreeReserved = 1031,
    kTreeScriptFile = 1032,
    kTreePlugin = 1033,
    kTreeLayoutFile = 1034,
    kTreeLibraryFile = 1035,
    kTreeGlobalGroup = 1041,
    kTreeFunctionGroup = 1042,
};

// Item roles: the kind, the 1-based line of a symbol item, the icon's index in the icon strip.
constexpr int kTreeKindRole = Qt::UserRole;
constexpr int kTreeLineRole = Qt::UserRole + 1;
constexpr int kTreeIconRole = Qt::UserRole + 2;

// One file's symbols as the symbol index holds them: (name or signature, line).
struct TreeFileSymbols {
    QList<QPair<QString, int>> globals;
    QList<QPair<QString, int>> functions;
};

class CMyProjectsManagerView : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Analyses a file and replaces its entry in the project symbol index.
        std::function<void(const QString& path)> parseSymbols;
        // The index's entry of a file.
        std::function<TreeFileSymbols(const QString& path)> fileSymbols;
        // The index holds an entry of the file. The index is emptied when documents close, so an
        // unchanged file without an entry is analysed again.
        std::function<bool(const QString& path)> indexed;
    };

    explicit CMyProjectsManagerView(Hooks hooks = {}, QWidget* parent = nullptr);

    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    CViewTree* Tree() const { return tree_; }

    // Rebuilds the whole tree from the current project's source folder.
    void FillProjectTree();
    // Refreshes the symbol groups of one file after a save (a no-op when its content is unchanged).
    void UpdateFileSymbols(const QString& path);

    QString GetItemRelativePath(QTreeWidgetItem* item) const;
    QString GetItemFullPath(QTreeWidgetItem* item) const;
    // The item that shows a file or folder of the source folder; null when none.
    QTreeWidgetItem* FindItemByPath(const QString& path) const;
    // The first item with exactly this text, depth-first from `start` and its following siblings.
    static QTreeWidgetItem* FindItemByText(QTreeWidgetItem* start, const QString& text);

    QTreeWidgetItem* m_hTargetItem = nullptr;

protected:
    void focusInEvent(QFocusEvent* event) override;
    // A new visual style gives every item the new style's picture for its icon index.
    void changeEvent(QEvent* event) override;

private:
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& text, int icon, int kind);
    void ScanSourceFolder(const QString& folder, QTreeWidgetItem* root);
    void FillResourceFolder(const QString& folder, QTreeWidgetItem* item);
    void ScanSubFolder(const QString& folder, QTreeWidgetItem* item);
    void BuildFileSymbolNodes(const QString& path, QTreeWidgetItem* item);
    void AddSymbolGroups(const QString& path, QTreeWidgetItem* item);
    bool ParseWhenChanged(const QString& path);
    static void SortChildrenByKind(QTreeWidgetItem* item);

    Hooks hooks_;
    CViewTree* tree_;
    QMap<QString, QString> m_mapFileMD5;
};
