#include "imagetools/SetRectDlg.h"

#include "core/MessageBox.h"
#include "maker/TextRecogniser.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QString RegionDisplayText(int x1, int y1, int x2, int y2)
{
    return QStringLiteral("%1,%2,%3,%4 宽高[%5,%6]").arg(x1).arg(y1).arg(x2).arg(y2).arg(qint64(x2) - x1).arg(qint64(y2) - y1);
}

CMySetRectDlg::CMySetRectDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("设置识字找字区域(安卓)"));
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral("填写需要识字与找字的区域，格式为：0,0,2000,2000"), this);
    hint->setObjectName(QStringLiteral("1200"));
    m_edit = new QLineEdit(m_region, this);
    m_edit->setObjectName(QStringLiteral("1201"));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CMySetRectDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CMySetRectDlg::reject);
    layout->addWidget(hint);
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
}

void CMySetRectDlg::accept()
{
    const QString text = m_edit->text();
    const auto v = ParseRegionText(text);
    if (!v) {
        QuvMessageBox(QStringLiteral("错误的范围格式，正确的为【0,0,2000,2000】，请重新输入"));
        return;
    }
    m_region = text;
    m_display = RegionDisplayText(v->x1, v->y1, v->x2, v->y2);
    QDialog::accept();
}
