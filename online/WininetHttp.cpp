#include "online/WininetHttp.h"

#include "online/HttpSetup.h"
#include "platform/RegularFile.h"

#include <QFile>

#include <curl/curl.h>
#include <iterator>
#include <json/json.h>
#include <memory>

namespace {

struct HttpError {
    int code;
    QString reason; // why, where TLS or this machine's set-up of it failed
};

size_t AppendBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Extra request header text ("Name: value\r\nName2: value2\r\n") as curl's list. A header text is
// cut at its first zero byte, like any C string header.
curl_slist* HeaderList(const std::string& header)
{
    curl_slist* list = nullptr;
    const std::string text = header.substr(0, header.find('\0'));
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        if (!line.empty())
            list = curl_slist_append(list, line.c_str());
        pos = end + 2;
    }
    // curl would otherwise hold back larger bodies until the server says "100 Continue".
    list = curl_slist_append(list, "Expect:");
    return list;
}

// The failure code for a curl result: a certificate refused, TLS not set up here, no connection made, the connection
// broke while the body came in, or the request could not be sent or answered. `tlsReason`: the
// result's TlsFailureReason.
int CodeForCurlError(CURL* h, CURLcode rc, const QString& tlsReason)
{
    if (IsCertificateRefusal(rc))
        return Hir_CertRefused;
    // This machine's set-up of TLS (an authorities' bundle that cannot be read): nothing was sent.
    if (rc == CURLE_SSL_CACERT_BADFILE)
        return Hir_InitErr;
    // No TLS session came about: a server that does not speak it, or another fault of TLS.
    if (!tlsReason.isEmpty())
        return Hir_ConnectErr;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t connectTime = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectTime);
    if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_CONNECT || rc == CURLE_UNSUPPORTED_PROTOCOL ||
        rc == CURLE_URL_MALFORMAT || connectTime == 0)
        return Hir_ConnectErr;
    if (status > 0)
        return Hir_DownloadErr; // headers came, the body did not arrive whole
    return Hir_SendErr;
}

// The status of an answer that is no reply, with where a redirect leads.
QString StatusReason(CURL* h, long status)
{
    QString reason = QStringLiteral("HTTP %1").arg(status);
    char* location = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location && *location)
        reason += QStringLiteral(", 转向 ") + QString::fromUtf8(location);
    return reason;
}

} // namespace

std::string MakeMultipartHeader(const std::string& boundary)
{
    return "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n";
}

std::string MakeMultipartFileHead(const std::string& boundary, const std::string& fileName)
{
    return "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\"" + fileName + "\"" +
           "\r\n" + "Content-Type: text/plain" + "\r\n\r\n";
}

std::string MakeMultipartTail(const std::string& boundary)
{
    return "\r\n--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"submitted \"" + "\r\n\r\n" +
           "hello" + "\r\n" + "--" + boundary + "--" + "\r\n";
}

CWininetHttp::CWininetHttp()
{
    static const char* const texts[] = {
        "成功", "初始化失败", "连接HTTP服务器失败", "发送请求失败", "查询HTTP请求头失败", "页面不存在",
        "无效的URL", "创建文件失败", "下载失败", "获取域名对应的地址失败", "套接字错误", "用户取消下载",
        "文件太大，缓冲区不足", "HTTP请求头错误", "参数错误，空指针，空字符", "未知的错误",
        "服务器证书验证失败", "服务器返回错误状态",
    };
    for (int i = 0; i < int(std::size(texts)); ++i)
        m_errors[i] = QString::fromUtf8(texts[i]);
}

CWininetHttp::~CWininetHttp() { Close(); }

QString CWininetHttp::ErrorText(int code)
{
    static const CWininetHttp table;
    auto it = table.m_errors.find(code);
    return it == table.m_errors.end() ? QString() : it->second;
}

void CWininetHttp::SetError(int code, const QString& reason)
{
    // Where the client knows why (TLS, the status, the address), the reason follows the text: the
    // author checks the setting, the server or this machine with it.
    std::lock_guard<std::mutex> l(m_mutex);
    m_errorText = m_errors[code];
    if (!reason.isEmpty())
        m_errorText += QStringLiteral(": ") + reason;
    m_errorReason = reason;
    m_errorCode = code;
    m_success = false;
}

void CWininetHttp::Refuse(int code, const QString& reason)
{
    Begin();
    SetError(code, reason);
}

void CWininetHttp::Begin()
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_errorText.clear();
    m_errorReason.clear();
    m_errorCode = Hir_Success;
    m_reply.clear();
}

void CWininetHttp::Close() { m_abort = true; }

bool CWininetHttp::Request(const std::string& url, int timeoutMs, const std::string& header, const std::string& body)
{
    Begin();
    if (url.empty()) {
        SetError(Hir_ParamErr);
        return false;
    }
    if (timeoutMs <= 0)
        timeoutMs = 1;
    m_abort = false;
    DoRequest(url, Hr_Post, header, body, timeoutMs);
    std::lock_guard<std::mutex> l(m_mutex);
    return m_success;
}

void CWininetHttp::DoRequest(const std::string& url, HttpRequest kind, const std::string& header,
                             const std::string& body, int timeoutMs)
{
    std::string reply;
    try {
        // The caller's wait is the limit, for the connection and for the whole exchange.
        HttpPolicy policy;
        if (timeoutMs > 0) {
            policy.connectTimeoutMs = timeoutMs;
            policy.totalTimeoutMs = timeoutMs;
        }
        const CurlHandle c = NewHttpHandle(policy);
        if (!c)
            throw HttpError{Hir_InitErr, {}};
        char errorBuffer[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(c.get(), CURLOPT_USERAGENT, "Http-connect");
        const std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(HeaderList(header), curl_slist_free_all);
        if (QString why; !SetHttpAddress(c.get(), url, &why))
            throw HttpError{Hir_IllegalUrl, why};
        curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, headers.get());
        if (kind == Hr_Post) {
            curl_easy_setopt(c.get(), CURLOPT_POST, 1L);
            curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
            curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, body.data());
        }
        curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, AppendBody);
        curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &reply);
        const CURLcode rc = PerformHttp(c.get(), [this] { return m_abort.load(); });
        curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, nullptr);
        if (rc != CURLE_OK) {
            const QString tlsReason = TlsFailureReason(rc, errorBuffer);
            throw HttpError{CodeForCurlError(c.get(), rc, tlsReason), tlsReason};
        }
        // Only a 2xx status is an answer: an error page, or a redirect that the services never
        // send, is no reply of theirs, whatever its body says.
        long status = 0;
        curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299)
            throw HttpError{status == 404 ? Hir_404 : Hir_HttpStatus, StatusReason(c.get(), status)};
    } catch (const HttpError& e) {
        return SetError(e.code, e.reason);
    } catch (...) {
        return SetError(Hir_UnknownErr);
    }
    std::lock_guard<std::mutex> l(m_mutex);
    m_reply = std::move(reply);
    m_success = true;
}

bool CWininetHttp::UploadFile(const std::string& url, const std::string& filePath, const std::string& fileName,
                              const std::string& boundary)
{
    Begin();
    QByteArray content;
    QString why;
    const QString path = QFile::decodeName(QByteArray::fromStdString(filePath));
    if (!ReadRegularFile(path, content, &why)) {
        // Nothing was sent: the request could not be made up.
        SetError(Hir_SendErr, QStringLiteral("无法读取要上传的文件 %1: %2").arg(path, why));
        return false;
    }
    const std::string payload = MakeMultipartFileHead(boundary, fileName) + content.toStdString() + MakeMultipartTail(boundary);
    m_abort = false;
    // No overall limit (an upload may be large), but a dead peer does not hold the build forever.
    DoRequest(url, Hr_Post, MakeMultipartHeader(boundary), payload, 0);
    std::lock_guard<std::mutex> l(m_mutex);
    return m_success;
}

std::string CWininetHttp::GetReply() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_reply;
}

QString CWininetHttp::GetErrorText() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_errorText;
}

QString CWininetHttp::GetErrorReason() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_errorReason;
}

int CWininetHttp::GetErrorCode() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_errorCode;
}

bool CWininetHttp::ParseReply(Json::Value& root)
{
    const std::string reply = GetReply();
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(reply.data(), reply.data() + reply.size(), &root, &errors)) {
        std::lock_guard<std::mutex> l(m_mutex);
        m_errorText = QString::fromUtf8("解析JSON数据:失败");
        return false;
    }
    return true;
}

std::string CWininetHttp::GetJsonString(const std::string& name)
{
    if (GetReply().empty()) {
        std::lock_guard<std::mutex> l(m_mutex);
        m_errorText = QString::fromUtf8("返回的JSON数据为空");
        return std::string();
    }
    Json::Value root;
    if (!ParseReply(root))
        return std::string();
    if (!root.isObject())
        return std::string();
    const Json::Value& v = root[name];
    // Arrays and objects have no text form; null gives an empty text.
    if (v.isNull() || v.isArray() || v.isObject())
        return std::string();
    try {
        return v.asString();
    } catch (const std::exception&) {
        return std::string();
    }
}

Json::Value CWininetHttp::GetJsonValue(const std::string& name)
{
    Json::Value root;
    if (!ParseReply(root) || !root.isObject())
        return Json::Value();
    return root[name];
}
