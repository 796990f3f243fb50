// The remark dialog of a manual backup "设置备份项目 <project> 备注": one line of text and the button
// "确 定". exec() gives 0 when the button closed it, 1 when Enter did, 2 when it was cancelled (Esc or
// the close box; nothing is written then). The program's end leaves exec() with 0 too: callers run
// it through RunDialog with kCancelled for an end that no answer closed. A remark that the system code page cannot hold is refused
// with a message and the dialog stays open.
//
// With `saveOnAccept` the remark file "<root>/<backup name>.txt" is written before the dialog closes
// (a remark that cannot be written keeps it open); without it the caller writes the remark, once the
// backup folder exists.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

class CQDAddBakInfo : public QDialog {
    Q_OBJECT
public:
    enum Result { kButton = 0, kEnter = 1, kCancelled = 2 };

    CQDAddBakInfo(const QString& bakFolder, const QString& bakName, const QString& initRemark,
                  const QString& project, bool saveOnAccept, QWidget* parent = nullptr);

    // Reads the edit into m_strRemark and, with saveOnAccept, writes the remark file. False (with a
    // message) when the remark cannot be stored.
    bool SaveRemark();
    void reject() override;

    QString m_strBakFolder;
    QString m_strBakName;
    QString m_strInitRemark;
    QString m_strRemark;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool saveOnAccept_;
    QLineEdit* edit_;
    QPushButton* ok_;
};
