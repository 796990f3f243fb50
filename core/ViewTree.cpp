#include "core/ViewTree.h"

#include <algorithm>

CViewTree::CViewTree(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
}

void CViewTree::SortChildrenByText(QTreeWidgetItem* item)
{
    if (!item)
        return;
    QList<QTreeWidgetItem*> children = item->takeChildren();
    std::stable_sort(children.begin(), children.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return QString::compare(a->text(0), b->text(0), Qt::CaseSensitive) < 0;
    });
    item->addChildren(children);
}
