// The recognition region dialog of the Android mode: the author types "x1,y1,x2,y2". OK takes a
// text of exactly four comma-separated parts (each read as a leading decimal number) and gives the
// text as typed and its display form "x1,y1,x2,y2 宽高[w,h]"; any other text is refused with a
// message and the dialog stays open.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

class CMySetRectDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMySetRectDlg(QWidget* parent = nullptr);

    QString RegionText() const { return m_region; }
    QString DisplayText() const { return m_display; }
    QLineEdit* RegionEdit() const { return m_edit; }

    void accept() override;

private:
    QString m_region = QStringLiteral("0,0,2000,2000");
    QString m_display;
    QLineEdit* m_edit;
};

// "%d,%d,%d,%d 宽高[%d,%d]"
QString RegionDisplayText(int x1, int y1, int x2, int y2);
