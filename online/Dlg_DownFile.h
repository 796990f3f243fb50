// The download strip: progress bar, speed text and "取消下载". The download starts when the
// dialog opens; it closes with OK once the whole file has arrived (result 1, or 5 when its MD5
// does not match), as cancelled when the download fails before any data came (result 6 when no
// usable MD5 was given, so nothing was fetched) or the file cannot be written here (result 9),
// and on Cancel. Every download of the strip is
// checked against its MD5 (CDownFile's three-argument SetDownload).
#pragma once

#include "online/DownFile.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class CDlg_DownFile : public QDialog {
    Q_OBJECT
public:
    explicit CDlg_DownFile(QWidget* parent = nullptr);
    ~CDlg_DownFile() override;

    void SetDownload(const QString& url, const QString& path, const QString& expectedMd5);
    int Result() const { return m_result; }
    // The result with why the download failed (CDownFile::Outcome).
    DownloadOutcome Outcome() const { return {m_result, m_down.Outcome().reason}; }
    bool IsDownloading() const { return m_down.IsBusy(); }

    QProgressBar* ProgressBar() const { return m_bar; }
    QLabel* SpeedLabel() const { return m_text; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnDownProgress(double speedKBs, int percent);
    void OnFinished();
    void OnBnClickedCancel();

    QProgressBar* m_bar;
    QLabel* m_text;
    QPushButton* m_cancel;
    CDownFile m_down;
    int m_result = 0;
    bool m_started = false;
};
