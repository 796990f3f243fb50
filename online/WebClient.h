// One operation per call of the maker's web service: forms the request, runs it through its
// own HTTP client and reads the JSON reply ({"resultCode", "resultMsg", "data"}).
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

class CWininetHttp;

class CWebClient {
public:
    CWebClient();
    ~CWebClient();
    CWebClient(const CWebClient&) = delete;
    CWebClient& operator=(const CWebClient&) = delete;

    void GetToken(const QString& userName, const QString& password);
    void PrintScreen(const QString& token, const QString& serial);
    void CallBack(const QString& token);
    // 2: the picture is ready at outText; -1: failure (outText the message); other: not ready.
    int GetStatus(const QString& token, QString& outText);
    // The cloud phones as "serial|serial|", an empty text for none, or a message without "|".
    QString GetSerList(const QString& token);
    // True only when the service took the file (a 2xx answer); otherwise GetErrorText says why.
    bool ScriptUpload(const QString& filePath, const QString& fileName, const QString& token);

    QString GetErrorText() const;
    QString GetErrorReason() const; // why, where the client knows it (CWininetHttp::GetErrorReason)
    int GetErrorCode() const;       // an HttpInterfaceError
    QString GetResultCode();
    QString GetData();

    // Percent-encodes a form value (RFC 3986 unreserved characters stay as they are).
    static std::string FormEncode(const std::string& bytes);

private:
    // The address of a path on the web service; nothing, with the client's error saying why, when
    // the host setting gives none.
    std::optional<std::string> ServiceAddress(const QString& path);
    void Post(const char* route, const std::string& body, const char* header);

    std::unique_ptr<CWininetHttp> m_http;
};
