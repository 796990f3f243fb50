// The label editor of the project pane: at most 260 characters, and its end is handed to the
// pane's rename steps instead of being written into the item.
#pragma once

#include <QStyledItemDelegate>

class CMyProjectsManagerView;

class LabelEditDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LabelEditDelegate(CMyProjectsManagerView* pane);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

protected:
    // Ctrl+C in the editor first puts the label as it was before the edit on the clipboard; the
    // editor then copies its selection, if it has one, as usual.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CMyProjectsManagerView* pane_;
};
