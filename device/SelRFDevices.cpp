#include "device/SelRFDevices.h"

#include "core/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kPrefix = QStringLiteral("VM");
}

CSelRFDevices::CSelRFDevices(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dialog_546"));
    combo_ = new QComboBox(this);
    combo_->setObjectName(QStringLiteral("1248"));
    confirm_ = new QPushButton(QStringLiteral("确定"), this);
    confirm_->setObjectName(QStringLiteral("1221"));
    confirm_->setAutoDefault(false);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("1233"));
    cancel_->setAutoDefault(false);
    dontAsk_ = new QCheckBox(QStringLiteral("不在询问"), this);
    dontAsk_->setObjectName(QStringLiteral("1030"));

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("当前在线设备:"), this));
    row->addWidget(combo_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(dontAsk_);
    buttons->addStretch();
    buttons->addWidget(confirm_);
    buttons->addWidget(cancel_);
    auto* v = new QVBoxLayout(this);
    v->addLayout(row);
    v->addLayout(buttons);
    v->addWidget(new QLabel(QStringLiteral("ps:当勾选不在询问时,如果需要切换设备需重新启动quv"), this));

    connect(confirm_, &QPushButton::clicked, this, &CSelRFDevices::OnConfirm);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void CSelRFDevices::SetSerials(const QStringList& serials)
{
    combo_->clear();
    for (const QString& serial : serials)
        combo_->addItem(kPrefix + serial);
    combo_->setCurrentIndex(serials.isEmpty() ? -1 : 0);
}

QString CSelRFDevices::GetSelectedId() const
{
    return selection_.startsWith(kPrefix) ? selection_.mid(kPrefix.size()) : selection_;
}

void CSelRFDevices::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CSelRFDevices::OnConfirm()
{
    if (combo_->currentIndex() < 0) {
        QuvMessageBox(QStringLiteral("请选择需要链接的设备"));
        return;
    }
    selection_ = combo_->currentText();
    accept();
}
