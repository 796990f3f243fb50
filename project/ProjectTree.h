// The project pane "项目管理": the open project as one tree. A root; the scripts, libraries,
// layout files, resources and plug-ins of the source folder; below every script and plug-in file
// two groups with the file's global variables and custom functions, each with its line.
//
// Folders are listed in name order (code unit order), so the tree is the same on every machine.
#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

class CViewTree;
class QMenu;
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
        // Replaces a file's entry in the index from the analyser's text for it.
        std::function<void(const QString& path, const QString& symbols)> parseSymbolText;
        // The index's entry of a file.
        std::function<TreeFileSymbols(const QString& path)> fileSymbols;
        // The index holds an entry of the file. The index is emptied when documents close, so an
        // unchanged file without an entry is analysed again.
        std::function<bool(const QString& path)> indexed;

        // What the pane's commands hand on. A command whose hook is empty is shown disabled.
        std::function<void(const QString& path)> openScript;  // opens the script or activates its editor
        std::function<void(const QString& path)> openLayout;  // the same in the layout editor
        // Opens or activates a script and selects the text on the 1-based line.
        std::function<void(const QString& path, int line, const QString& text)> selectInScript;
        std::function<bool(const QUrl& url)> openUrl;          // the desktop's default program
        std::function<void(const QString& path)> closeDocument;
        // A renamed script's editor and breakpoints follow it to its new path.
        std::function<void(const QString& oldPath, const QString& newPath)> renameDocument;
        // A deleted script leaves the object hints, the navigation history and the breakpoint table.
        std::function<void(const QString& path)> forgetFile;
        std::function<void(const QString& fileName, const QString& fullPath)> showFileProperties;
        std::function<void(const QString& projectName, const QString& projectFile)> showProjectProperties;
        std::function<void()> showPropertiesPane;
        // The frame's own commands (build, debug, new and open project) and their enabled states.
        std::function<void(int id)> runFrameCommand;
        std::function<bool(int id)> frameCommandEnabled;
        // The new-file dialog on a folder: the created script's path, empty when cancelled.
        std::function<QString(const QString& folder)> runNewFileDialog;
        // File choosers: the script to import (empty when cancelled), the resources to insert.
        std::function<QString()> chooseImportFile;
        std::function<QStringList()> chooseResources;
    };

    explicit CMyProjectsManagerView(Hooks hooks = {}, QWidget* parent = nullptr);

    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    CViewTree* Tree() const { return tree_; }

    // Rebuilds the whole tree from the current project's source folder.
    void FillProjectTree();
    // Refreshes the symbol groups of one file after a save (a no-op when its content is unchanged).
    void UpdateFileSymbols(const QString& path);
    // The same from a scan of the file made beforehand: `md5` is the digest of its bytes, `symbols`
    // the analyser's text for them.
    void ApplyFileSymbols(const QString& path, const QString& md5, const QString& symbols);

    QString GetItemRelativePath(QTreeWidgetItem* item) const;
    QString GetItemFullPath(QTreeWidgetItem* item) const;
    // The item that shows a file or folder of the source folder; null when none.
    QTreeWidgetItem* FindItemByPath(const QString& path) const;
    // The first item with exactly this text, depth-first from `start` and its following siblings.
    static QTreeWidgetItem* FindItemByText(QTreeWidgetItem* start, const QString& text);

    // The context menu of an item's kind (null for kinds without one); the pane owns it.
    QMenu* CreateContextMenu(QTreeWidgetItem* item);

    // Commands of the context menus; each acts on the target item unless it says otherwise.
    void OnCommand(int id);
    bool IsCommandEnabled(int id) const;
    void OnDoubleClick();                       // on the selected item
    void OnClick(QTreeWidgetItem* item);
    void OnNewScript();
    void OnAddExistingScript();
    void OnInsertResources();
    void OnDeleteScript();
    void OnDeleteResource();
    void BeginLabelEdit(QTreeWidgetItem* item);
    // The end of a label edit with the typed text: the only way a label changes.
    void OnEndLabelEdit(QTreeWidgetItem* item, const QString& typed);
    bool IsEditingLabel() const { return m_bEditingLabel; }

    QTreeWidgetItem* m_hTargetItem = nullptr;
    bool m_bEditingLabel = false;
    bool m_bTargetIsStartFile = false;

protected:
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A new visual style gives every item the new style's picture for its icon index.
    void changeEvent(QEvent* event) override;

private:
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& text, int icon, int kind);
    // The picture of an icon index: drawn from the style when first shown, one for all its items.
    QIcon StripIcon(int index);
    void ScanSourceFolder(const QString& folder, QTreeWidgetItem* root);
    void FillResourceFolder(const QString& folder, QTreeWidgetItem* item);
    void ScanSubFolder(const QString& folder, QTreeWidgetItem* item);
    void BuildFileSymbolNodes(const QString& path, QTreeWidgetItem* item);
    void AddSymbolGroups(const QString& path, QTreeWidgetItem* item);
    // Runs `parse` and records the digest unless the file's digest is recorded and the index holds
    // the file; true when it ran. Without a digest, the file's own is taken and the file analysed.
    bool ParseWhenChanged(const QString& path, const QString& md5, const std::function<void()>& parse);
    bool ParseWhenChanged(const QString& path);
    // Rebuilds the symbol groups of a file's item, keeping which of them are expanded.
    void RefreshSymbolNodes(const QString& path);
    static void SortChildrenByKind(QTreeWidgetItem* item);
    void OnRightClick(const QPoint& at);
    void OpenWithDesktop(const QString& path);
    bool RemoveFileAndItem(QTreeWidgetItem* item, const QString& path);
    void ShowMessage(const QString& text);

    friend class LabelEditDelegate;
    Hooks hooks_;
    CViewTree* tree_;
    QTreeWidgetItem* editItem_ = nullptr; // the item a rename command edits
    QMap<QString, QString> m_mapFileMD5;
    QHash<int, QIcon> stripIcons_; // by QStyle::StandardPixmap; emptied when the style changes
};
