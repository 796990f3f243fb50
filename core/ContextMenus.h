// The program's named context menus: each name stands for one menu resource, and the code that
// shows a menu gives it its name (as the menu's object name), so that the menu can be found by
// either.
#pragma once

#include <QString>
#include <vector>

struct NamedContextMenu {
    QString name;
    int resource;
};

// The menus in their registration order.
const std::vector<NamedContextMenu>& LoadContextMenus();
// The name of a menu resource; empty for a menu without a name.
QString ContextMenuName(int resource);
