#include "online/WebClient.h"

#include "online/OnlineHosts.h"
#include "online/WininetHttp.h"
#include "platform/CodePage.h"

#include <QUrl>
#include <json/json.h>
#include <QFile>

namespace {

constexpr int kTimeoutMs = 2000;
constexpr const char* kFormHeader = "Content-Type: application/x-www-form-urlencoded;charset=utf-8";
constexpr const char* kFormHeaderNoBlank = "Content-Type:application/x-www-form-urlencoded;charset=utf-8";
constexpr const char* kUploadBoundary = "----------------------------407009577819534008311907";

std::string Utf8(const QString& s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QString JsonText(const Json::Value& v)
{
    if (v.isNull() || v.isArray() || v.isObject())
        return QString();
    try {
        return FromUtf8(v.asString());
    } catch (const std::exception&) {
        return QString();
    }
}

// Leading decimal digits of a text; 0 when there are none.
int LeadingInt(const QString& s)
{
    const QString t = s.trimmed();
    int i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        ++i;
    int end = i;
    while (end < t.size() && t[end].isDigit() && end - i < 9)
        ++end;
    return end > i ? t.left(end).toInt() : 0;
}

} // namespace

CWebClient::CWebClient() : m_http(std::make_unique<CWininetHttp>()) {}
CWebClient::~CWebClient() = default;

std::string CWebClient::FormEncode(const std::string& bytes)
{
    const QByteArray e = QUrl::toPercentEncoding(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())));
    return std::string(e.constData(), size_t(e.size()));
}

std::optional<std::string> CWebClient::ServiceAddress(const QString& path)
{
    QString why;
    const QString address = onlinehosts::Address(onlinehosts::Host::WebService, path, &why);
    if (address.isEmpty()) {
        m_http->Refuse(Hir_IllegalUrl, why); // nothing goes to a host the setting does not name
        return std::nullopt;
    }
    return Utf8(address);
}

void CWebClient::Post(const char* route, const std::string& body, const char* header)
{
    if (const std::optional<std::string> url = ServiceAddress(QLatin1Char('/') + QLatin1String(route)))
        m_http->Request(*url, kTimeoutMs, header, body);
}

void CWebClient::GetToken(const QString& userName, const QString& password)
{
    Post("file/gettoken?", "userName=" + FormEncode(Utf8(userName)) + "&password=" + FormEncode(Utf8(password)),
         kFormHeader);
}

void CWebClient::PrintScreen(const QString& token, const QString& serial)
{
    Post("author/printscreen", "token=" + FormEncode(Utf8(token)) + "&serNo=" + FormEncode(Utf8(serial)), kFormHeader);
}

void CWebClient::CallBack(const QString& token) { Post("author/callBack", "token=" + FormEncode(Utf8(token)), kFormHeader); }

int CWebClient::GetStatus(const QString& token, QString& outText)
{
    Post("author/getStatus", "token=" + FormEncode(Utf8(token)), kFormHeader);
    if (!m_http->GetErrorText().isEmpty()) {
        outText = m_http->GetErrorText();
        return -1;
    }
    if (GetResultCode() != QLatin1String("00000")) {
        outText = FromUtf8(m_http->GetJsonString("resultMsg"));
        return -1;
    }
    const Json::Value data = m_http->GetJsonValue("data");
    if (!data.isObject())
        return -1;
    outText = JsonText(data["path"]);
    return LeadingInt(JsonText(data["status"]));
}

QString CWebClient::GetSerList(const QString& token)
{
    Post("author/serList", "token=" + FormEncode(codepage::FromUnicode(token, codepage::kSystem)), kFormHeaderNoBlank);
    if (!m_http->GetErrorText().isEmpty())
        return m_http->GetErrorText();
    if (GetResultCode() != QLatin1String("00000"))
        return FromUtf8(m_http->GetJsonString("resultMsg"));
    const Json::Value data = m_http->GetJsonValue("data");
    QString result;
    if (!data.isArray())
        return result;
    for (const auto& item : data) {
        if (item.isObject())
            result += JsonText(item["serNo"]);
        result += QLatin1Char('|');
    }
    return result;
}

bool CWebClient::ScriptUpload(const QString& filePath, const QString& fileName, const QString& token)
{
    // The service takes the token in the address's query only; over https the query travels
    // inside the encrypted request like the body.
    const std::optional<std::string> address = ServiceAddress(QStringLiteral("/file/scriptUpload?token="));
    if (!address)
        return false;
    const std::string url = *address + FormEncode(codepage::FromUnicode(token, codepage::kSystem));
    const QByteArray localPath = QFile::encodeName(filePath);
    return m_http->UploadFile(url, std::string(localPath.constData(), size_t(localPath.size())), Utf8(fileName),
                              kUploadBoundary);
}

QString CWebClient::GetErrorText() const { return m_http->GetErrorText(); }

QString CWebClient::GetErrorReason() const { return m_http->GetErrorReason(); }

int CWebClient::GetErrorCode() const { return m_http->GetErrorCode(); }

QString CWebClient::GetResultCode() { return FromUtf8(m_http->GetJsonString("resultCode")); }

QString CWebClient::GetData() { return FromUtf8(m_http->GetJsonString("data")); }
