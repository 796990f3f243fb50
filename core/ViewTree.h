// The tree control of the project and API library panes: its tooltips show above floating panes,
// and children can be ordered by their texts.
#pragma once

#include <QTreeWidget>

class CViewTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit CViewTree(QWidget* parent = nullptr);
    // Orders the children of an item by their texts, compared code unit by code unit
    // (case-sensitive, no locale).
    void SortChildrenByText(QTreeWidgetItem* item);
};
