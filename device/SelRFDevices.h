// The cloud-phone chooser: one entry "VM" + serial per cloud phone of the author, the first one
// chosen. OK keeps the chosen entry; GetSelectedId gives its serial. Enter is swallowed (it neither
// confirms nor closes); Esc and "取消" cancel.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QPushButton;

class CSelRFDevices : public QDialog {
    Q_OBJECT
public:
    explicit CSelRFDevices(QWidget* parent = nullptr);

    // The serials, before the dialog runs.
    void SetSerials(const QStringList& serials);
    // The chosen serial (the entry without its "VM"); the same on every call.
    QString GetSelectedId() const;

    QComboBox* Combo() const { return combo_; }
    QPushButton* ConfirmButton() const { return confirm_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnConfirm();

    QString selection_;
    QComboBox* combo_;
    QPushButton* confirm_;
    QPushButton* cancel_;
    QCheckBox* dontAsk_;
};
