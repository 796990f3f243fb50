#include "editor/ClassView.h"

#include "core/ViewTree.h"
#include "editor/ApiMng.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <initializer_list>
#include <vector>

namespace {

struct KeyGroup {
    const char* name;
    std::vector<const char*> entries;
};

// The device's key codes, group by group: each entry is a key's name and its code.
const KeyGroup kKeyGroups[] = {
    {"数字键", {"0 (7)", "1 (8)", "2 (9)", "3 (10)", "4 (11)", "5 (12)", "6 (13)", "7 (14)", "8 (15)", "9 (16)", "小键盘0 (144)", "小键盘1 (145)", "小键盘2 (146)", "小键盘3 (147)", "小键盘4 (148)", "小键盘5 (149)", "小键盘6 (150)", "小键盘7 (151)", "小键盘8 (152)", "小键盘9 (153)"}},
    {"字母键", {"A (29)", "B (30)", "C (31)", "D (32)", "E (33)", "F (34)", "G (35)", "H (36)", "I (37)", "J (38)", "K (39)", "L (40)", "M (41)", "N (42)", "O (43)", "P (44)", "Q (45)", "R (46)", "S (47)", "T (48)", "U (49)", "V (50)", "W (51)", "X (52)", "Y (53)", "Z (54)"}},
    {"功能键", {"F1  (131)", "F2  (132)", "F3  (133)", "F4  (134)", "F5  (135)", "F6  (136)", "F7  (137)", "F8  (138)", "F9  (139)", "F10 (140)", "F11 (141)", "F12 (142)"}},
    {"导航键", {"向上(dpadup)  (19)", "向下(dpaddown)  (20)", "向左(dpadleft)  (21)", "向右(dpadright)  (22)", "确定键(dpadcenter)  (23)"}},
    {"控制键", {"返回键(back)\t(4)", "回车键(enter)\t\t(160)", "放大键(zoomin)\t\t(168)", "缩小键(zoomout)\t\t(169)", "ESC键\t\t(111)", "删除键\t(112)", "ctrlleft键 (113)", "ctrlright键\t\t(114)", "大写锁定键\t\t(115)", "滚动锁定键\t\t(116)", "pause键\t(121)", "光标移动到开始\t\t(122)", "光标移动到末尾\t\t(123)", "insert键\t\t(124)", "小键盘锁\t\t(143)", "上一页(pageup)\t(92)", "下一页(pagedown)\t(93)", "菜单(menu)  (82)", "通知键(notification)\t\t(83)", "搜索键(search)\t\t(84)"}},
    {"符号键", {"*号  (17)", "#号  (18)", "逗号  (55)", "点号  (56)", "减号  (69)", "等号 (70)", "方括号[ (71)", "方括号] (72)", "\\反斜杠 (73)", "分号 (74)", "单引号 (75)", "/斜杠 (76)", "@符号 (77)", "加号  (81)", "除号(/)  (154)", "乘号(*)  (155)", "减号(-)  (156)", "加号(+) (157)", "点号(.)  (158)", "逗号  (159)", "左括号  (162)", "右括号  (163)"}},
    {"手机通用功能", {"拨打电话键  (5)", "挂电话键  (6)", "音量加  (24)", "音量减  (25)", "电源键  (26)", "相机 (27)", "拍照对焦键 (80)", "多媒体暂停/播放 (85)", "多媒体键 停止 (86)", "多媒体键 下一首 (87)", "多媒体键 上一首 (88)", "多媒体键 快退 (89)", "多媒体键 快进 (90)", "话筒静音键  (91)", "多媒体键 播放  (126)", "多媒体键 暂停  (127)", "多媒体键 关闭  (128)", "多媒体键 弹出  (129)", "多媒体键 录音  (130)", "扬声器静音键  (164)"}},
};

const char* const kDataTypes[] = {
    "字符型(两引号之间的任何数据)", "整型(-2147483647 ~ 2147483647)", "逻辑型(true 或 false)",
    "浮点型(-1.79E+308 ~ +1.79E+308)", "数组(多个变量的集合)", "null(空值)",
};

const char* const kEscapes[] = {
    "\\n   (换行(LF) ，将当前位置移到下一行开头)",
    "\\r   (回车(CR) ，将当前位置移到本行开头)",
    "\\r\\n(回车换行(CRLF) ，有些文件编辑器,需要\\r\\n 才能有换行效果)",
    "\\t   (水平制表(HT) （跳到下一个TAB位置))",
    "\\\\  (代表一个反斜线字符 \\)",
    "\\\"  (代表一个双引号字符 \")",
    "\\'  (代表一个单引号字符 ')",
};

enum Image { kDll = 0, kNamespace = 1, kRoot = 2, kFunction = 3, kEntry = 4 };

// The pane's own pictures, 16 x 15: a library box, namespace braces, a book, a function block and
// a dot for reference entries.
QIcon ImageIcon(int image)
{
    QPixmap pixmap(16, 15);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (image) {
    case kDll:
        p.setPen(QColor(0x80, 0x60, 0x20));
        p.setBrush(QColor(0xe8, 0xc0, 0x60));
        p.drawRect(2, 3, 11, 9);
        p.drawLine(2, 6, 13, 6);
        break;
    case kNamespace:
        p.setPen(QPen(QColor(0x30, 0x60, 0xb0), 1.5));
        p.drawText(QRect(0, 0, 16, 15), Qt::AlignCenter, QStringLiteral("{}"));
        break;
    case kRoot:
        p.setPen(QColor(0x20, 0x40, 0x80));
        p.setBrush(QColor(0x50, 0x80, 0xd0));
        p.drawRect(3, 1, 10, 12);
        p.setPen(Qt::white);
        p.drawLine(5, 4, 11, 4);
        break;
    case kFunction: {
        QPainterPath diamond;
        diamond.moveTo(8, 1);
        diamond.lineTo(14, 7);
        diamond.lineTo(8, 13);
        diamond.lineTo(2, 7);
        diamond.closeSubpath();
        p.setPen(QColor(0x60, 0x20, 0x80));
        p.setBrush(QColor(0xa0, 0x60, 0xd0));
        p.drawPath(diamond);
        break;
    }
    default:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x40, 0x90, 0x40));
        p.drawEllipse(5, 5, 6, 6);
        break;
    }
    return QIcon(pixmap);
}

bool IsAndroid(const ApiPlatform& p)
{
    return p.name.compare(QStringLiteral("android"), Qt::CaseInsensitive) == 0;
}

bool IsPluginDll(const ApiDll& d)
{
    return d.name.contains(QStringLiteral("插件"));
}

} // namespace

CClassView::CClassView(Hooks hooks, QWidget* parent) : QWidget(parent), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("apiLibraryPane"));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("apiSearchEdit"));
    button_ = new QPushButton(QStringLiteral("查找"), this);
    button_->setObjectName(QStringLiteral("apiSearchButton"));
    button_->setFixedSize(40, 20);
    edit_->setFixedHeight(20);
    tree_ = new CViewTree(this);
    tree_->setObjectName(QStringLiteral("apiTree"));
    tree_->setRootIsDecorated(true);
    tree_->setIconSize(QSize(16, 15));
    tree_->viewport()->installEventFilter(this);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(edit_, 1);
    top->addWidget(button_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addLayout(top);
    layout->addWidget(tree_, 1);
    setFocusProxy(tree_);

    connect(button_, &QPushButton::clicked, this, &CClassView::OnSearch);
    connect(edit_, &QLineEdit::returnPressed, this, &CClassView::OnSearch);
    connect(edit_, &QLineEdit::textEdited, this, [this] {
        if (tree_->topLevelItemCount() > 0)
            tree_->setCurrentItem(tree_->topLevelItem(0));
    });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] {
        if (!marking_)
            OnTreeSelChanged();
    });
    FillApiTree();
    FillPluginTree();
}

void CClassView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    tree_->setFocus();
}

bool CClassView::eventFilter(QObject* watched, QEvent* event)
{
    // A right-click selects the item under the pointer; the pane has no menu.
    if (watched == tree_->viewport() && event->type() == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        if (menuEvent->reason() == QContextMenuEvent::Mouse) {
            if (QTreeWidgetItem* item = tree_->itemAt(menuEvent->pos()))
                tree_->setCurrentItem(item);
            tree_->setFocus(Qt::MouseFocusReason);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QTreeWidgetItem* CClassView::AddItem(QTreeWidgetItem* parent, const QString& text, int image, int data)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, text);
    if (image >= 0 && image < static_cast<int>(images_.size())) {
        QIcon& icon = images_[static_cast<size_t>(image)];
        if (icon.isNull())
            icon = ImageIcon(image);
        item->setIcon(0, icon);
    } else {
        item->setIcon(0, ImageIcon(image));
    }
    item->setData(0, kImageRole, image);
    item->setData(0, kDataRole, data);
    return item;
}

void CClassView::AddCatalogue(QTreeWidgetItem* parent, bool plugins, QTreeWidgetItem** pluginRoot)
{
    for (const ApiPlatform& platform : g_apiMng.platforms) {
        if (!IsAndroid(platform))
            continue;
        for (const ApiDll& dll : platform.dlls) {
            if (IsPluginDll(dll) != plugins)
                continue;
            if (plugins && !*pluginRoot) {
                *pluginRoot = AddItem(nullptr, QStringLiteral("QUV-插件库"), kRoot);
                QFont bold = (*pluginRoot)->font(0);
                bold.setBold(true);
                (*pluginRoot)->setFont(0, bold);
            }
            QTreeWidgetItem* dllItem = AddItem(plugins ? *pluginRoot : parent, dll.name, kDll);
            for (const ApiNamespace& ns : dll.namespaces) {
                QTreeWidgetItem* nsItem = AddItem(dllItem, ns.name, kNamespace, kNamespaceItem);
                for (const ApiFunction& f : ns.functions)
                    AddItem(nsItem, f.name, kFunction, kFunctionItem);
            }
        }
    }
}

void CClassView::FillApiTree()
{
    marking_ = true;
    tree_->clear();
    // Results of an earlier search pointed into the old tree.
    m_strLastSearch.clear();
    m_vecSearchResults.clear();
    m_nNextResult = 0;
    QTreeWidgetItem* root = AddItem(nullptr, QStringLiteral("QUV库-android版"), kRoot);
    QFont bold = root->font(0);
    bold.setBold(true);
    root->setFont(0, bold);
    AddCatalogue(root, false, nullptr);

    QTreeWidgetItem* keys = AddItem(root, QStringLiteral("键码"), kFunction);
    for (const KeyGroup& group : kKeyGroups) {
        QTreeWidgetItem* g = AddItem(keys, QString::fromUtf8(group.name), kNamespace);
        for (const char* entry : group.entries)
            AddItem(g, QString::fromUtf8(entry), kEntry);
    }
    QTreeWidgetItem* types = AddItem(root, QStringLiteral("数据类型"), kFunction);
    for (const char* entry : kDataTypes)
        AddItem(types, QString::fromUtf8(entry), kEntry);
    QTreeWidgetItem* escapes = AddItem(root, QStringLiteral("转义字符"), kFunction);
    for (const char* entry : kEscapes)
        AddItem(escapes, QString::fromUtf8(entry), kEntry);
    QTreeWidgetItem* time = AddItem(root, QStringLiteral("时间格式"), kFunction);
    AddItem(time, QStringLiteral("时间格式  2018/12/08 11:20:30"), kEntry);
    root->setExpanded(true);
    marking_ = false;
}

void CClassView::FillPluginTree()
{
    QTreeWidgetItem* pluginRoot = nullptr;
    AddCatalogue(nullptr, true, &pluginRoot);
}

void CClassView::MarkItem(QTreeWidgetItem* item)
{
    // The marked item stays current (and highlighted) while the focus is in the search edit.
    marking_ = true;
    tree_->setCurrentItem(item);
    item->setSelected(true);
    marking_ = false;
}

void CClassView::OnTreeSelChanged()
{
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item)
        return;
    if (item->data(0, kDataRole).toInt() == kFunctionItem) {
        if (hooks_.showDescriptionPane)
            hooks_.showDescriptionPane();
        const QString ns = item->parent() ? item->parent()->text(0) : QString();
        const ApiExampleSections s = SplitExampleSections(g_apiMng.LookupApiExample(ns, item->text(0), QStringLiteral("android")));
        if (hooks_.showFunctionHelp)
            hooks_.showFunctionHelp(ns, item->text(0), s.prototype, s.description, s.code);
    }
    if (const qsizetype at = m_vecSearchResults.indexOf(item); at >= 0)
        m_nNextResult = static_cast<int>(at) + 1;
    MarkItem(item);
}

void CClassView::SearchTree(QTreeWidgetItem* item, const QString& text)
{
    if (!item)
        return;
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        const int data = child->data(0, kDataRole).toInt();
        const bool hasChildren = child->childCount() > 0;
        if ((hasChildren && data == kNamespaceItem) || (!hasChildren && data == kFunctionItem)) {
            if (child->text(0).contains(text, Qt::CaseSensitive)) {
                m_strLastSearch = text;
                m_vecSearchResults.append(child);
            }
        }
        SearchTree(child, text);
    }
}

void CClassView::OnSearch()
{
    const QString text = edit_->text();
    if (text.isEmpty())
        return;
    if (text.compare(m_strLastSearch, Qt::CaseInsensitive) != 0 || m_vecSearchResults.isEmpty()) {
        m_strLastSearch.clear();
        m_vecSearchResults.clear();
        m_nNextResult = 0;
        SearchTree(tree_->topLevelItem(0), text);
        SearchTree(tree_->topLevelItem(1), text);
    }
    if (m_nNextResult >= m_vecSearchResults.size())
        m_nNextResult = 0;
    if (m_vecSearchResults.isEmpty())
        return;
    QTreeWidgetItem* result = m_vecSearchResults[m_nNextResult];
    if (tree_->topLevelItem(0))
        tree_->topLevelItem(0)->setExpanded(true);
    for (QTreeWidgetItem* up = result->parent(); up; up = up->parent())
        up->setExpanded(true);
    if (result->data(0, kDataRole).toInt() == kNamespaceItem) {
        result->setExpanded(true);
        tree_->scrollToItem(result, QAbstractItemView::PositionAtTop);
    }
    if (tree_->currentItem() == result)
        OnTreeSelChanged();
    else
        tree_->setCurrentItem(result);
}
