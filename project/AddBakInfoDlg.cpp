#include "project/AddBakInfoDlg.h"

#include "core/BackupStore.h"
#include "core/MessageBox.h"
#include "platform/RegularFile.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

CQDAddBakInfo::CQDAddBakInfo(const QString& bakFolder, const QString& bakName, const QString& initRemark,
                             const QString& project, bool saveOnAccept, QWidget* parent)
    : QDialog(parent), m_strBakFolder(bakFolder), m_strBakName(bakName), m_strInitRemark(initRemark),
      m_strRemark(initRemark), saveOnAccept_(saveOnAccept)
{
    setWindowTitle(QStringLiteral("设置备份项目 %1 备注").arg(project));
    auto* row = new QHBoxLayout(this);
    edit_ = new QLineEdit(m_strRemark, this);
    edit_->setObjectName(QStringLiteral("remark"));
    edit_->setMinimumWidth(280);
    row->addWidget(edit_);
    ok_ = new QPushButton(QStringLiteral("确 定"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    // Enter is the dialog's own key (it saves, then closes with 1), not the button's.
    ok_->setAutoDefault(false);
    ok_->setDefault(false);
    row->addWidget(ok_);
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (SaveRemark())
            done(kButton);
    });
}

bool CQDAddBakInfo::SaveRemark()
{
    const QString text = edit_->text();
    if (!RemarkFits(text)) {
        QuvMessageBox(QStringLiteral("备注中有无法保存的字符，请修改后再试！"), MB_OK | MB_ICONWARNING);
        return false;
    }
    if (saveOnAccept_) {
        const QString file = RemarkFilePath(m_strBakFolder, m_strBakName);
        if (const WriteResult result = WriteRemarkFile(m_strBakFolder, m_strBakName, text); result.failed()) {
            QuvMessageBox(QStringLiteral("保存备注失败！请检查目录%1\n%2\n%3").arg(m_strBakFolder, file, WriteFailureReason(file, result)),
                          MB_OK | MB_ICONWARNING);
            return false;
        }
    }
    m_strRemark = text;
    return true;
}

void CQDAddBakInfo::reject()
{
    done(kCancelled);
}

void CQDAddBakInfo::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (SaveRemark())
            done(kEnter);
        return;
    }
    QDialog::keyPressEvent(event);
}
