#include "online/DownFile.h"

#include "core/MessageBox.h"
#include "online/HttpSetup.h"
#include "online/WininetHttp.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <curl/curl.h>
#include <filesystem>
#include <memory>

namespace {

struct Transfer {
    CDownFile* self;
    AtomicFile* file;
    QCryptographicHash* hash;
    CURL* curl;
    QElapsedTimer clock;
    std::atomic<qint64>* announced;
    std::atomic<qint64>* received;
    const CDownFile::ProgressFn* progress;
    std::function<bool()> stopped;
    WriteResult written; // of the file, where a chunk could not be written
    bool chunked = false; // the last response's body comes in chunks, whose last one marks its end
};

// Notes whether the response that the body belongs to is chunked. Each response (a redirect, an
// interim "100 Continue") begins with its status line, which forgets what the one before said.
size_t ReadHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        t->chunked = false;
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        if (line.left(colon).trimmed().compare("Transfer-Encoding", Qt::CaseInsensitive) == 0
            && line.mid(colon + 1).toLower().contains("chunked"))
            t->chunked = true;
    }
    return n;
}

size_t WriteChunk(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->stopped())
        return 0;
    if (t->announced->load() == 0) {
        curl_off_t length = -1;
        curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0)
            t->announced->store(length);
    }
    if (WriteResult written = t->file->Write(QByteArrayView(data, qsizetype(n))); written.failed()) {
        t->written = std::move(written);
        return 0;
    }
    t->hash->addData(QByteArrayView(data, qsizetype(n)));
    const qint64 got = t->received->fetch_add(qint64(n)) + qint64(n);
    const qint64 total = t->announced->load();
    if (total > 0 && *t->progress) {
        const int percent = int(double(got) / double(total) * 100.0);
        const double seconds = std::max<qint64>(t->clock.elapsed(), 10) / 1000.0;
        (*t->progress)(double(got) / seconds / 1024.0, std::min(percent, 100));
    }
    return n;
}

} // namespace

CDownFile::CDownFile() = default;

CDownFile::~CDownFile() { StopAndWait(); }

bool IsMd5Hex(const QString& text)
{
    static const QRegularExpression md5(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    return md5.match(text.trimmed()).hasMatch();
}

QString DownloadRefusalText(int result)
{
    switch (result) {
    case CDownFile::kNoMd5: return QStringLiteral("服务器没有给出该文件的MD5校验码,文件未下载,原文件保持不变");
    case CDownFile::kMd5Mismatch: return QStringLiteral("下载的文件MD5校验失败,文件未使用,原文件保持不变");
    case CDownFile::kNotWhole: return QStringLiteral("下载的文件不完整,文件未使用,原文件保持不变");
    case CDownFile::kInsecureRedirect:
        return QStringLiteral("服务器把https下载转到了不加密的地址,文件未下载,原文件保持不变");
    default: return QString();
    }
}

QString DownloadFailureReason(const DownloadOutcome& outcome)
{
    switch (outcome.result) {
    case CDownFile::kNotWritten: return QStringLiteral("文件无法写入,原文件保持不变\n") + outcome.reason;
    case CDownFile::kFailed: return outcome.reason;
    default: return DownloadRefusalText(outcome.result);
    }
}

QString DownloadFailureMessage(const QString& message, const DownloadOutcome& outcome)
{
    const QString why = DownloadFailureReason(outcome);
    if (why.isEmpty())
        return message;
    switch (outcome.result) {
    case CDownFile::kNotWritten: return QStringLiteral("下载失败! ") + why;
    case CDownFile::kFailed: return message + u'\n' + why;
    default: return why + u'\n' + message;
    }
}

DownloadOutcome CDownFile::Outcome() const
{
    // The reason is written by the worker before the busy flag goes down.
    if (IsBusy())
        return {};
    return {GetResult(), m_reason};
}

void CDownFile::SetDownload(const QString& url, const QString& path)
{
    m_url = url;
    m_path = path;
    m_md5Required = false;
    m_md5.clear();
}

void CDownFile::SetDownload(const QString& url, const QString& path, const QString& expectedMd5)
{
    m_url = url;
    m_path = path;
    m_md5Required = true;
    m_md5 = IsMd5Hex(expectedMd5) ? expectedMd5.trimmed().toLower() : QString();
}

void CDownFile::Run(void* owner)
{
    m_result = kFailed;
    m_received = 0;
    m_announced = 0;
    m_reason.clear();
    struct BusyEnd {
        std::atomic<bool>& busy;
        ~BusyEnd() { busy = false; }
    } busyEnd{m_busy};
    const auto notWritten = [this](const WriteResult& result) {
        m_reason = m_path + u'\n' + WriteFailureReason(m_path, result);
        m_result = kNotWritten;
    };

    // Without an MD5 to check it against, a file of a version record is not fetched at all.
    if (m_md5Required && m_md5.isEmpty()) {
        m_result = kNoMd5;
        return;
    }
    std::error_code made;
    std::filesystem::create_directories(QFile::encodeName(QFileInfo(m_path).absolutePath()).toStdString(), made);
    if (made)
        return notWritten(made.value());
    AtomicFile file(m_path); // dropped unless committed
    if (const WriteResult opened = file.Open(); opened.failed())
        return notWritten(opened);
    HttpPolicy policy;
    policy.followRedirects = true;
    const CurlHandle handle = NewHttpHandle(policy);
    if (!handle) {
        QuvMessageBox(QString::fromUtf8("Internet连接错误!"));
        return;
    }
    CURL* curl = handle.get();
    QCryptographicHash hash(QCryptographicHash::Md5);
    Transfer t{this, &file, &hash, curl, {}, &m_announced, &m_received, &m_progress, [this] { return ShouldStop(); }};
    t.clock.start();
    const std::string agent = "Agent" + std::to_string(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff);
    const std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(curl_slist_append(nullptr, "Accept: */*"),
                                                                     curl_slist_free_all);
    const std::optional<HttpAddress> address = SetHttpAddress(curl, m_url.toStdString());
    if (!address) {
        m_reason = CWininetHttp::ErrorText(Hir_IllegalUrl) + QStringLiteral(": ") + m_url;
        return;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L); // a 4xx/5xx status is no download
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteChunk);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    const CURLcode rc = PerformHttp(curl, t.stopped);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (t.written.failed())
        return notWritten(t.written);
    if (address->secure && RedirectRefused(curl, rc)) {
        m_result = kInsecureRedirect;
        return;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    long version = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
    // curl itself fails a transfer whose announced length or chunked end did not arrive; HTTP/2
    // and later end every body with a frame of their own.
    const bool endKnown = length >= 0 || t.chunked || (version != 0 && version >= CURL_HTTP_VERSION_2_0);
    const bool arrived = rc == CURLE_OK && status >= 200 && status < 300 && !ShouldStop() &&
                         (length < 0 || m_received.load() == length);
    if (!arrived) {
        // Why, unless the download was stopped: the author decides whether another try may help.
        if (!ShouldStop())
            m_reason = TransferFailureReason(curl, rc, errorBuffer);
        return;
    }
    if (!m_md5.isEmpty() && QString::fromLatin1(hash.result().toHex()) != m_md5) {
        m_result = kMd5Mismatch;
        return;
    }
    if (!endKnown && m_md5.isEmpty()) {
        m_result = kNotWhole; // the connection's end may have cut it anywhere
        return;
    }
    if (const WriteResult committed = file.Commit(); committed.failed())
        return notWritten(committed);
    m_result = kDone;
}
