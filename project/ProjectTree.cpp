#include "project/ProjectTree.h"

#include "core/FolderEntries.h"
#include "core/Md5Checksum.h"
#include "core/ProjectFile.h"
#include "core/StringConv.h"
#include "core/StyleIcon.h"
#include "core/ViewTree.h"
#include "project/ProjectPaneCommands.h"

#include <QDir>
#include <QFileInfo>
#include <QStyle>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>
#include <QEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The icon strip's pictures by index: 0 open folder, 1 script, 2 page, 3 layout, 4 project,
// 5 picture, 6 other resource, 7 custom function, 8 global variable, 9 windows, 10 library.
QStyle::StandardPixmap StripPixmap(int index)
{
    switch (index) {
    case 0: return QStyle::SP_DirOpenIcon;
    case 1: return QStyle::SP_FileIcon;
    case 3: return QStyle::SP_FileDialogDetailedView;
    case 4: return QStyle::SP_DesktopIcon;
    case 5: return QStyle::SP_FileDialogContentsView;
    case 6: return QStyle::SP_FileIcon;
    case 7: return QStyle::SP_CommandLink;
    case 8: return QStyle::SP_DialogApplyButton;
    case 10: return QStyle::SP_DriveHDIcon;
    default: return QStyle::SP_FileIcon;
    }
}

// The entries of a folder of the project in name order; empty when it cannot be listed.
QFileInfoList Listing(const QString& folder)
{
    std::error_code error;
    QFileInfoList entries = ProjectFolderListing(folder, error);
    return error ? QFileInfoList() : entries;
}

// True when a folder entry is `folder` itself or a folder above it (a link back up the tree).
bool IsFolderOnTheWay(const QFileInfo& entry, const QString& folder)
{
    if (!entry.isSymLink())
        return false;
    const QString target = entry.canonicalFilePath();
    const QString here = QFileInfo(folder).canonicalFilePath();
    return target.isEmpty() || here == target
        || here.startsWith(target.endsWith(QLatin1Char('/')) ? target : target + QLatin1Char('/'));
}

int Kind(const QTreeWidgetItem* item) { return item->data(0, kTreeKindRole).toInt(); }

QTreeWidgetItem* ChildOfKind(QTreeWidgetItem* parent, int kind, const QString& text)
{
    for (int i = 0; i < parent->childCount(); ++i)
        if (Kind(parent->child(i)) == kind && parent->child(i)->text(0) == text)
            return parent->child(i);
    return nullptr;
}

QTreeWidgetItem* FindInSubtree(QTreeWidgetItem* item, const QString& text)
{
    if (item->text(0) == text)
        return item;
    for (int i = 0; i < item->childCount(); ++i)
        if (QTreeWidgetItem* found = FindInSubtree(item->child(i), text))
            return found;
    return nullptr;
}

} // namespace

CMyProjectsManagerView::CMyProjectsManagerView(Hooks hooks, QWidget* parent) : QWidget(parent), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("projectPane"));
    tree_ = new CViewTree(this);
    tree_->setObjectName(QStringLiteral("projectTree"));
    tree_->setRootIsDecorated(true);
    // A label edit starts from the rename commands or a slow second click; its end goes through
    // the pane's rename steps, never straight into the item.
    tree_->setEditTriggers(QAbstractItemView::SelectedClicked);
    tree_->setItemDelegate(new LabelEditDelegate(this));
    tree_->viewport()->installEventFilter(this);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { OnDoubleClick(); });
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { OnClick(item); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree_);
    setFocusProxy(tree_);
    QTreeWidgetItem* root = AddItem(nullptr, QStringLiteral("未加载任何项目"), 4, kTreeRoot);
    QFont bold = root->font(0);
    bold.setBold(true);
    root->setFont(0, bold);
}

void CMyProjectsManagerView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    tree_->setFocus();
}

void CMyProjectsManagerView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::StyleChange)
        return;
    stripIcons_.clear();
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        (*it)->setIcon(0, StripIcon((*it)->data(0, kTreeIconRole).toInt()));
}

QIcon CMyProjectsManagerView::StripIcon(int index)
{
    const QStyle::StandardPixmap which = StripPixmap(index);
    auto it = stripIcons_.find(which);
    if (it == stripIcons_.end())
        it = stripIcons_.insert(which, DeferredStyleIcon(which));
    return *it;
}

QTreeWidgetItem* CMyProjectsManagerView::AddItem(QTreeWidgetItem* parent, const QString& text, int icon, int kind)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, text);
    item->setIcon(0, StripIcon(icon));
    item->setData(0, kTreeIconRole, icon);
    item->setData(0, kTreeKindRole, kind);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

void CMyProjectsManagerView::SortChildrenByKind(QTreeWidgetItem* item)
{
    QList<QTreeWidgetItem*> children = item->takeChildren();
    std::stable_sort(children.begin(), children.end(),
                     [](QTreeWidgetItem* a, QTreeWidgetItem* b) { return Kind(a) > Kind(b); });
    item->addChildren(children);
}

void CMyProjectsManagerView::FillProjectTree()
{
    tree_->clear();
    m_hTargetItem = nullptr;
    const std::shared_ptr<const ProjectSnapshot> project = CurrentProject();
    if (project->projectFolder.isEmpty()) {
        AddItem(nullptr, QStringLiteral("未加载任何项目"), 4, kTreeRoot);
        return;
    }
    QTreeWidgetItem* root = AddItem(nullptr, QStringLiteral("项目管理-%1").arg(project->projectName), 4, kTreeRoot);
    ScanSourceFolder(project->projectDir + QLatin1Char('/'), root);
    root->setExpanded(true);
    SortChildrenByKind(root);
}

void CMyProjectsManagerView::ScanSourceFolder(const QString& folder, QTreeWidgetItem* root)
{
    for (const QFileInfo& e : Listing(folder)) {
        const QString name = e.fileName();
        if (e.isDir()) {
            if (name.startsWith(QLatin1Char('.')))
                continue;
            if (IsSamePath(name, QStringLiteral("资源"))) {
                QTreeWidgetItem* item = AddItem(root, name, 0, kTreeFolder);
                FillResourceFolder(e.filePath() + QLatin1Char('/'), item);
                item->setExpanded(true);
                SortChildrenByKind(item);
            } else if (IsSamePath(name, QStringLiteral("plugin"))) {
                QTreeWidgetItem* plugins = nullptr;
                for (const QFileInfo& p : Listing(e.filePath())) {
                    if (!p.fileName().trimmed().endsWith(QStringLiteral(".lua")))
                        continue;
                    if (!plugins)
                        plugins = AddItem(root, name, 0, kTreePlugin);
                    QTreeWidgetItem* file = AddItem(plugins, p.fileName(), 1, kTreePlugin);
                    BuildFileSymbolNodes(p.filePath(), file);
                }
            } else {
                QTreeWidgetItem* item = AddItem(root, name, 0, kTreeFolder);
                if (!IsFolderOnTheWay(e, folder))
                    ScanSubFolder(e.filePath() + QLatin1Char('/'), item);
                SortChildrenByKind(item);
            }
            continue;
        }
        const QString trimmed = name.trimmed();
        if (trimmed.endsWith(QStringLiteral(".t"))) {
            QTreeWidgetItem* item = AddItem(root, name, 1, kTreeScriptFile);
            BuildFileSymbolNodes(e.filePath(), item);
        } else if (trimmed.endsWith(QStringLiteral(".tll"))) {
            QTreeWidgetItem* group = ChildOfKind(root, kTreeLibraryGroup, QStringLiteral("TLL"));
            if (group) {
                group->setExpanded(true);
                AddItem(group, name, 10, kTreeLibraryFile);
                tree_->SortChildrenByText(group);
            } else {
                group = AddItem(root, QStringLiteral("TLL"), 0, kTreeLibraryGroup);
                AddItem(group, name, 10, kTreeLibraryFile);
            }
        } else if (trimmed.endsWith(QStringLiteral(".twin")) && g_nPlatform.load() == 1) {
            QTreeWidgetItem* group = ChildOfKind(root, kTreeLayoutGroup, QStringLiteral("界面"));
            if (!group)
                group = AddItem(root, QStringLiteral("界面"), 0, kTreeLayoutGroup);
            AddItem(group, name, 3, kTreeLayoutFile);
            tree_->SortChildrenByText(group);
            group->setExpanded(true);
        }
    }
    tree_->SortChildrenByText(root);
}

void CMyProjectsManagerView::FillResourceFolder(const QString& folder, QTreeWidgetItem* item)
{
    for (const QFileInfo& e : Listing(folder)) {
        if (e.isDir())
            continue;
        const QString lower = e.fileName().trimmed().toLower();
        const bool picture = lower.endsWith(QStringLiteral(".jpg")) || lower.endsWith(QStringLiteral(".bmp"))
            || lower.endsWith(QStringLiteral(".png")) || lower.endsWith(QStringLiteral(".ico"));
        AddItem(item, e.fileName(), picture ? 5 : 6, kTreeResourceFile);
    }
}

void CMyProjectsManagerView::ScanSubFolder(const QString& folder, QTreeWidgetItem* item)
{
    for (const QFileInfo& e : Listing(folder)) {
        const QString name = e.fileName();
        if (e.isDir()) {
            if (name.startsWith(QLatin1Char('.')))
                continue;
            QTreeWidgetItem* sub = AddItem(item, name, 0, kTreeFolder);
            // A link to a folder on the way down is listed, not followed round the loop.
            if (!IsFolderOnTheWay(e, folder))
                ScanSubFolder(e.filePath() + QLatin1Char('/'), sub);
            SortChildrenByKind(sub);
            continue;
        }
        const QString lower = name.trimmed().toLower();
        if (lower.endsWith(QStringLiteral(".t")) || lower.endsWith(QStringLiteral(".lua"))) {
            AddItem(item, name, 1, kTreeScriptFile);
        } else if (lower.endsWith(QStringLiteral(".tll"))) {
            QTreeWidgetItem* group = AddItem(item, QStringLiteral("TLL"), 0, kTreeLibraryGroup);
            AddItem(group, name, 10, kTreeLibraryFile);
        }
    }
}

bool CMyProjectsManagerView::ParseWhenChanged(const QString& path, const QString& md5, const std::function<void()>& parse)
{
    if (m_mapFileMD5.value(path) == md5 && m_mapFileMD5.contains(path) && (!hooks_.indexed || hooks_.indexed(path)))
        return false;
    m_mapFileMD5.insert(path, md5);
    if (parse)
        parse();
    return true;
}

bool CMyProjectsManagerView::ParseWhenChanged(const QString& path)
{
    return ParseWhenChanged(path, GetFileMD5(path), [this, &path] {
        if (hooks_.parseSymbols)
            hooks_.parseSymbols(path);
    });
}

void CMyProjectsManagerView::AddSymbolGroups(const QString& path, QTreeWidgetItem* item)
{
    const TreeFileSymbols symbols = hooks_.fileSymbols ? hooks_.fileSymbols(path) : TreeFileSymbols{};
    // Plug-in files list their qualified names only.
    const bool plugin = path.endsWith(QStringLiteral(".lua"));
    const auto fill = [&](const QString& title, int kind, int icon, const QList<QPair<QString, int>>& entries) {
        QTreeWidgetItem* group = AddItem(item, title, 0, kind);
        for (const auto& [text, line] : entries) {
            if (plugin && !text.contains(QLatin1Char('.')))
                continue;
            QTreeWidgetItem* symbol = AddItem(group, text, icon, kTreeSymbol);
            symbol->setData(0, kTreeLineRole, line);
        }
        return group;
    };
    fill(QStringLiteral("全局变量"), kTreeGlobalGroup, 8, symbols.globals);
    fill(QStringLiteral("自定义功能"), kTreeFunctionGroup, 7, symbols.functions);
}

void CMyProjectsManagerView::BuildFileSymbolNodes(const QString& path, QTreeWidgetItem* item)
{
    ParseWhenChanged(path);
    tree_->setUpdatesEnabled(false);
    qDeleteAll(item->takeChildren());
    AddSymbolGroups(path, item);
    tree_->setUpdatesEnabled(true);
    tree_->viewport()->update();
}

void CMyProjectsManagerView::UpdateFileSymbols(const QString& path)
{
    if (ParseWhenChanged(path))
        RefreshSymbolNodes(path);
}

void CMyProjectsManagerView::ApplyFileSymbols(const QString& path, const QString& md5, const QString& symbols)
{
    const bool changed = ParseWhenChanged(path, md5, [this, &path, &symbols] {
        if (hooks_.parseSymbolText)
            hooks_.parseSymbolText(path, symbols);
    });
    if (changed)
        RefreshSymbolNodes(path);
}

void CMyProjectsManagerView::RefreshSymbolNodes(const QString& path)
{
    QTreeWidgetItem* file = FindItemByPath(path);
    if (!file || (Kind(file) != kTreeScriptFile && Kind(file) != kTreePlugin))
        return;
    QTreeWidgetItem* globals = ChildOfKind(file, kTreeGlobalGroup, QStringLiteral("全局变量"));
    QTreeWidgetItem* functions = ChildOfKind(file, kTreeFunctionGroup, QStringLiteral("自定义功能"));
    if (!globals || !functions)
        return;
    const bool fileOpen = file->isExpanded();
    const bool globalsOpen = globals->isExpanded();
    const bool functionsOpen = functions->isExpanded();
    tree_->setUpdatesEnabled(false);
    qDeleteAll(file->takeChildren());
    AddSymbolGroups(path, file);
    file->setExpanded(fileOpen);
    const auto reopen = [&](int index, bool open) {
        if (open && index < file->childCount()) {
            file->child(index)->setExpanded(true);
            tree_->scrollToItem(file->child(index));
        }
    };
    reopen(0, globalsOpen);
    reopen(1, functionsOpen);
    tree_->setUpdatesEnabled(true);
    tree_->viewport()->update();
}

QString CMyProjectsManagerView::GetItemRelativePath(QTreeWidgetItem* item) const
{
    QStringList parts;
    for (QTreeWidgetItem* i = item; i && i->parent(); i = i->parent())
        parts.prepend(i->text(0));
    return parts.join(QLatin1Char('/'));
}

QString CMyProjectsManagerView::GetItemFullPath(QTreeWidgetItem* item) const
{
    const QString relative = GetItemRelativePath(item).trimmed();
    const QString base = g_strProjectDir.get();
    return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
}

QTreeWidgetItem* CMyProjectsManagerView::FindItemByPath(const QString& path) const
{
    const QString wanted = QDir::cleanPath(path);
    QTreeWidgetItem* root = tree_->topLevelItemCount() > 0 ? tree_->topLevelItem(0) : nullptr;
    if (!root)
        return nullptr;
    const QString base = g_strProjectDir.get();
    // Only the folders on the way to the file are walked.
    QTreeWidgetItem* item = root;
    const QString relative = QDir(base).relativeFilePath(wanted);
    if (relative.startsWith(QStringLiteral("..")) || QDir::isAbsolutePath(relative))
        return nullptr;
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount() && !next; ++i) {
            QTreeWidgetItem* c = item->child(i);
            if (c->text(0) == part && Kind(c) != kTreeGlobalGroup && Kind(c) != kTreeFunctionGroup)
                next = c;
        }
        // Layout and library files sit in their groups, which are not folders on disk.
        for (int i = 0; i < item->childCount() && !next; ++i) {
            QTreeWidgetItem* c = item->child(i);
            if (Kind(c) == kTreeLayoutGroup || Kind(c) == kTreeLibraryGroup)
                next = ChildOfKind(c, Kind(c) == kTreeLayoutGroup ? kTreeLayoutFile : kTreeLibraryFile, part);
        }
        if (!next)
            return nullptr;
        item = next;
    }
    return item == root ? nullptr : item;
}

QTreeWidgetItem* CMyProjectsManagerView::FindItemByText(QTreeWidgetItem* start, const QString& text)
{
    if (!start)
        return nullptr;
    QTreeWidgetItem* parent = start->parent();
    QTreeWidget* tree = start->treeWidget();
    const int count = parent ? parent->childCount() : (tree ? tree->topLevelItemCount() : 1);
    const int first = parent ? parent->indexOfChild(start) : (tree ? tree->indexOfTopLevelItem(start) : 0);
    for (int i = std::max(first, 0); i < count; ++i) {
        QTreeWidgetItem* sibling = parent ? parent->child(i) : (tree ? tree->topLevelItem(i) : start);
        if (QTreeWidgetItem* found = FindInSubtree(sibling, text))
            return found;
    }
    return nullptr;
}
