#include "core/RibbonBar.h"

#include "core/CommandIds.h"
#include "core/StyleIcon.h"

#include <QAction>
#include <QActionGroup>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
using Cmd = QPair<int, QString>;

// The style icon of a command; -1 when it has none.
int CommandStylePixmap(int id)
{
    switch (id) {
    case ID_FILE_NEW: return QStyle::SP_FileIcon;
    case ID_FILE_OPEN: return QStyle::SP_DialogOpenButton;
    case ID_FILE_SAVE: return QStyle::SP_DialogSaveButton;
    case ID_QD_DEBUGRUN: return QStyle::SP_MediaPlay;
    case ID_QD_DEBUGSTOP: return QStyle::SP_MediaStop;
    case ID_QD_DEBUGSTEP: return QStyle::SP_ArrowDown;
    case ID_QD_DEBUGPRO: return QStyle::SP_ArrowForward;
    case ID_QD_BUILD: return QStyle::SP_DriveHDIcon;
    case ID_QD_COMPILE: return QStyle::SP_BrowserReload;
    case ID_QD_CLEAR: return QStyle::SP_TrashIcon;
    case ID_QD_OPENBUILD: return QStyle::SP_DirOpenIcon;
    case ID_QD_APP_SETUP: return QStyle::SP_ArrowDown;
    case ID_ASSISTANT: return QStyle::SP_DesktopIcon;
    case ID_DEVICES_MANAGE: return QStyle::SP_DriveNetIcon;
    case ID_WIFI_MANAGER: return QStyle::SP_DriveNetIcon;
    case ID_QD_REAL_BAK: return QStyle::SP_DialogSaveButton;
    case ID_QD_BAKMANAGER: return QStyle::SP_FileDialogDetailedView;
    case ID_BUTTON_QDSETTING: return QStyle::SP_FileDialogInfoView;
    case ID_BTN_ABOUT:
    case ID_APP_ABOUT: return QStyle::SP_MessageBoxInformation;
    case ID_BTN_BBY: return QStyle::SP_MediaPlay;
    default: return -1;
    }
}
} // namespace

CRibbonBar::CRibbonBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ribbon"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 0);
    outer->setSpacing(0);

    // Tab row: application button, quick-access buttons, the categories, the style menu and About.
    auto* tabRow = new QHBoxLayout;
    tabRow->setSpacing(4);
    outer->addLayout(tabRow);

    appButton_ = new QToolButton(this);
    appButton_->setObjectName(QStringLiteral("applicationButton"));
    appButton_->setText(QStringLiteral("文件"));
    appButton_->setPopupMode(QToolButton::InstantPopup);
    appMenu_ = new QMenu(appButton_);
    appMenu_->setObjectName(QStringLiteral("applicationMenu"));
    appMenu_->addAction(AddAction(ID_FILE_NEW, QStringLiteral("新建(&N)"), appMenu_));
    appMenu_->addAction(AddAction(ID_FILE_OPEN, QStringLiteral("打开(&O)..."), appMenu_));
    appMenu_->addAction(AddAction(ID_FILE_SAVE, QStringLiteral("保存(&S)"), appMenu_));
    appMenu_->addAction(AddAction(ID_FILE_CLOSE, QStringLiteral("关闭(&C)"), appMenu_));
    appMenu_->addSeparator();
    recentMenu_ = appMenu_->addMenu(QStringLiteral("最近使用的文档"));
    recentMenu_->setObjectName(QStringLiteral("recentFiles"));
    recentMenu_->setMinimumWidth(300);
    appMenu_->addSeparator();
    appMenu_->addAction(AddAction(ID_APP_EXIT, QStringLiteral("退出(&X)"), appMenu_));
    appButton_->setMenu(appMenu_);
    tabRow->addWidget(appButton_);

    for (const Cmd& c : {Cmd{ID_FILE_NEW, QStringLiteral("新建")}, Cmd{ID_FILE_OPEN, QStringLiteral("打开")},
                         Cmd{ID_FILE_SAVE, QStringLiteral("保存")}}) {
        auto* quick = new QToolButton(this);
        QAction* a = AddAction(c.first, c.second, quick);
        a->setIcon(CommandIcon(c.first));
        quick->setDefaultAction(a);
        quick->setToolButtonStyle(Qt::ToolButtonIconOnly);
        quick->setAutoRaise(true);
        tabRow->addWidget(quick);
    }
    // The direct-print button of the quick-access bar exists but is never shown.
    AddAction(ID_FILE_PRINT_DIRECT, QStringLiteral("快速打印"), this)->setVisible(false);

    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("categoryTabs"));
    tabs_->addTab(QStringLiteral("安卓"));
    tabs_->setDrawBase(false);
    tabRow->addWidget(tabs_);
    tabRow->addStretch(1);

    auto* skin = new QToolButton(this);
    skin->setObjectName(QStringLiteral("skinButton"));
    skin->setText(QStringLiteral("皮肤"));
    skin->setPopupMode(QToolButton::InstantPopup);
    skin->setAutoRaise(true);
    auto* skinMenu = new QMenu(skin);
    auto* looks = new QActionGroup(skinMenu);
    for (const Cmd& c : {Cmd{ID_VIEW_APPLOOK_OFF_2007_BLUE, QStringLiteral("蓝色")},
                         Cmd{ID_VIEW_APPLOOK_OFF_2007_BLACK, QStringLiteral("黑色")},
                         Cmd{ID_VIEW_APPLOOK_OFF_2007_SILVER, QStringLiteral("银色")},
                         Cmd{ID_VIEW_APPLOOK_OFF_2007_AQUA, QStringLiteral("灰色")},
                         Cmd{ID_VIEW_APPLOOK_WINDOWS_7, QStringLiteral("经典")}}) {
        QAction* a = AddAction(c.first, c.second, skinMenu);
        a->setCheckable(true);
        looks->addAction(a);
        skinMenu->addAction(a);
    }
    skin->setMenu(skinMenu);
    tabRow->addWidget(skin);

    auto* about = new QToolButton(this);
    QAction* aboutAction = AddAction(ID_APP_ABOUT, QStringLiteral("关于"), about);
    aboutAction->setIcon(CommandIcon(ID_APP_ABOUT));
    about->setDefaultAction(aboutAction);
    about->setAutoRaise(true);
    about->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tabRow->addWidget(about);

    // The category page. On a narrow screen panels collapse to one button each, from the right;
    // only what still does not fit scrolls sideways.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("categoryScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pages_ = new QStackedWidget(scroll);
    scroll->setWidget(pages_);
    outer->addWidget(scroll);
    auto* page = new QFrame(pages_);
    page->setObjectName(QStringLiteral("category_安卓"));
    page->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    row_ = row;
    pages_->addWidget(page);

    {
        QGridLayout* grid = AddPanel(row, QStringLiteral("视图"),
                                     {{ID_FILE_OPEN, QStringLiteral("打开")}, {ID_FILE_SAVE, QStringLiteral("保存")}}, true);
        // The "更多" menu button of the view panel: the panes and the status bar.
        auto* more = new QToolButton;
        more->setText(QStringLiteral("更多"));
        more->setPopupMode(QToolButton::InstantPopup);
        more->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        more->setAutoRaise(true);
        auto* menu = new QMenu(more);
        for (const Cmd& c : {Cmd{ID_VIEW_PROJFILE, QStringLiteral("项目管理框")},
                             Cmd{ID_VIEW_CLASSVIEW, QStringLiteral("QUV库")},
                             Cmd{ID_VIEW_OUTPUTWND, QStringLiteral("输出框")},
                             Cmd{ID_VIEW_PROPERTIESWND, QStringLiteral("属性框")},
                             Cmd{ID_VIEW_DECFUNWNDS, QStringLiteral("功能描述框")},
                             Cmd{ID_VIEW_STATUS_BAR, QStringLiteral("状态栏")}}) {
            QAction* a = AddAction(c.first, c.second, menu);
            a->setCheckable(true);
            menu->addAction(a);
            panelTexts_[QStringLiteral("视图")].append(c.second);
        }
        more->setMenu(menu);
        grid->addWidget(more, 0, 2);
        QMenu* collapsedMenu = panels_.last().collapsed->menu();
        collapsedMenu->addSeparator();
        collapsedMenu->addMenu(menu)->setText(more->text());
    }
    AddPanel(row, QStringLiteral("调试"),
             {{ID_QD_DEBUGRUN, QStringLiteral("运行")}, {ID_QD_DEBUGSTEP, QStringLiteral("单步")},
              {ID_QD_DEBUGPRO, QStringLiteral("过程")}, {ID_QD_DEBUGSTOP, QStringLiteral("停止")},
              {ID_QD_NEW_DEL_BP, QStringLiteral("新建/删除断点")}, {ID_QD_DELETEALLBP, QStringLiteral("删除所有断点")}},
             false);
    AddPanel(row, QStringLiteral("生成"),
             {{ID_QD_BUILD, QStringLiteral("生成")}, {ID_QD_APP_SETUP, QStringLiteral("安装")},
              {ID_QD_COMPILE, QStringLiteral("编译")}, {ID_QD_CLEAR, QStringLiteral("清理")},
              {ID_QD_OPENBUILD, QStringLiteral("打开")}},
             false);
    AddPanel(row, QStringLiteral("编辑"),
             {{ID_EDIT_CUT, QStringLiteral("剪切")}, {ID_EDIT_PASTE, QStringLiteral("粘贴")},
              {ID_EDIT_COPY, QStringLiteral("复制")}, {ID_EDIT_DELETE, QStringLiteral("删除")},
              {ID_EDIT_SELECT_ALL, QStringLiteral("全选")}, {ID_EDIT_UNDO, QStringLiteral("撤销")},
              {ID_EDIT_REDO, QStringLiteral("重做")}, {ID_EDIT_FIND, QStringLiteral("查找/替换")},
              {ID_EDIT_ADDCOMMENT, QStringLiteral("注释")}, {ID_EDIT_REMOVECOMMENT, QStringLiteral("取消注释")}},
             false);
    AddPanel(row, QStringLiteral("高级"),
             {{ID_QD_TYPESETTING, QStringLiteral("全文排版")}, {ID_EDIT_TOGGLEFOLDALL, QStringLiteral("功能折叠")},
              {ID_EDIT_GOBACK, QStringLiteral("向后导航")}, {ID_EDIT_GOFORWARD, QStringLiteral("向前导航")}},
             false);
    AddPanel(row, QStringLiteral("内存工具"),
             {{IDC_BTN_MEMSEARCH, QStringLiteral("内存搜索")}, {IDC_BTN_MEMCHANGE, QStringLiteral("内存修改")},
              {IDC_BTN_MEMVIEW, QStringLiteral("内存查看")}},
             false);
    AddPanel(row, QStringLiteral("工具箱"),
             {{ID_ASSISTANT, QStringLiteral("图色助手")}, {ID_BTN_INSTALLQDAPK, QStringLiteral("调试安装")},
              {ID_RESETADBSERVER, QStringLiteral("重启服务")}, {ID_QD_OPENSTARTVIEW, QStringLiteral("示例")},
              {ID_BTN_PLUGIN, QStringLiteral("插件")}, {ID_BTN_USERLOGIN, QStringLiteral("注册\\登录")}},
             false);
    AddPanel(row, QStringLiteral("连接管理"),
             {{ID_DEVICES_MANAGE, QStringLiteral("USB设备管理")}, {ID_WIFI_MANAGER, QStringLiteral("WIFI设备管理")},
              {ID_BTN_DISCONNECT, QStringLiteral("断开连接")}, {ID_BTN_GETAPPINFO, QStringLiteral("APP信息")}},
             false);
    AddPanel(row, QStringLiteral("备份"),
             {{ID_QD_REAL_BAK, QStringLiteral("项目备份")}, {ID_QD_BAKMANAGER, QStringLiteral("备份管理")}}, true);
    AddPanel(row, QStringLiteral("选项"), {{ID_BUTTON_QDSETTING, QStringLiteral("选项")}}, true);
    AddPanel(row, QStringLiteral("开发教学"), {{ID_BTN_BBY, QStringLiteral("视频教程")}}, true);
    AddPanel(row, QStringLiteral("关于"), {{ID_BTN_ABOUT, QStringLiteral("关于")}}, true);
    row->addStretch(1);
    scroll->setFixedHeight(page->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height() + 2);

    for (QAction* a : Actions(ID_QD_DEBUGRUN)) {
        a->setStatusTip(QStringLiteral("启动项目调试"));
        a->setToolTip(QStringLiteral("启动调试 (F5)"));
    }
    for (QAction* a : Actions(ID_ASSISTANT)) {
        a->setStatusTip(QStringLiteral("打开图色助手,需先连接设备"));
        a->setToolTip(QStringLiteral("图色助手"));
    }

    // The ribbon never takes the keyboard: a click on a button (or beside one, on the scrolling
    // category page) leaves the focus where it was, so what the user types next still reaches the
    // active editor. (The menus are windows of their own and keep the keys while they are open.)
    setFocusPolicy(Qt::NoFocus);
    for (QWidget* w : findChildren<QWidget*>())
        if (!w->isWindow())
            w->setFocusPolicy(Qt::NoFocus);
}

// Style icons are decoded when first drawn (building the ribbon measures its buttons at their icon
// size, which needs no picture), and once for all the commands that show the same icon.
QIcon CRibbonBar::CommandIcon(int id)
{
    const int which = CommandStylePixmap(id);
    if (which < 0)
        return QIcon();
    auto it = styleIcons_.find(which);
    if (it == styleIcons_.end())
        it = styleIcons_.insert(which, DeferredStyleIcon(static_cast<QStyle::StandardPixmap>(which)));
    return *it;
}

QAction* CRibbonBar::AddAction(int id, const QString& text, QObject* owner)
{
    auto* a = new QAction(text, owner);
    a->setData(id);
    a->setObjectName(QStringLiteral("cmd_%1").arg(id));
    if (a->icon().isNull())
        a->setIcon(CommandIcon(id));
    connect(a, &QAction::triggered, this, [this, id] { emit commandTriggered(id); });
    actions_.insert(id, a);
    return a;
}

QToolButton* CRibbonBar::AddButton(int id, const QString& text, bool large)
{
    auto* b = new QToolButton;
    QAction* a = AddAction(id, text, b);
    b->setDefaultAction(a);
    b->setAutoRaise(true);
    b->setToolButtonStyle(large ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
    // Never narrower than the text: the panels keep their buttons whole and the frame grows instead.
    b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    b->setObjectName(QStringLiteral("button_%1").arg(id));
    if (!buttons_.contains(id))
        buttons_.insert(id, b);
    return b;
}

QGridLayout* CRibbonBar::AddPanel(QHBoxLayout* category, const QString& name, const QList<Cmd>& commands, bool large)
{
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("panel_") + name);
    panel->setFrameShape(QFrame::NoFrame);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(2, 0, 2, 0);
    v->setSpacing(0);
    auto* grid = new QGridLayout;
    grid->setSpacing(1);
    v->addLayout(grid, 1);
    // Large buttons stand in one row; small ones in columns of three.
    int i = 0;
    for (const Cmd& c : commands) {
        QToolButton* b = AddButton(c.first, c.second, large);
        if (large)
            grid->addWidget(b, 0, i);
        else
            grid->addWidget(b, i % 3, i / 3);
        ++i;
        panelTexts_[name].append(c.second);
    }
    // A panel of large buttons whose button already says the caption does not say it twice.
    bool captionShown = true;
    for (const Cmd& c : commands)
        captionShown = captionShown && !(large && c.second == name);
    if (captionShown) {
        auto* caption = new QLabel(name, panel);
        caption->setAlignment(Qt::AlignHCenter);
        v->addWidget(caption);
    }
    // The panel's stand-in on a narrow ribbon: one button with the panel's commands in its menu.
    auto* collapsed = new QToolButton;
    collapsed->setObjectName(QStringLiteral("collapsedPanel_") + name);
    collapsed->setText(name);
    collapsed->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    collapsed->setPopupMode(QToolButton::InstantPopup);
    collapsed->setAutoRaise(true);
    collapsed->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    auto* menu = new QMenu(collapsed);
    for (const Cmd& c : commands)
        menu->addAction(buttons_.value(c.first) ? buttons_.value(c.first)->defaultAction() : AddAction(c.first, c.second, menu));
    collapsed->setMenu(menu);
    if (!commands.isEmpty())
        collapsed->setIcon(CommandIcon(commands.first().first));
    collapsed->hide();
    auto* wrap = new QWidget;
    auto* h = new QHBoxLayout(wrap);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(panel);
    h->addWidget(collapsed);
    auto* line = new QFrame(wrap);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    h->addWidget(line);
    category->addWidget(wrap);
    panelNames_.append(name);
    panels_.append({name, panel, collapsed});
    return grid;
}

QToolButton* CRibbonBar::CollapsedPanelButton(const QString& panel) const
{
    for (const Panel& p : panels_)
        if (p.name == panel)
            return p.collapsed;
    return nullptr;
}

bool CRibbonBar::PanelCollapsed(const QString& panel) const
{
    for (const Panel& p : panels_)
        if (p.name == panel)
            return !p.collapsed->isHidden();
    return false;
}

void CRibbonBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QMargins m = layout()->contentsMargins();
    FitPanels(width() - m.left() - m.right());
}

void CRibbonBar::FitPanels(int width)
{
    if (!row_)
        return;
    // The widths come from the widgets themselves: hidden ones keep no layout up to date.
    auto* page = qobject_cast<QFrame*>(row_->parentWidget());
    const QMargins rm = row_->contentsMargins();
    int total = (page ? 2 * page->frameWidth() : 0) + rm.left() + rm.right() + row_->spacing() * int(panels_.size());
    QList<int> saving;
    for (const Panel& p : panels_) {
        const auto* wrap = qobject_cast<QBoxLayout*>(p.whole->parentWidget()->layout());
        const QWidget* line = wrap->itemAt(2)->widget();
        total += p.whole->sizeHint().width() + 2 * wrap->spacing() + line->sizeHint().width();
        // A panel of one command gains nothing from a menu: it stays as it is.
        saving.append(p.collapsed->menu()->actions().size() < 2 ? 0
                                                                 : p.whole->sizeHint().width() - p.collapsed->sizeHint().width());
    }
    QList<bool> collapse(panels_.size(), false);
    for (qsizetype i = panels_.size() - 1; i >= 0 && total > width; --i) {
        if (saving[i] <= 0)
            continue;
        collapse[i] = true;
        total -= saving[i];
    }
    for (qsizetype i = 0; i < panels_.size(); ++i) {
        panels_[i].whole->setVisible(!collapse[i]);
        panels_[i].collapsed->setVisible(collapse[i]);
    }
}

QList<int> CRibbonBar::CommandIds() const
{
    QList<int> ids = actions_.uniqueKeys();
    return ids;
}

QStringList CRibbonBar::CategoryNames() const
{
    QStringList names{appButton_->text()};
    for (int i = 0; i < tabs_->count(); ++i)
        names.append(tabs_->tabText(i));
    return names;
}

QStringList CRibbonBar::PanelCommandTexts(const QString& panel) const
{
    return panelTexts_.value(panel);
}

QString CRibbonBar::ElementText(int id) const
{
    if (QToolButton* b = buttons_.value(id))
        return b->defaultAction()->text();
    const QList<QAction*> list = actions_.values(id);
    return list.isEmpty() ? QString() : list.last()->text();
}

void CRibbonBar::SetElementText(int id, const QString& text)
{
    for (QAction* a : actions_.values(id))
        a->setText(text);
}
