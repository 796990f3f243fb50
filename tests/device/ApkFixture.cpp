#include "ApkFixture.h"

#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "device/ApkPacker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace devicetest {

namespace {
bool Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace

bool PackToolsInstalled()
{
    for (const char* tool : {"apktool", "apksigner", "aapt", "java", "openssl"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return false;
    return true;
}

bool MakeSigningKey()
{
    const SigningKeyPair keys = SigningKeyPaths();
    if (QFileInfo(keys.key).isFile() && QFileInfo(keys.cert).isFile())
        return true;
    QDir().mkpath(QFileInfo(keys.key).absolutePath());
    const QString pem = QFileInfo(keys.key).absolutePath() + QStringLiteral("/key.pem");
    return Run(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "365", "-subj",
                                           "/CN=QUV test", "-keyout", pem, "-out", keys.cert})
           && Run(QStringLiteral("openssl"),
                  {"pkcs8", "-topk8", "-nocrypt", "-inform", "PEM", "-outform", "DER", "-in", pem, "-out", keys.key});
}

bool SignApk(const QString& path)
{
    if (!MakeSigningKey())
        return false;
    const SigningKeyPair keys = SigningKeyPaths();
    const QString signedPath = path + QStringLiteral(".signed");
    QFile::remove(signedPath);
    if (!Run(QStringLiteral("apksigner"), {"sign", "--v4-signing-enabled", "false", "--key", keys.key, "--cert", keys.cert,
                                           "--out", signedPath, path}))
        return false;
    QFile::remove(path);
    return QFile::rename(signedPath, path);
}

QString SeedTemplatePackage()
{
    const QString built = quvtest::BuildAppDir() + QStringLiteral("/apk/rQuvApp.apk");
    const QString seeded = g_strAppDir + QStringLiteral("/apk/rQuvApp.apk");
    if (!QFileInfo(built).isFile() || g_strAppDir.isEmpty())
        return QString();
    QDir().mkpath(QFileInfo(seeded).absolutePath());
    QFile::remove(seeded);
    return QFile::copy(built, seeded) ? seeded : QString();
}

} // namespace devicetest
