// The debug variable list: one row per variable of the paused script (name, type, value). An
// array shows its first element; a click on that cell opens an in-place drop-down list of all its
// elements (Enter or a choice keeps the chosen one, Esc restores the cell). The context menu copies
// a value or a row and switches integers between decimal and hexadecimal.
#pragma once

#include "project/DebugVariable.h"

#include <QComboBox>
#include <QPointer>
#include <QTableWidget>
#include <vector>

class CQDVarListCtrl : public QTableWidget {
    Q_OBJECT
public:
    explicit CQDVarListCtrl(QWidget* parent = nullptr);

    // Replaces every row; closes an open drop-down list without writing its text. The hex flag
    // stays as it was, and integer values are shown in its mode.
    void SetVariables(const std::vector<DebugVariable>& records);
    // Deletes the rows and closes the drop-down list; the array records stay.
    void ClearVariables();

    // "name = value", or an array's elements joined by "\n"; empty when the name is not listed.
    QString GetVariableValue(const QString& name) const;

    void ToggleHexDisplay();
    bool HexDisplay() const { return hex_; }
    bool HasIntegerRows() const;
    void CopyValue() const;
    void CopyRow() const;

    // The open drop-down list, or nullptr.
    QComboBox* InPlaceCombo() const { return combo_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void ShowInPlaceList(int row, const QStringList& elements, const QString& cellText);
    void CloseInPlaceList(bool commit);
    QString Cell(int row, int column) const;

    std::vector<DebugVariable> arrays_;
    QPointer<QComboBox> combo_;
    int comboRow_ = -1;
    QString formerText_;
    bool hex_ = false;
};
