#include "project/QDVarListCtrl.h"

#include "core/ContextMenus.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <functional>

namespace {
constexpr int kName = 0, kType = 1, kValue = 2;

// The in-place list: closing its drop-down part ends the edit, like giving the focus back.
class InPlaceList : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> onPopupClosed;
    void hidePopup() override
    {
        QComboBox::hidePopup();
        if (onPopupClosed)
            onPopupClosed();
    }
};
} // namespace

CQDVarListCtrl::CQDVarListCtrl(QWidget* parent) : QTableWidget(0, 3, parent)
{
    setObjectName(QStringLiteral("varList"));
    setHorizontalHeaderLabels({QStringLiteral("变量名"), QStringLiteral("类型"), QStringLiteral("值")});
    setColumnWidth(kName, 80);
    setColumnWidth(kType, 80);
    setColumnWidth(kValue, 360);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Every column is read-only; only the array drop-down writes a cell.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
}

QString CQDVarListCtrl::Cell(int row, int column) const
{
    const QTableWidgetItem* it = item(row, column);
    return it ? it->text() : QString();
}

void CQDVarListCtrl::SetVariables(const std::vector<DebugVariable>& records)
{
    CloseInPlaceList(false);
    setRowCount(0);
    arrays_.clear();
    setRowCount(static_cast<int>(records.size()));
    int row = 0;
    for (const DebugVariable& v : records) {
        setItem(row, kName, new QTableWidgetItem(v.name));
        setItem(row, kType, new QTableWidgetItem(v.type));
        // With the hex flag set, integers arrive in the mode the flag shows.
        setItem(row, kValue, new QTableWidgetItem(hex_ && IsIntegerType(v.type) ? IntegerToHexText(v.value) : v.value));
        for (int c = 0; c < 3; ++c)
            item(row, c)->setToolTip(item(row, c)->text());
        if (v.isArray && !v.elements.isEmpty())
            arrays_.push_back(v);
        ++row;
    }
}

void CQDVarListCtrl::ClearVariables()
{
    CloseInPlaceList(false);
    setRowCount(0);
}

QString CQDVarListCtrl::GetVariableValue(const QString& name) const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (Cell(row, kName) != name)
            continue;
        if (Cell(row, kType) != kArrayTypeName)
            return name + QStringLiteral(" = ") + Cell(row, kValue);
        for (const DebugVariable& a : arrays_)
            if (a.name == name)
                return a.elements.join(u'\n');
        return {};
    }
    return {};
}

bool CQDVarListCtrl::HasIntegerRows() const
{
    for (int row = 0; row < rowCount(); ++row)
        if (IsIntegerType(Cell(row, kType)))
            return true;
    return false;
}

void CQDVarListCtrl::ToggleHexDisplay()
{
    for (int row = 0; row < rowCount(); ++row) {
        if (!IsIntegerType(Cell(row, kType)))
            continue;
        QTableWidgetItem* v = item(row, kValue);
        if (!v)
            continue;
        v->setText(hex_ ? HexTextToInteger(v->text()) : IntegerToHexText(v->text()));
    }
    hex_ = !hex_;
}

void CQDVarListCtrl::CopyValue() const
{
    const int row = currentRow();
    if (row >= 0)
        QApplication::clipboard()->setText(Cell(row, kValue));
}

void CQDVarListCtrl::CopyRow() const
{
    const int row = currentRow();
    if (row >= 0)
        QApplication::clipboard()->setText(Cell(row, kName) + u'\t' + Cell(row, kType) + u'\t' + Cell(row, kValue) + u'\t');
}

void CQDVarListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.setObjectName(ContextMenuName(182));
    const bool selected = currentRow() >= 0 && !selectedItems().isEmpty();
    QAction* copyValue = menu.addAction(QStringLiteral("复制值(&C)"), this, &CQDVarListCtrl::CopyValue);
    QAction* copyRow = menu.addAction(QStringLiteral("复制整行(&R)"), this, &CQDVarListCtrl::CopyRow);
    menu.addSeparator();
    QAction* hex = menu.addAction(QStringLiteral("十六进制显示(&H)"), this, &CQDVarListCtrl::ToggleHexDisplay);
    copyValue->setEnabled(selected);
    copyRow->setEnabled(selected);
    hex->setCheckable(true);
    hex->setChecked(hex_);
    hex->setEnabled(HasIntegerRows());
    menu.exec(event->globalPos());
}

void CQDVarListCtrl::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return; // outside every cell: not even the list's own click handling
    QTableWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
        return;
    // The list's own handling has selected and focused the row; the drop-down opens on its value cell.
    if (index.column() != kValue || index.row() != currentRow() || Cell(index.row(), kType) != kArrayTypeName)
        return;
    for (const DebugVariable& a : arrays_) {
        if (a.name == Cell(index.row(), kName) && a.elements.size() > 1) {
            ShowInPlaceList(index.row(), a.elements, Cell(index.row(), kValue));
            return;
        }
    }
}

void CQDVarListCtrl::ShowInPlaceList(int row, const QStringList& elements, const QString& cellText)
{
    CloseInPlaceList(false);
    scrollToItem(item(row, kValue), QAbstractItemView::EnsureVisible);
    const QRect cell = visualRect(model()->index(row, kValue));
    if (cell.width() < 10)
        return;
    auto* combo = new InPlaceList(viewport());
    combo->setObjectName(QStringLiteral("inPlaceCombo"));
    combo->addItems(elements);
    combo->setMaxVisibleItems(std::min<int>(static_cast<int>(elements.size()), 10));
    combo->setGeometry(cell);
    combo->setFont(font());
    int selected = -1;
    for (int i = 0; i < elements.size() && selected < 0; ++i)
        if (elements[i].startsWith(cellText, Qt::CaseInsensitive))
            selected = i;
    combo->setCurrentIndex(selected);
    combo_ = combo;
    comboRow_ = row;
    formerText_ = cellText;
    combo->installEventFilter(this);
    combo->view()->installEventFilter(this); // Esc in the open drop-down part
    // Keys move the choice without ending the edit; Enter, closing the drop-down part or leaving
    // the list keeps it, Esc drops it.
    combo->onPopupClosed = [this] { QTimer::singleShot(0, this, [this] { CloseInPlaceList(true); }); };
    combo->show();
    combo->setFocus(Qt::MouseFocusReason);
}

void CQDVarListCtrl::CloseInPlaceList(bool commit)
{
    if (!combo_)
        return;
    QComboBox* combo = combo_;
    combo_ = nullptr;
    combo->removeEventFilter(this);
    combo->view()->removeEventFilter(this);
    if (commit && comboRow_ >= 0 && comboRow_ < rowCount())
        if (QTableWidgetItem* v = item(comboRow_, kValue))
            v->setText(combo->currentIndex() >= 0 ? combo->currentText() : formerText_);
    comboRow_ = -1;
    combo->hide();
    combo->deleteLater();
}

bool CQDVarListCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && combo_ && watched != combo_ && watched == combo_->view()
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Esc restores the cell whether or not the drop-down part is open.
        CloseInPlaceList(false);
        setFocus();
        return true;
    }
    if (watched == combo_) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape) {
                CloseInPlaceList(false); // the cell keeps its former text
                setFocus();
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                CloseInPlaceList(true);
                setFocus();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Losing the focus to the combo's own popup keeps it open.
            auto* combo = static_cast<QComboBox*>(watched);
            QWidget* popup = combo->view() ? combo->view()->window() : nullptr;
            if (!popup || !popup->isVisible())
                QTimer::singleShot(0, this, [this] { CloseInPlaceList(true); });
        }
    }
    return QTableWidget::eventFilter(watched, event);
}

void CQDVarListCtrl::scrollContentsBy(int dx, int dy)
{
    // Scrolling commits and closes an open drop-down list first.
    CloseInPlaceList(true);
    QTableWidget::scrollContentsBy(dx, dy);
}
