#include "online/WininetHttp.h"

#include <chrono>
#include <curl/curl.h>
#include <fstream>
#include <json/json.h>
#include <memory>
#include <sstream>
#include <thread>

namespace {

struct HttpError {
    int code;
};

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t AppendBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

int AbortCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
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

struct CurlEasy {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlEasy()
    {
        if (h)
            curl_easy_cleanup(h);
        curl_slist_free_all(headers);
    }
};

std::string FullUrl(const std::string& url)
{
    std::string host, path;
    uint16_t port = 80;
    bool secure = false;
    ParseUrl(host, path, port, url, &secure);
    if (host.empty())
        return std::string();
    if (path.empty())
        path = "/";
    return std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
}

// Options every exchange shares: only http and https, no signals (worker threads), the agent.
void CommonOptions(CURL* h)
{
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Http-connect");
}

// The failure code for a curl result: no connection made, the connection broke while the
// body came in, or the request could not be sent or answered.
int CodeForCurlError(CURL* h, CURLcode rc)
{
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

} // namespace

void ParseUrl(std::string& host, std::string& path, uint16_t& port, const std::string& url, bool* secure)
{
    port = 80;
    std::string rest = url;
    bool https = false;
    if (const auto at = rest.find("http://"); at != std::string::npos) {
        rest = rest.substr(at + 7);
    } else if (const auto at2 = rest.find("https://"); at2 != std::string::npos) {
        rest = rest.substr(at2 + 8);
        https = true;
        port = 443;
    }
    if (secure)
        *secure = https;
    const auto slash = rest.find('/');
    host = slash == std::string::npos ? rest : rest.substr(0, slash);
    if (const auto colon = host.find(':'); colon != std::string::npos) {
        const std::string digits = host.substr(colon + 1);
        unsigned long value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                break;
            value = value * 10 + unsigned(c - '0');
            if (value > 65535)
                break;
        }
        port = value > 65535 ? 0 : uint16_t(value);
        host = host.substr(0, colon);
    }
    if (slash != std::string::npos)
        path = rest.substr(slash);
}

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

bool ReadWholeFile(const std::string& path, std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad())
        return false;
    content = buf.str();
    return true;
}

CWininetHttp::CWininetHttp()
{
    InitCurlOnce();
    static const char* const texts[] = {
        "成功", "初始化失败", "连接HTTP服务器失败", "发送请求失败", "查询HTTP请求头失败", "页面不存在",
        "无效的URL", "创建文件失败", "下载失败", "获取域名对应的地址失败", "套接字错误", "用户取消下载",
        "文件太大，缓冲区不足", "HTTP请求头错误", "参数错误，空指针，空字符", "未知的错误",
    };
    for (int i = 0; i < 16; ++i)
        m_errors[i] = QString::fromUtf8(texts[i]);
}

CWininetHttp::~CWininetHttp() { Close(); }

QString CWininetHttp::ErrorText(int code)
{
    static const CWininetHttp table;
    auto it = table.m_errors.find(code);
    return it == table.m_errors.end() ? QString() : it->second;
}

void CWininetHttp::SetError(int code)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_errorText = m_errors[code];
}

void CWininetHttp::Close() { m_abort = true; }

bool CWininetHttp::Request(const std::string& url, int timeoutMs, const std::string& header, const std::string& body)
{
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_errorText.clear();
        m_reply.clear();
    }
    if (url.empty()) {
        SetError(Hir_ParamErr);
        return false;
    }
    if (timeoutMs <= 0)
        timeoutMs = 1;
    m_abort = false;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_done = false;
        m_success = false;
    }
    std::thread worker([this, url, header, body, timeoutMs] { DoRequest(url, Hr_Post, header, body, timeoutMs); });
    bool completed;
    {
        std::unique_lock<std::mutex> l(m_mutex);
        completed = m_done_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return m_done; });
    }
    if (!completed)
        m_abort = true; // the worker's transfer stops at its next progress check or its own time limit
    worker.join();
    std::lock_guard<std::mutex> l(m_mutex);
    if (!completed)
        m_success = false;
    return m_success;
}

void CWininetHttp::DoRequest(const std::string& url, HttpRequest kind, const std::string& header,
                             const std::string& body, int timeoutMs)
{
    bool success = true;
    std::string reply;
    int code = Hir_Success;
    try {
        const std::string full = FullUrl(url);
        if (full.empty())
            throw HttpError{Hir_ConnectErr};
        CurlEasy c;
        if (!c.h)
            throw HttpError{Hir_InitErr};
        CommonOptions(c.h);
        c.headers = HeaderList(header);
        curl_easy_setopt(c.h, CURLOPT_URL, full.c_str());
        curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);
        if (kind == Hr_Post) {
            curl_easy_setopt(c.h, CURLOPT_POST, 1L);
            curl_easy_setopt(c.h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
            curl_easy_setopt(c.h, CURLOPT_POSTFIELDS, body.data());
        }
        // The caller's wait is the limit; curl's own limit, a little later, is the backstop.
        curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
        curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, long(timeoutMs) + 100);
        curl_easy_setopt(c.h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c.h, CURLOPT_XFERINFOFUNCTION, AbortCheck);
        curl_easy_setopt(c.h, CURLOPT_XFERINFODATA, &m_abort);
        curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, AppendBody);
        curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &reply);
        const CURLcode rc = curl_easy_perform(c.h);
        if (rc != CURLE_OK)
            throw HttpError{CodeForCurlError(c.h, rc)};
        long status = 0;
        curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &status);
        if (status == 404)
            throw HttpError{Hir_404};
    } catch (const HttpError& e) {
        code = e.code;
        success = false;
    } catch (...) {
        code = Hir_UnknownErr;
        success = false;
    }
    std::lock_guard<std::mutex> l(m_mutex);
    if (!success)
        m_errorText = m_errors[code];
    else
        m_reply = std::move(reply);
    m_success = success;
    m_done = true;
    m_done_cv.notify_all();
}

bool CWininetHttp::UploadFile(uint16_t port, const std::string& filePath, const std::string& fileName,
                              const std::string& host, const std::string& objectPath, const std::string& boundary)
{
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_errorText.clear();
        m_reply.clear();
    }
    const std::string header = MakeMultipartHeader(boundary);
    const std::string head = MakeMultipartFileHead(boundary, fileName);
    const std::string tail = MakeMultipartTail(boundary);
    std::string content;
    if (!ReadWholeFile(filePath, content))
        return false;
    const std::string payload = head + content + tail;

    std::string reply;
    int code = Hir_Success;
    {
        CurlEasy c;
        if (!c.h)
            return false;
        CommonOptions(c.h);
        c.headers = HeaderList(header);
        const std::string url = "http://" + host + ":" + std::to_string(port) + objectPath;
        curl_easy_setopt(c.h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);
        curl_easy_setopt(c.h, CURLOPT_POST, 1L);
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(payload.size()));
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDS, payload.data());
        // No overall limit (an upload may be large), but a dead peer does not hold the build forever.
        curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
        curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(c.h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c.h, CURLOPT_XFERINFOFUNCTION, AbortCheck);
        m_abort = false;
        curl_easy_setopt(c.h, CURLOPT_XFERINFODATA, &m_abort);
        curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, AppendBody);
        curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &reply);
        const CURLcode rc = curl_easy_perform(c.h);
        if (rc != CURLE_OK) {
            code = CodeForCurlError(c.h, rc);
        } else {
            long status = 0;
            curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &status);
            if (status == 404)
                code = Hir_404;
        }
    }
    std::lock_guard<std::mutex> l(m_mutex);
    if (code != Hir_Success) {
        m_errorText = m_errors[code];
        m_success = false;
        return false;
    }
    m_reply = std::move(reply);
    m_success = true;
    return true;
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
