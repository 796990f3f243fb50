#include "online/Dlg_DownFile.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace {
// The speed text is refreshed at most once per 30 ms, shared by all download strips.
QElapsedTimer& SpeedTextClock()
{
    static QElapsedTimer clock;
    return clock;
}
} // namespace

CDlg_DownFile::CDlg_DownFile(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_bar(new QProgressBar(this)),
      m_text(new QLabel(QStringLiteral("Static"), this)),
      m_cancel(new QPushButton(QString::fromUtf8("取消下载"), this))
{
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_text->setMinimumWidth(220);
    m_cancel->setAutoDefault(false);
    auto* lay = new QHBoxLayout(this);
    lay->addWidget(m_bar, 1);
    lay->addWidget(m_text);
    lay->addWidget(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, &CDlg_DownFile::OnBnClickedCancel);

    QPointer<CDlg_DownFile> self(this);
    m_down.SetProgressCallback([self](double speed, int percent) {
        QMetaObject::invokeMethod(
            qApp, [self, speed, percent] { if (self) self->OnDownProgress(speed, percent); }, Qt::QueuedConnection);
    });
}

CDlg_DownFile::~CDlg_DownFile()
{
    // The worker may be waiting for the interface thread (its one message box), so the wait
    // keeps events flowing.
    m_down.Terminate();
    while (!m_down.Wait(20))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void CDlg_DownFile::SetDownload(const QString& url, const QString& path, const QString& expectedMd5)
{
    m_down.SetDownload(url, path, expectedMd5);
}

void CDlg_DownFile::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (m_started)
        return;
    m_started = true;
    m_down.Start(this);
    // The end of the worker is watched from here; the worker itself never touches the dialog.
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, poll] {
        if (m_down.IsBusy())
            return;
        poll->stop();
        OnFinished();
    });
    poll->start(20);
}

void CDlg_DownFile::OnDownProgress(double speedKBs, int percent)
{
    QElapsedTimer& clock = SpeedTextClock();
    if (!clock.isValid() || clock.elapsed() > 29) {
        m_text->setText(QString::asprintf("正在下载文件  下载速度:%4.1f KB/秒", speedKBs));
        clock.start();
    }
    m_bar->setValue(percent);
}

void CDlg_DownFile::OnFinished()
{
    m_down.Wait(); // the busy flag is down: the body is returning
    m_result = m_down.GetResult();
    const bool allArrived = m_down.ReceivedCount() > 0 &&
                            (m_down.AnnouncedLength() <= 0 || m_down.ReceivedCount() == m_down.AnnouncedLength());
    if (m_result == CDownFile::kDone || m_result == CDownFile::kMd5Mismatch || allArrived) {
        m_bar->setValue(100);
        accept();
    } else if (m_down.ReceivedCount() == 0 || m_result == CDownFile::kNotWritten) {
        reject(); // failed before any data came, or nothing more can be kept
    }
    // A download that broke part way stays at its last percentage until Cancel.
}

void CDlg_DownFile::OnBnClickedCancel()
{
    m_down.Terminate();
    reject();
}

void CDlg_DownFile::keyPressEvent(QKeyEvent* e)
{
    // Neither Enter nor Esc closes the strip.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
