// Keeping the packer's template (app/ and appbak/ below the work root) in step with the release
// package: one decision from three versions, the rebuild, and the procedure the package build
// and the Tools command call.
//
// The rebuild decodes the release package beside the current template (app.new, appbak.new) and
// swaps the new folders in only when the whole job worked, so a failed or interrupted rebuild
// leaves the old template usable. The work root itself is never removed.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

enum class PackTemplateAction {
    Current, // the template is as new as the server's package
    Rebuild, // the local package is current but the template is not: rebuild without asking
    Ask,     // the local package is behind the server's: offer the download, then rebuild
};

// Versions without a "." stand for "none": the template's as 0.0.2, the local package's as 0.0.1
// and the server's as 0.0.3.
PackTemplateAction DecidePackTemplateUpdate(QString templateVersion, QString localVersion, QString serverVersion);

enum class RebuildResult { Done, MissingFiles, DecodeFailed, BackupFailed, SwapFailed };

// The rebuild job: decodes `releasePackage` into <workRoot>/app.new, backs up its smali, res,
// manifest and apktool.yml into appbak.new, then swaps both in. `status` gets the progress texts;
// *toolOutput the decoder's output when it failed.
RebuildResult RebuildPackTemplate(const QString& workRoot, const QString& releasePackage,
                                  const std::function<void(const QString&)>& status, QString* toolOutput = nullptr);

// The rebuild dialog: "生成环境" starts the job on a worker; the dialog ends with OK when the job
// finished, with cancel when it failed, was refused or took longer than 600 s. Enter and Esc
// cancel before the job starts; while it runs, a request to close only shows the wait message.
class CDlg_Unpacket : public QDialog {
    Q_OBJECT
public:
    explicit CDlg_Unpacket(QString releasePackage, QWidget* parent = nullptr);
    ~CDlg_Unpacket() override;

    QPushButton* BuildButton() const { return build_; }
    QLabel* StatusLabel() const { return status_; }
    static constexpr int kJobLimitMs = 600000;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    struct Job;
    void OnBnClickedBuild();
    void OnTimer();

    QString package_;
    QPushButton* build_;
    QLabel* status_;
    QProgressBar* bar_;
    QTimer* timer_;
    std::shared_ptr<Job> job_; // shared with the worker, which may outlive the dialog
    qint64 startedMs_ = 0;
};

// What the procedure shows; tests replace the dialogs. Both run on the interface thread; empty
// members use the real dialogs.
struct PackTemplateUi {
    std::function<int(const QString& url, const QString& path, const QString& md5)> download; // CDownFile's result
    std::function<bool(const QString& releasePackage)> rebuild;
};

// 1 when packing may go on, 0 when the author declined, the download failed or the rebuild did
// not finish. Any thread; the dialogs and message boxes run on the interface thread.
int UpdatePackTemplate(const PackTemplateUi& ui = {});
