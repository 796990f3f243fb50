#include "online/VerMng.h"

#include "core/AppGlobals.h"
#include "core/AppProfile.h"
#include "core/MessageBox.h"
#include "core/PackWorkRoot.h"
#include "online/OnlineHosts.h"
#include "online/OpenWebPage.h"
#include "online/WininetHttp.h"
#include "core/ProcessHelper.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/Workers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <json/json.h>

namespace {

constexpr int kQueryTimeoutMs = 2000;

QString FromUtf8(const Json::Value& v)
{
    if (!v.isString())
        return QString();
    const std::string s = v.asString();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

bool IsNumber(const QString& s)
{
    if (s.isEmpty() || s.size() > 18)
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// aapt in the program's android folder first, then on PATH.
QString AaptTool()
{
    const QString own = g_strAppDir + QStringLiteral("/android/aapt");
    if (QFileInfo(own).isExecutable())
        return own;
    return QStandardPaths::findExecutable(QStringLiteral("aapt"));
}

} // namespace

QString VersionOr(const QString& version, const char* fallback)
{
    return version.contains(u'.') ? version : QString::fromLatin1(fallback);
}

int CompareVersion(const QString& a, const QString& b)
{
    const QStringList pa = SplitString(a, QStringLiteral("."));
    const QStringList pb = SplitString(b, QStringLiteral("."));
    if (pa.size() != pb.size())
        return 2;
    for (int i = 0; i < pa.size(); ++i) {
        int c;
        if (IsNumber(pa[i]) && IsNumber(pb[i])) {
            const qlonglong x = pa[i].toLongLong(), y = pb[i].toLongLong();
            c = x < y ? -1 : (x > y ? 1 : 0);
        } else {
            c = QString::compare(pa[i], pb[i], Qt::CaseSensitive);
        }
        if (c != 0)
            return c > 0 ? 1 : -1;
    }
    return 0;
}

bool VersionBehind(const QString& a, const QString& b)
{
    const int c = CompareVersion(a, b);
    return c == -1 || c == 2;
}

QStringList SplitString(const QString& text, const QString& separator)
{
    return text.split(separator, Qt::SkipEmptyParts);
}

bool ShouldOfferUpdate(const QString& ownVersion, const QString& serverVersion)
{
    if (!ownVersion.contains(QLatin1Char('.')) || !serverVersion.contains(QLatin1Char('.')))
        return false;
    return VersionBehind(ownVersion, serverVersion);
}

QString GetApkVersion(const QString& apkPath)
{
    if (apkPath.isEmpty() || !QFileInfo(apkPath).isFile())
        return QString();
    const QString tool = AaptTool();
    if (tool.isEmpty())
        return QString();
    ToolOptions how;
    how.limit = 4000;
    how.nullInput = true;
    CaptureResult r;
    const QByteArray bytes = RunTool(tool, {QStringLiteral("dump"), QStringLiteral("badging"), apkPath}, how, &r);
    if (!r.started)
        return QString();
    const QString out = QString::fromUtf8(bytes);
    if (out.contains(QLatin1String("AndroidManifest.xml")))
        return QStringLiteral("0");
    return BadgingValue(out, u"versionName='");
}

QString BadgingValue(const QString& badging, QStringView marker)
{
    const qsizetype at = badging.indexOf(marker);
    if (at < 0)
        return QString();
    const qsizetype start = at + marker.size();
    const qsizetype end = badging.indexOf(QLatin1Char('\''), start);
    return end < 0 ? QString() : badging.mid(start, end - start);
}

QString GetStandalonePackVersion()
{
    const QString path = PackWorkRoot() + QStringLiteral("/app/apktool.yml");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = f.readAll();
    const QString text = codepage::ToUnicode(bytes.constData(), size_t(bytes.size()), codepage::kSystem);
    const QString marker = QStringLiteral("versionName:");
    const int at = text.indexOf(marker);
    if (at < 0)
        return QString();
    QString v = text.mid(at + marker.size());
    v.replace(QLatin1Char('\''), QLatin1Char(' '));
    return v.trimmed();
}

CVerMng* CVerMng::GetInstance()
{
    static CVerMng* instance = new CVerMng; // lives until the process ends
    return instance;
}

CVerMng::CVerMng() : m_http(std::make_unique<CWininetHttp>()) { InitLocalFiles(); }

CVerMng::~CVerMng() { StopAndWait(); }

QString CVerMng::ServerType(int index)
{
    static const char* const types[] = {"1", "3", "5", "8", "9"};
    return QString::fromLatin1(types[index]);
}

void CVerMng::InitLocalFiles()
{
    static const char* const names[] = {"", "rQuvApp.apk", "dQuvApp.apk", "qapi.xml", "plugin.rar"};
    std::lock_guard<std::mutex> l(m_mutex);
    for (int i = 1; i < 5; ++i) {
        m_info[i].strFileName = QString::fromLatin1(names[i]);
        m_info[i].strLocalPath = i <= 2 ? g_strAppDir + QStringLiteral("/apk/") + m_info[i].strFileName
                                        : g_strAppDir + QLatin1Char('/') + m_info[i].strFileName;
    }
}

bool CVerMng::QueryServer(const QString& type, int index, QString* why)
{
    if (index < 0 || index > 4)
        return Fail(why, QStringLiteral("参数错误，空指针，空字符"));
    QString refused;
    const QByteArray u =
        onlinehosts::Address(onlinehosts::Host::MainWeb, QStringLiteral("/lorv/devUtil/client?type=") + type, &refused).toUtf8();
    if (u.isEmpty())
        return Fail(why, CWininetHttp::ErrorText(Hir_IllegalUrl) + QStringLiteral(": ") + refused);
    const std::string url(u.constData(), size_t(u.size()));
    std::string reply;
    {
        std::lock_guard<std::mutex> l(m_httpMutex);
        if (!m_http->Request(url, kQueryTimeoutMs, "Content-Type: application/x-www-form-urlencoded;charset=utf-8", ""))
            return Fail(why, m_http->GetErrorText());
        reply = m_http->GetReply();
    }
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(reply.data(), reply.data() + reply.size(), &root, &errors) || !root.isObject())
        return Fail(why, QStringLiteral("解析JSON数据:失败"));
    if (!root["resultCode"].isString() || root["resultCode"].asString() != "00000")
        return Fail(why, QStringLiteral("服务器的回答为 resultCode \"%1\" %2").arg(FromUtf8(root["resultCode"]), FromUtf8(root["resultMsg"])).trimmed());
    const Json::Value& data = root["data"];
    if (!data.isObject())
        return Fail(why, QStringLiteral("解析JSON数据:失败"));
    std::lock_guard<std::mutex> l(m_mutex);
    VerInfo& rec = m_info[index];
    rec.strServerVer = FromUtf8(data["verNo"]);
    rec.strFileMd5 = FromUtf8(data["fileMd5"]);
    rec.strDownAddr = FromUtf8(data["downAddr"]);
    rec.strServerType = type;
    return true;
}

VerInfo CVerMng::GetVerInfo(int index)
{
    if (index < 0 || index > 4)
        return VerInfo();
    if (index == kVerRuntimeRelease || index == kVerRuntimeDebug) {
        QueryServer(ServerType(index), index);
        RefreshLocalVersion(index);
    }
    std::lock_guard<std::mutex> l(m_mutex);
    return m_info[index];
}

QString CVerMng::QueryApkVersion(const QString& apkPath) const { return GetApkVersion(apkPath); }

void CVerMng::QueryAll()
{
    for (int i = 0; i < 5; ++i)
        QueryServer(ServerType(i), i);
}

void CVerMng::RefreshLocalVersion(int index)
{
    QString path;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        path = m_info[index].strLocalPath;
    }
    const QString local = GetApkVersion(path); // aapt runs without the records locked
    std::lock_guard<std::mutex> l(m_mutex);
    m_info[index].strLocalVer = local;
}

void CVerMng::ReadLocalPackageVersions()
{
    RefreshLocalVersion(kVerRuntimeRelease);
    RefreshLocalVersion(kVerRuntimeDebug);
}

bool CVerMng::OfferProgramUpdate(const QString& ownVersion)
{
    QString server;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        server = m_info[kVerProgram].strServerVer;
    }
    // Once the program is closing, no question comes after its window.
    if (!ShouldOfferUpdate(ownVersion, server) || g_bAppExiting.load())
        return false;
    // The box runs on the interface thread; this thread waits for the answer.
    const int answer = QuvMessageBox(QString::fromUtf8("检测到脚本编译器有新版本!\r\n   请移步至官网下载最新版本!"),
                                     MB_YESNO, QStringLiteral("Vantor"));
    if (answer == IDYES)
        OpenWebPage(onlinehosts::Address(onlinehosts::Host::WebSite, QStringLiteral("/index/cilentList.html")));
    return true;
}

void CVerMng::Run(void* frame)
{
    QElapsedTimer started;
    started.start();
    QueryAll();
    // Give the rest of the start-up a moment before reading packages and asking the author.
    while (started.elapsed() < 3000) {
        if (g_bAppExiting || ShouldStop() || !SleepUnlessStopped(200))
            return;
    }
    ReadLocalPackageVersions();
    if (ShouldStop())
        return; // stopped while the package versions were read
    OfferProgramUpdate(g_strAppVersion);
}
