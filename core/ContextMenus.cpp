#include "core/ContextMenus.h"

const std::vector<NamedContextMenu>& LoadContextMenus()
{
    static const std::vector<NamedContextMenu> menus = {
        {QStringLiteral("编辑"), 119},
        {QStringLiteral("T文件编辑器右键菜单"), 489},
        {QStringLiteral("XML编辑器右键菜单"), 346},
        {QStringLiteral("项目管理目录右键菜单"), 474},
        {QStringLiteral("加载项目右键菜单"), 478},
        {QStringLiteral("导入资源右键菜单"), 327},
        {QStringLiteral("资源与界面操作右键菜单"), 328},
        {QStringLiteral("编辑界面跳转指定行"), 485},
        {QStringLiteral("热键设置弹出菜单"), 472},
        {QStringLiteral("字库编辑弹出菜单"), 375},
        {QStringLiteral("输出栏信息展示与操作"), 182},
        {QStringLiteral("输出列表信息的操作"), 473},
        {QStringLiteral("截图状态下右键操作菜单"), 317},
        {QStringLiteral("图像展示下右键操作菜单"), 325},
        {QStringLiteral("T文件下右键操作菜单"), 476},
    };
    return menus;
}

QString ContextMenuName(int resource)
{
    for (const NamedContextMenu& m : LoadContextMenus())
        if (m.resource == resource)
            return m.name;
    return QString();
}
