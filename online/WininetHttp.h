// The program's HTTP client for the maker's web services: a blocking request with a time-out
// (it ends early when the calling thread's stop token is set or Close is called),
// a multipart upload of one file, and readers for the JSON reply. Failures are kept as a
// fixed Chinese text that the owner reads after the call; nothing is shown from here.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace Json {
class Value;
}

enum HttpInterfaceError {
    Hir_Success = 0,
    Hir_InitErr = 1,
    Hir_ConnectErr = 2,
    Hir_SendErr = 3,
    Hir_QueryErr = 4,
    Hir_404 = 5,
    Hir_IllegalUrl = 6,
    Hir_CreateFileErr = 7,
    Hir_DownloadErr = 8,
    Hir_QueryIPErr = 9,
    Hir_SocketErr = 10,
    Hir_UserCancel = 11,
    Hir_BufferErr = 12,
    Hir_HeaderErr = 13,
    Hir_ParamErr = 14,
    Hir_UnknownErr = 15,
    Hir_CertRefused = 16, // an https server whose certificate is not trusted or names another host
    Hir_HttpStatus = 17,  // the server answered with a status other than 2xx and 404
};

enum HttpRequest { Hr_Get = 0, Hr_Post = 1 };

// The three byte strings of a multipart upload.
std::string MakeMultipartHeader(const std::string& boundary);
std::string MakeMultipartFileHead(const std::string& boundary, const std::string& fileName);
std::string MakeMultipartTail(const std::string& boundary);

class CWininetHttp {
public:
    CWininetHttp();
    ~CWininetHttp();
    CWininetHttp(const CWininetHttp&) = delete;
    CWininetHttp& operator=(const CWininetHttp&) = delete;

    // POSTs body with the extra header lines to url and waits at most timeoutMs.
    // True when the server answered with a 2xx status; the reply is then in GetReply(). Any other
    // status fails with the status in the error text ("页面不存在: HTTP 404", "服务器返回错误状态:
    // HTTP 500").
    bool Request(const std::string& url, int timeoutMs, const std::string& header, const std::string& body);

    // One multipart/form-data POST of a file to url (as for Request). Blocks until done.
    bool UploadFile(const std::string& url, const std::string& filePath, const std::string& fileName,
                    const std::string& boundary);

    // Fails the exchange before it starts, as the owner found it cannot be made (an address setting
    // that does not read, say): the last error becomes the code's text with the reason after it.
    void Refuse(int code, const QString& reason);

    std::string GetReply() const;
    // The text of the last failure; where the client knows why (TLS: a refused certificate, an
    // authorities' bundle that cannot be read...; the status of an answer that is no reply; an
    // address that does not read) it ends with the reason.
    QString GetErrorText() const;
    // That reason alone; empty where the failure has none.
    QString GetErrorReason() const;
    // The code of the last failure (Hir_Success when the last exchange raised none).
    int GetErrorCode() const;
    std::string GetJsonString(const std::string& name);
    Json::Value GetJsonValue(const std::string& name);

    // Ends a running exchange from another thread (the waiting call returns at once).
    void Close();

    static QString ErrorText(int code);

private:
    // timeoutMs: the limit of the connection and of the whole exchange; 0: the set-up's own limits.
    void DoRequest(const std::string& url, HttpRequest kind, const std::string& header, const std::string& body,
                   int timeoutMs);
    void Begin();
    // The last error: the code's text, then the reason where there is one.
    void SetError(int code, const QString& reason = QString());
    bool ParseReply(Json::Value& root);

    std::map<int, QString> m_errors;
    mutable std::mutex m_mutex; // guards the texts, the reply and the flags between the caller and Close
    QString m_errorText;
    QString m_errorReason;
    int m_errorCode = Hir_Success;
    std::string m_reply;
    bool m_success = false;
    std::atomic<bool> m_abort{false};
};
