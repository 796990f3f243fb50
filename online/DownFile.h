// Downloads one URL into one file on a worker thread. The bytes go to a temporary file beside
// the target, which replaces the target only when the transfer ended cleanly with a 2xx status,
// the announced length arrived whole and the MD5 (when one is given) matches. A failed or
// cancelled download leaves the old file untouched.
#pragma once

#include "core/XThread.h"

#include <QString>
#include <atomic>
#include <functional>

class CDownFile : public xThread {
public:
    enum Result { kFailed = 0, kDone = 1, kMd5Mismatch = 5 };

    CDownFile();
    ~CDownFile() override;

    // expectedMd5: hexadecimal, any case; empty (or 9 characters at most) means no check.
    void SetDownload(const QString& url, const QString& path, const QString& expectedMd5 = QString());

    // Called on the worker thread after every chunk while the length is known.
    using ProgressFn = std::function<void(double speedKBs, int percent)>;
    void SetProgressCallback(ProgressFn fn) { m_progress = std::move(fn); }

    bool IsBusy() const { return m_busy.load(); }
    int GetResult() const { return m_result.load(); }
    qint64 AnnouncedLength() const { return m_announced.load(); }
    qint64 ReceivedCount() const { return m_received.load(); }

protected:
    void Run(void* owner) override;

private:
    QString m_url;
    QString m_path;
    QString m_md5;
    ProgressFn m_progress;
    std::atomic<bool> m_busy{true};
    std::atomic<int> m_result{kFailed};
    std::atomic<qint64> m_announced{0};
    std::atomic<qint64> m_received{0};
};
