#include "online/DownFile.h"

#include "core/MessageBox.h"
#include "online/HttpSetup.h"
#include "platform/AtomicFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <curl/curl.h>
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
    bool writeFailed = false;
};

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
    if (t->file->Write(QByteArrayView(data, qsizetype(n))) != 0) {
        t->writeFailed = true;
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

void CDownFile::SetDownload(const QString& url, const QString& path, const QString& expectedMd5)
{
    m_url = url;
    m_path = path;
    // The version records carry placeholders of a few characters where no MD5 is known; only a
    // value longer than 9 characters is an MD5 to check.
    const QString md5 = expectedMd5.trimmed();
    m_md5 = md5.size() > 9 ? md5.toLower() : QString();
}

void CDownFile::Run(void* owner)
{
    m_result = kFailed;
    m_received = 0;
    m_announced = 0;
    struct BusyEnd {
        std::atomic<bool>& busy;
        ~BusyEnd() { busy = false; }
    } busyEnd{m_busy};

    QDir().mkpath(QFileInfo(m_path).absolutePath());
    AtomicFile file(m_path); // dropped unless committed
    if (file.Open() != 0)
        return;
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
    const QByteArray url = m_url.toUtf8();
    const std::string agent = "Agent" + std::to_string(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff);
    const std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(curl_slist_append(nullptr, "Accept: */*"),
                                                                     curl_slist_free_all);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L); // a 4xx/5xx status is no download
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteChunk);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    const CURLcode rc = PerformHttp(curl, t.stopped);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

    const qint64 announced = m_announced.load();
    const bool whole = rc == CURLE_OK && !t.writeFailed && status >= 200 && status < 300 && !ShouldStop() &&
                       (announced <= 0 || m_received.load() == announced);
    if (!whole)
        return;
    if (!m_md5.isEmpty() && QString::fromLatin1(hash.result().toHex()) != m_md5) {
        m_result = kMd5Mismatch;
        return;
    }
    if (file.Commit() == 0)
        m_result = kDone;
}
