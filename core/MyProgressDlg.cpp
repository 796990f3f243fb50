#include "core/MyProgressDlg.h"

#include "core/CommandIds.h"
#include "core/TextProgressCtrl.h"

#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

CMyProgressDlg::CMyProgressDlg(WorkerDonePtr operation, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), operation_(std::move(operation))
{
    setObjectName(QStringLiteral("dialog_%1").arg(IDD_PROGRESS));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    bar_ = new CTextProgressCtrl(this);
    bar_->setObjectName(QStringLiteral("control_%1").arg(IDC_PROGRESS_BAR));
    bar_->SetRange(0, 100);
    bar_->SetBarColor(QColor(6, 121, 50));
    v->addWidget(bar_);
    // 225 x 14 dialog units.
    setFixedSize(338, 23);
    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &CMyProgressDlg::OnTick);
}

void CMyProgressDlg::SetText(const QString& text)
{
    bar_->SetText(text);
}

void CMyProgressDlg::showEvent(QShowEvent* event)
{
    step_ = 0;
    bar_->SetPos(0);
    timer_->start();
    QDialog::showEvent(event);
}

void CMyProgressDlg::OnTick()
{
    bar_->SetPos(step_);
    step_ += 5;
    if (step_ > 100)
        step_ = 0;
    if (!operation_ || operation_->IsSet()) {
        timer_->stop();
        accept();
    }
}

void CMyProgressDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    case Qt::Key_Escape:
        if (operation_)
            operation_->Set();
        timer_->stop();
        reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
