// The project pane's commands: which item a click, double-click or right-click aims at, the
// context menu of each item kind, and the commands behind them (open, create, import, delete and
// rename files, insert resources, open folders, show properties, refresh).
#include "project/ProjectPaneCommands.h"

#include "core/CommandIds.h"
#include "core/ContextMenus.h"
#include "core/FolderHelper.h"
#include "core/MessageBox.h"
#include "core/ProjectFile.h"
#include "core/StringConv.h"
#include "core/ViewTree.h"
#include "project/ProjectCreation.h"
#include "project/ProjectTree.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidgetItem>

namespace {

constexpr int kMaxLabelLength = 260;

int Kind(const QTreeWidgetItem* item) { return item ? item->data(0, kTreeKindRole).toInt() : -1; }

bool IsMainPicture(const QString& text) { return text.compare(QStringLiteral("main.png"), Qt::CaseInsensitive) == 0; }

// The message of a copy into the project that failed: `message`, which names the path `named`,
// and on a line of its own the system's reason, with the entry it concerns where that is another.
QString WithReason(const QString& message, const QString& named, const FileFailure& failure)
{
    if (failure.reason.isEmpty())
        return message;
    return message + QLatin1Char('\n') + (failure.path == named ? failure.reason : failure.Text());
}

struct MenuEntry {
    const char* text;
    int id; // 0: separator; -1: the sub-menu 添加(&A)
};

// The menu of a kind: its resource (named where the program names it) and its entries.
struct KindMenu {
    int resource;
    QString title;
    std::vector<MenuEntry> entries;
};

bool MenuOf(const QTreeWidgetItem* item, KindMenu& menu)
{
    switch (Kind(item)) {
    case kTreeRoot:
        if (g_strProjectFolder.get().isEmpty()) {
            menu = {478, QStringLiteral("加载项目"), {{"新建项目(&N)", ID_FILE_NEW}, {"现有项目(&E)", ID_FILE_OPEN}}};
            return true;
        }
        menu = {474, QStringLiteral("资源管理器"),
                {{"生成(&B)", ID_QD_BUILD}, {"编译(&C)", ID_QD_COMPILE}, {"清理(&D)", ID_QD_CLEAR}, {nullptr, 0},
                 {"打开项目(&O)", ID_FILE_OPEN}, {"添加(&A)", -1}, {nullptr, 0}, {"调试(&G)", ID_QD_DEBUGRUN},
                 {nullptr, 0}, {"打开源文件目录(&S)", ID_PROJECT_OPENSOURCEDIR}, {"刷新(&R)", ID_PROJECT_REFRESH},
                 {nullptr, 0}, {"属性(&P)...", ID_PROJECT_PROPERTIES}}};
        return true;
    case kTreeFolder:
        menu = {327, QStringLiteral("项目资源"),
                {{"插入资源(&I)", ID_PROJECT_INSERTRESOURCE}, {"打开资源目录(&O)", ID_PROJECT_OPENRESOURCEDIR},
                 {nullptr, 0}, {"刷新(&R)", ID_PROJECT_REFRESH}}};
        return true;
    case kTreeResourceFile:
        menu = {328, QStringLiteral("资源文件"),
                {{"打开", ID_PROJECT_OPENRESOURCE}, {"删除", ID_PROJECT_DELETERESOURCE}, {"重命名", ID_PROJECT_RENAMERESOURCE}}};
        return true;
    case kTreeScriptFile:
        menu = {476, QStringLiteral("项目文件"),
                {{"打开(&O)", ID_PROJECT_OPENSCRIPT}, {"删除(&D)", ID_PROJECT_DELETESCRIPT},
                 {"重命名(&R)", ID_PROJECT_RENAMESCRIPT}, {"属性", ID_PROJECT_FILEPROPERTIES}}};
        return true;
    case kTreePlugin:
        menu = {544, QStringLiteral("plugin"),
                {{"打开插件目录", ID_PROJECT_OPENPLUGINDIR}, {"打开插件窗口", ID_PROJECT_OPENPLUGINWINDOW}}};
        return true;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Label editing

LabelEditDelegate::LabelEditDelegate(CMyProjectsManagerView* pane) : QStyledItemDelegate(pane), pane_(pane) {}

QWidget* LabelEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setMaxLength(kMaxLabelLength);
    // A rename command names its item; a slow second click edits the current one.
    pane_->m_hTargetItem = pane_->editItem_ ? pane_->editItem_ : pane_->tree_->currentItem();
    pane_->editItem_ = nullptr;
    pane_->m_bEditingLabel = true;
    return editor;
}

void LabelEditDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (pane_->m_bEditingLabel && line)
        pane_->OnEndLabelEdit(pane_->m_hTargetItem, line->text());
}

void LabelEditDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // An edit given up (Esc, focus elsewhere without a commit) changes nothing.
    if (pane_->m_bEditingLabel) {
        pane_->m_bEditingLabel = false;
        pane_->m_hTargetItem = nullptr;
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

bool LabelEditDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && pane_->m_bEditingLabel && pane_->m_hTargetItem) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy))
            QApplication::clipboard()->setText(pane_->m_hTargetItem->text(0));
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

void CMyProjectsManagerView::BeginLabelEdit(QTreeWidgetItem* item)
{
    if (!item)
        return;
    editItem_ = item;
    tree_->setCurrentItem(item);
    tree_->editItem(item, 0);
    editItem_ = nullptr;
}

void CMyProjectsManagerView::OnEndLabelEdit(QTreeWidgetItem* item, const QString& typed)
{
    const auto finish = [this] {
        m_hTargetItem = nullptr;
        m_bEditingLabel = false;
    };
    if (!item || item != m_hTargetItem) {
        finish();
        return;
    }
    const QString oldText = item->text(0).trimmed();
    const QString newText = typed.trimmed();
    if (newText.isEmpty() || IsSamePath(oldText, newText)) {
        finish();
        return;
    }
    QTreeWidgetItem* parent = item->parent();
    const bool belowRoot = parent && !parent->parent();
    const int kind = Kind(item);
    const bool refused = kind == kTreeRoot
        || (kind == kTreeFolder && belowRoot && (oldText == QStringLiteral("资源") || oldText == QStringLiteral("界面")))
        || (kind == kTreeLibraryGroup && belowRoot)
        || (kind == kTreeLayoutFile && Kind(parent) == kTreeLayoutGroup)
        || (kind == kTreeLibraryFile && Kind(parent) == kTreeLibraryGroup)
        || ((kind == kTreeGlobalGroup || kind == kTreeFunctionGroup) && (Kind(parent) == kTreeScriptFile || Kind(parent) == kTreePlugin))
        || IsMainPicture(oldText);
    if (refused) {
        finish();
        return;
    }
    // A name may not lead out of its folder.
    if (const QString problem = FileNameProblem(newText); !problem.isEmpty()) {
        ShowMessage(problem);
        finish();
        return;
    }
    if (FindItemByText(item, newText)) {
        ShowMessage(QStringLiteral("文件名: ") + newText + QStringLiteral("已经存在,请重新命名!"));
        finish();
        return;
    }
    const QString oldPath = GetItemFullPath(item);
    if (IsSamePath(oldPath, g_strStartFilePath.get())) {
        finish();
        return;
    }
    const QString originalText = item->text(0);
    item->setText(0, typed);
    if (kind != kTreeResourceFile && kind != kTreeScriptFile) {
        finish();
        return;
    }
    if (kind == kTreeScriptFile && !newText.endsWith(QStringLiteral(".t"))) {
        item->setText(0, originalText);
        finish();
        return;
    }
    const QString newPath = QFileInfo(oldPath).path() + QLatin1Char('/') + newText;
    if (QFileInfo::exists(newPath) || QFileInfo(newPath).isSymLink()) {
        item->setText(0, originalText);
        ShowMessage(QStringLiteral("%1 已经存在,修改失败!").arg(newPath));
        finish();
        return;
    }
    // The rename never replaces a file that appeared meanwhile.
    if (!QFile::rename(oldPath, newPath)) {
        item->setText(0, originalText);
        ShowMessage(QStringLiteral("重命名 %1 失败!").arg(oldText));
        finish();
        return;
    }
    if (kind == kTreeScriptFile) {
        if (hooks_.renameDocument)
            hooks_.renameDocument(oldPath, newPath);
        if (m_mapFileMD5.contains(oldPath))
            m_mapFileMD5.insert(newPath, m_mapFileMD5.take(oldPath));
    }
    if (hooks_.showFileProperties)
        hooks_.showFileProperties(newText, newPath);
    item->setText(0, newText);
    finish();
}

// ---------------------------------------------------------------------------------------------
// Clicks and menus

bool CMyProjectsManagerView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tree_->viewport() && event->type() == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        // The menu key has no item under a pointer: nothing opens.
        if (menuEvent->reason() == QContextMenuEvent::Mouse)
            OnRightClick(menuEvent->pos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CMyProjectsManagerView::OnRightClick(const QPoint& at)
{
    QTreeWidgetItem* item = tree_->itemAt(at);
    if (!item)
        return;
    m_hTargetItem = item;
    tree_->setCurrentItem(item);
    tree_->setFocus(Qt::MouseFocusReason);
    if (Kind(item) == kTreeScriptFile)
        m_bTargetIsStartFile = item->text(0) == g_strStartFileName.get();
    if (QMenu* menu = CreateContextMenu(item)) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(tree_->viewport()->mapToGlobal(at));
    }
}

QMenu* CMyProjectsManagerView::CreateContextMenu(QTreeWidgetItem* item)
{
    KindMenu def;
    if (!MenuOf(item, def))
        return nullptr;
    auto* menu = new QMenu(def.title, this);
    const QString name = ContextMenuName(def.resource);
    menu->setObjectName(name.isEmpty() ? QStringLiteral("menu%1").arg(def.resource) : name);
    const auto add = [this](QMenu* to, const QString& text, int id) {
        QAction* action = to->addAction(text);
        action->setData(id);
        action->setEnabled(IsCommandEnabled(id));
        // The menu's commands come to the pane itself, never through the frame's table.
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    for (const MenuEntry& e : def.entries) {
        if (e.id == 0) {
            menu->addSeparator();
        } else if (e.id == -1) {
            QMenu* sub = menu->addMenu(QString::fromUtf8(e.text));
            add(sub, QStringLiteral("新建文件(&N)"), ID_PROJECT_NEWSCRIPT);
            add(sub, QStringLiteral("现有文件(&E)"), ID_PROJECT_ADDSCRIPT);
        } else {
            add(menu, QString::fromUtf8(e.text), e.id);
        }
    }
    return menu;
}

bool CMyProjectsManagerView::IsCommandEnabled(int id) const
{
    const auto frame = [this](int command) {
        return hooks_.runFrameCommand && (!hooks_.frameCommandEnabled || hooks_.frameCommandEnabled(command));
    };
    switch (id) {
    case ID_FILE_NEW:
    case ID_FILE_OPEN:
    case ID_QD_COMPILE:
    case ID_QD_BUILD:
    case ID_QD_CLEAR:
        return frame(id);
    case ID_QD_DEBUGRUN: return g_bProjectLoaded.load() && frame(id);
    case ID_PROJECT_NEWSCRIPT: return static_cast<bool>(hooks_.runNewFileDialog);
    case ID_PROJECT_ADDSCRIPT: return static_cast<bool>(hooks_.chooseImportFile);
    case ID_PROJECT_INSERTRESOURCE: return static_cast<bool>(hooks_.chooseResources);
    case ID_PROJECT_OPENSOURCEDIR:
    case ID_PROJECT_OPENRESOURCEDIR:
    case ID_PROJECT_OPENRESOURCE:
        return static_cast<bool>(hooks_.openUrl);
    case ID_PROJECT_REFRESH:
    case ID_PROJECT_DELETERESOURCE:
    case ID_PROJECT_RENAMERESOURCE:
        return true;
    case ID_PROJECT_PROPERTIES: return static_cast<bool>(hooks_.showProjectProperties);
    case ID_PROJECT_FILEPROPERTIES: return static_cast<bool>(hooks_.showFileProperties);
    case ID_PROJECT_OPENSCRIPT: return static_cast<bool>(hooks_.openScript);
    case ID_PROJECT_DELETESCRIPT:
    case ID_PROJECT_RENAMESCRIPT:
        return !m_bTargetIsStartFile;
    default:
        // The plug-in menu's two commands do nothing yet.
        return false;
    }
}

void CMyProjectsManagerView::OnCommand(int id)
{
    if (!IsCommandEnabled(id))
        return;
    QTreeWidgetItem* target = m_hTargetItem;
    switch (id) {
    case ID_FILE_NEW:
    case ID_FILE_OPEN:
    case ID_QD_COMPILE:
    case ID_QD_BUILD:
    case ID_QD_CLEAR:
    case ID_QD_DEBUGRUN:
        hooks_.runFrameCommand(id);
        return;
    case ID_PROJECT_NEWSCRIPT: OnNewScript(); return;
    case ID_PROJECT_ADDSCRIPT: OnAddExistingScript(); return;
    case ID_PROJECT_INSERTRESOURCE: OnInsertResources(); return;
    case ID_PROJECT_OPENSOURCEDIR: OpenWithDesktop(g_strProjectDir.get()); return;
    case ID_PROJECT_OPENRESOURCEDIR: OpenWithDesktop(g_strProjectDir.get() + QStringLiteral("/资源")); return;
    case ID_PROJECT_OPENRESOURCE: {
        const QString path = tree_->currentItem() ? GetItemFullPath(tree_->currentItem()) : QString();
        if (!path.isEmpty() && QFileInfo::exists(path))
            OpenWithDesktop(path);
        return;
    }
    case ID_PROJECT_REFRESH: FillProjectTree(); return;
    case ID_PROJECT_PROPERTIES: {
        const std::shared_ptr<const ProjectSnapshot> p = CurrentProject();
        hooks_.showProjectProperties(p->projectName, p->projectFile);
        if (hooks_.showPropertiesPane)
            hooks_.showPropertiesPane();
        return;
    }
    case ID_PROJECT_FILEPROPERTIES:
        if (QTreeWidgetItem* item = tree_->currentItem()) {
            if (hooks_.showPropertiesPane)
                hooks_.showPropertiesPane();
            hooks_.showFileProperties(item->text(0), GetItemFullPath(item));
        }
        return;
    case ID_PROJECT_OPENSCRIPT:
        if (target && Kind(target) == kTreeScriptFile)
            hooks_.openScript(GetItemFullPath(target));
        m_hTargetItem = nullptr;
        return;
    case ID_PROJECT_DELETESCRIPT: OnDeleteScript(); return;
    case ID_PROJECT_DELETERESOURCE: OnDeleteResource(); return;
    case ID_PROJECT_RENAMESCRIPT:
        BeginLabelEdit(target);
        return;
    case ID_PROJECT_RENAMERESOURCE:
        if (target && IsMainPicture(target->text(0))) {
            ShowMessage(QStringLiteral("此文件不可以被修改!"));
            return;
        }
        BeginLabelEdit(target);
        return;
    default:
        return;
    }
}

void CMyProjectsManagerView::OnClick(QTreeWidgetItem* item)
{
    if (!item)
        return;
    m_hTargetItem = item;
    const int kind = Kind(item);
    if (kind == kTreeRoot && hooks_.showProjectProperties) {
        const std::shared_ptr<const ProjectSnapshot> p = CurrentProject();
        hooks_.showProjectProperties(p->projectName, p->projectFile);
    } else if ((kind == kTreeScriptFile || kind == kTreePlugin) && hooks_.showFileProperties) {
        hooks_.showFileProperties(item->text(0), GetItemFullPath(item));
    }
    m_hTargetItem = nullptr;
}

void CMyProjectsManagerView::OnDoubleClick()
{
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item)
        return;
    QTreeWidgetItem* group = item->parent();
    QTreeWidgetItem* file = group ? group->parent() : nullptr;
    const int line = item->data(0, kTreeLineRole).toInt();
    if (file && (Kind(group) == kTreeGlobalGroup || Kind(group) == kTreeFunctionGroup)
        && (Kind(file) == kTreeScriptFile || Kind(file) == kTreePlugin) && line >= 0) {
        // A symbol: its script opens with the name selected on its line.
        const QString path = GetItemFullPath(file);
        QString text = item->text(0);
        if (const qsizetype paren = text.indexOf(QLatin1Char('(')); paren >= 0)
            text.truncate(paren);
        if (QFileInfo::exists(path) && hooks_.selectInScript)
            hooks_.selectInScript(path, line, text);
    } else {
        const QString dir = g_strProjectDir.get();
        switch (Kind(item)) {
        case kTreeResourceFile: OpenWithDesktop(GetItemFullPath(item)); break;
        case kTreeScriptFile:
            if (hooks_.openScript)
                hooks_.openScript(GetItemFullPath(item));
            break;
        case kTreePlugin:
            if (item->text(0).contains(QStringLiteral(".lua")) && hooks_.openScript)
                hooks_.openScript(dir + QStringLiteral("/plugin/") + item->text(0));
            break;
        case kTreeLayoutFile:
            if (hooks_.openLayout)
                hooks_.openLayout(dir + QLatin1Char('/') + item->text(0));
            break;
        default: break;
        }
    }
    m_hTargetItem = nullptr;
}

// ---------------------------------------------------------------------------------------------
// File commands

void CMyProjectsManagerView::OnNewScript()
{
    QTreeWidgetItem* target = m_hTargetItem;
    if (!target || !hooks_.runNewFileDialog)
        return;
    const QString created = hooks_.runNewFileDialog(GetItemFullPath(target));
    if (created.isEmpty())
        return;
    AddItem(target, QFileInfo(created).fileName(), 1, kTreeScriptFile);
    target->setExpanded(true);
    FillProjectTree();
}

void CMyProjectsManagerView::OnAddExistingScript()
{
    QTreeWidgetItem* target = m_hTargetItem;
    if (!target || !hooks_.chooseImportFile)
        return;
    const QString source = hooks_.chooseImportFile();
    if (source.isEmpty())
        return;
    if (QuvMessageBox(QStringLiteral("是否导入文件:%1").arg(source), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    QTreeWidgetItem* item = AddItem(target, QFileInfo(source).fileName(), 1, kTreeScriptFile);
    const QString destination = GetItemFullPath(item);
    const bool exists = QFileInfo::exists(destination) || QFileInfo(destination).isSymLink();
    FileFailure failure;
    if (!exists && CreateCopyAtomically(source, destination, &failure)) {
        FillProjectTree();
        m_hTargetItem = nullptr;
        return;
    }
    ShowMessage(exists ? QStringLiteral("路径%1已经存在,导入失败!").arg(destination)
                       : WithReason(QStringLiteral("路径%1导入失败!").arg(destination), destination, failure));
    delete item;
    m_hTargetItem = nullptr;
}

void CMyProjectsManagerView::OnInsertResources()
{
    QTreeWidgetItem* target = m_hTargetItem;
    if (!target || !hooks_.chooseResources)
        return;
    const QStringList sources = hooks_.chooseResources();
    const QString folder = g_strProjectDir.get() + QStringLiteral("/资源/");
    // The copy goes to the project's own entry: a link standing there (which may lead out of the
    // project, or nowhere) is replaced by the copy as a file of its own, never written through.
    const auto import = [this](const QString& source, const QString& destination) {
        FileFailure failure;
        const bool copied = QFileInfo(destination).isSymLink() ? ReplaceWithCopyAtomically(source, destination, &failure)
                                                              : CopyFileAtomically(source, destination, &failure);
        if (!copied)
            ShowMessage(WithReason(QStringLiteral("资源导入失败!文件为：") + source, source, failure));
        return copied;
    };
    for (const QString& source : sources) {
        const QString name = QFileInfo(source).fileName();
        const QString destination = folder + name;
        const QFileInfo entry(destination);
        if (FindItemByText(target, name) || entry.exists() || entry.isSymLink()) {
            if (QuvMessageBox(QStringLiteral("%1 已经存在,是否覆盖它!").arg(name), MB_YESNO, QStringLiteral("QUV")) == IDYES)
                import(source, destination);
            continue;
        }
        if (!import(source, destination))
            continue;
        const QString lower = name.trimmed().toLower();
        const bool picture = lower.endsWith(QStringLiteral(".jpg")) || lower.endsWith(QStringLiteral(".bmp"))
            || lower.endsWith(QStringLiteral(".png")) || lower.endsWith(QStringLiteral(".ico"));
        AddItem(target, name, picture ? 5 : 6, kTreeResourceFile);
    }
}

void CMyProjectsManagerView::OnDeleteScript()
{
    QTreeWidgetItem* target = m_hTargetItem;
    if (!target || Kind(target) != kTreeScriptFile)
        return;
    const QString path = GetItemFullPath(target);
    if (IsSamePath(path, g_strStartFilePath.get())) {
        ShowMessage(QStringLiteral("不能删除启动文件!"));
        m_hTargetItem = nullptr;
        return;
    }
    if (QuvMessageBox(QStringLiteral("是否删除 %1 ").arg(path), MB_YESNO | MB_ICONINFORMATION) != IDYES) {
        m_hTargetItem = nullptr;
        return;
    }
    if (!RemoveFileAndItem(target, path))
        return;
    if (hooks_.closeDocument)
        hooks_.closeDocument(path);
    if (hooks_.forgetFile)
        hooks_.forgetFile(path);
    m_mapFileMD5.remove(path);
}

void CMyProjectsManagerView::OnDeleteResource()
{
    QTreeWidgetItem* target = m_hTargetItem;
    if (!target)
        return;
    if (IsMainPicture(target->text(0))) {
        ShowMessage(QStringLiteral("此文件不可以被删除!"));
        return;
    }
    if (Kind(target) != kTreeResourceFile)
        return;
    const QString path = GetItemFullPath(target);
    if (QuvMessageBox(QStringLiteral("是否删除资源文件 %1 ").arg(path), MB_YESNO | MB_ICONINFORMATION) != IDYES)
        return;
    RemoveFileAndItem(target, path);
}

bool CMyProjectsManagerView::RemoveFileAndItem(QTreeWidgetItem* item, const QString& path)
{
    m_hTargetItem = nullptr;
    // A file that stays on disk keeps its item (and its editor); one already gone loses its item.
    if (QFileInfo(path).exists() && !QFile::remove(path)) {
        ShowMessage(QStringLiteral("删除 %1 失败!").arg(path));
        return false;
    }
    delete item;
    return true;
}

void CMyProjectsManagerView::OpenWithDesktop(const QString& path)
{
    if (hooks_.openUrl)
        hooks_.openUrl(QUrl::fromLocalFile(path));
}

void CMyProjectsManagerView::ShowMessage(const QString& text)
{
    QuvMessageBox(text);
}
