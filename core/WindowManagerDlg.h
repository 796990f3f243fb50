// The windows dialog: lists the open documents; activate or close the chosen ones.
#pragma once

#include <QDialog>

class QListWidget;
class QMdiArea;

class CWindowManagerDlg : public QDialog {
    Q_OBJECT
public:
    CWindowManagerDlg(QMdiArea* area, QWidget* parent = nullptr);

private:
    void Fill();
    QMdiArea* area_;
    QListWidget* list_;
};
