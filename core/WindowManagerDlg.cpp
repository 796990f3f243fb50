#include "core/WindowManagerDlg.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

CWindowManagerDlg::CWindowManagerDlg(QMdiArea* area, QWidget* parent) : QDialog(parent), area_(area)
{
    setWindowTitle(QStringLiteral("窗口"));
    auto* h = new QHBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    h->addWidget(list_, 1);
    auto* v = new QVBoxLayout;
    auto* activate = new QPushButton(QStringLiteral("激活"), this);
    auto* closeDocs = new QPushButton(QStringLiteral("关闭窗口"), this);
    auto* done = new QPushButton(QStringLiteral("确定"), this);
    v->addWidget(activate);
    v->addWidget(closeDocs);
    v->addStretch(1);
    v->addWidget(done);
    h->addLayout(v);
    Fill();
    connect(activate, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = list_->currentItem()) {
            auto* w = static_cast<QMdiSubWindow*>(item->data(Qt::UserRole).value<QObject*>());
            if (w)
                area_->setActiveSubWindow(w);
            accept();
        }
    });
    connect(list_, &QListWidget::itemDoubleClicked, activate, &QPushButton::click);
    connect(closeDocs, &QPushButton::clicked, this, [this] {
        QList<QPointer<QMdiSubWindow>> chosen;
        for (QListWidgetItem* item : list_->selectedItems())
            chosen.append(static_cast<QMdiSubWindow*>(item->data(Qt::UserRole).value<QObject*>()));
        for (const QPointer<QMdiSubWindow>& w : chosen)
            if (w)
                w->close();
        Fill();
    });
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
}

void CWindowManagerDlg::Fill()
{
    list_->clear();
    if (!area_)
        return;
    for (QMdiSubWindow* w : area_->subWindowList()) {
        auto* item = new QListWidgetItem(w->windowTitle(), list_);
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(w)));
    }
}
