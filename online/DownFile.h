// Downloads one URL into one file on a worker thread. The bytes go to a temporary file beside
// the target, which replaces the target only when the transfer ended cleanly with a 2xx status
// and the file is known to be whole. A failed, cut or unchecked download leaves the old file
// untouched.
//
// A download is whole when its end can be told (the announced length arrived, the chunked body
// ended with its last chunk, or the protocol frames the body) or, where the server simply closed
// the connection, only when the expected MD5 matches: a body without length or framing that was
// cut short looks exactly like a whole one.
//
// A download with an expected MD5 (the files of the version records: runtimes, template,
// catalogue, plug-ins) replaces the target only when that MD5 is 32 hexadecimal digits and the
// file's MD5 matches it; anything else there (none, a placeholder such as "null") refuses the
// download before a byte is fetched.
//
// A download that starts on https:// follows redirects to https:// only: one sent on to plain
// http:// stops there, before a byte of it is kept. A target that cannot be made or written here
// (a folder that may not be written, a full disk) is told apart from a failure on the way, with the
// path and the system's reason.
#pragma once

#include "core/XThread.h"

#include <QString>
#include <atomic>
#include <functional>

// Whether `text` (blanks around it aside) is an MD5 as the version records give it: 32
// hexadecimal digits, either case.
bool IsMd5Hex(const QString& text);

struct DownloadOutcome;

class CDownFile : public xThread {
public:
    enum Result {
        kFailed = 0,      // no answer, an error status, a broken transfer, a stop, or the file not written
        kDone = 1,        // the target was replaced
        kMd5Mismatch = 5, // the file arrived, its MD5 is not the expected one
        kNoMd5 = 6,       // no usable MD5 was given: nothing was fetched
        kNotWhole = 7,    // the body's end cannot be told and no MD5 vouches for it
        kInsecureRedirect = 8, // an https:// download was sent on to an address that is not https://
        kNotWritten = 9,  // the target could not be made or written here (LocalFailure says why)
    };

    CDownFile();
    ~CDownFile() override;

    // A download checked only for its whole arrival (a picture the server makes on request).
    void SetDownload(const QString& url, const QString& path);
    // A download that must match `expectedMd5` (32 hexadecimal digits, any case) to replace the
    // file; any other text there refuses it with kNoMd5.
    void SetDownload(const QString& url, const QString& path, const QString& expectedMd5);

    // Called on the worker thread after every chunk while the length is known.
    using ProgressFn = std::function<void(double speedKBs, int percent)>;
    void SetProgressCallback(ProgressFn fn) { m_progress = std::move(fn); }

    bool IsBusy() const { return m_busy.load(); }
    int GetResult() const { return m_result.load(); }
    qint64 AnnouncedLength() const { return m_announced.load(); }
    qint64 ReceivedCount() const { return m_received.load(); }
    // What became of the download, once it has ended (a plain failure until then).
    DownloadOutcome Outcome() const;

protected:
    void Run(void* owner) override;

private:
    QString m_url;
    QString m_path;
    bool m_md5Required = false;
    QString m_md5; // lower case; empty when not required or not usable
    QString m_reason; // why it failed (DownloadOutcome::reason); written by the worker before the busy flag goes down
    ProgressFn m_progress;
    std::atomic<bool> m_busy{true};
    std::atomic<int> m_result{kFailed};
    std::atomic<qint64> m_announced{0};
    std::atomic<qint64> m_received{0};
};

// What became of a download, as its callers hand it on: CDownFile's result and why it failed. For
// kNotWritten the reason holds the target's path and the system's reason, on lines of their own
// (and a line naming a copy that kept the new content whole, if one did); for kFailed why the
// transfer failed (TransferFailureReason: a certificate not trusted, an authorities' bundle that
// cannot be read, an error status, a redirect loop, the connection; an address that does not
// read), empty where it was stopped or cancelled.
struct DownloadOutcome {
    DownloadOutcome(int r = CDownFile::kFailed, QString why = QString()) : result(r), reason(std::move(why)) {}
    int result;
    QString reason;
};

// Why the checks refused a download with this result, as the author is told it; empty for kDone,
// for kNotWritten and for a failure of the transfer, whose reason the outcome carries.
QString DownloadRefusalText(int result);
// Why a download failed: the refusal, the file that could not be written with its path and the
// system's reason, or why the transfer failed. Empty for a download that was stopped or cancelled.
QString DownloadFailureReason(const DownloadOutcome& outcome);
// The message for a failed download. `message` is the caller's own, for a failure on the server's
// side or on the way, followed by why the transfer failed; a refusal's reason goes on a line before
// it. A file that could not be written here is said instead, with its path and the system's
// reason: no other server would help there.
QString DownloadFailureMessage(const QString& message, const DownloadOutcome& outcome);
