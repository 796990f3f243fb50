#include "ApkFixture.h"

#include "QuvTest.h"
#include "SuiteCache.h"
#include "core/AppGlobals.h"
#include "core/FolderHelper.h"
#include "device/ApkPacker.h"
#include "device/PackTemplate.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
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
    const QString made = quvtest::MadeOnce(QStringLiteral("signing-key"), QStringLiteral("1"), [](const QString& folder) {
        const QString pem = folder + QStringLiteral("/key.pem");
        return Run(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-subj",
                                               "/CN=QUV test", "-keyout", pem, "-out", folder + QStringLiteral("/cert.pem")})
               && Run(QStringLiteral("openssl"), {"pkcs8", "-topk8", "-nocrypt", "-inform", "PEM", "-outform", "DER", "-in",
                                                  pem, "-out", folder + QStringLiteral("/key.pk8")});
    });
    const SigningKeyPair keys = SigningKeyPaths();
    return !made.isEmpty() && QDir().mkpath(QFileInfo(keys.key).absolutePath()) && QDir().mkpath(QFileInfo(keys.cert).absolutePath())
           && ReplaceWithCopyAtomically(made + QStringLiteral("/key.pk8"), keys.key)
           && ReplaceWithCopyAtomically(made + QStringLiteral("/cert.pem"), keys.cert);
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

QString BuildTestApk(const QString& name, const QString& package, const QString& versionName, bool sign)
{
    const QByteArray recipe = (package + u'|' + QString::number(sign) + u'|' + versionName).toUtf8();
    const QString made = quvtest::MadeOnce(QStringLiteral("bridge-package-") + name,
                                           QString::fromLatin1(QCryptographicHash::hash(recipe, QCryptographicHash::Md5).toHex().left(16)),
                                           [&](const QString& folder) {
        const QString manifest = folder + QStringLiteral("/AndroidManifest.xml");
        quvtest::WriteFileBytes(manifest, QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest "
                                                         "xmlns:android=\"http://schemas.android.com/apk/res/android\" "
                                                         "package=\"%1\"><application/></manifest>\n")
                                              .arg(package)
                                              .toStdString());
        QStringList args{QStringLiteral("package"), QStringLiteral("-f"), QStringLiteral("-M"), manifest, QStringLiteral("-F"), folder + u'/' + name};
        if (!versionName.isEmpty()) {
            // The version is an attribute of the system's own resources: the packaging tool takes
            // their numbers from the framework package that the build's template packing installed.
            const QString framework = quvtest::BuildAppDir() + QStringLiteral("/../resources/apktool-framework/1.apk");
            if (!QFileInfo(framework).isFile())
                return false;
            args << QStringLiteral("-I") << framework << QStringLiteral("--version-name") << versionName;
        }
        if (!Run(QStringLiteral("aapt"), args))
            return false;
        return !sign || SignApk(folder + u'/' + name);
    });
    const QString dir = quvtest::TestTempDir() + QStringLiteral("/apk-") + name;
    if (made.isEmpty() || !QDir().mkpath(dir) || !QFile::copy(made + u'/' + name, dir + u'/' + name))
        return {};
    return dir + u'/' + name;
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

namespace {
// The work root after decoding the build's template package, made once; empty on failure.
QString DecodedTemplate()
{
    const QString release = quvtest::BuildAppDir() + QStringLiteral("/apk/rQuvApp.apk");
    QFile package(release);
    if (!package.open(QIODevice::ReadOnly))
        return QString();
    // Decoded again when the package, the package tool or this program (the decoding code) changed.
    QCryptographicHash version(QCryptographicHash::Md5);
    version.addData(package.readAll()); // a few kilobytes
    const QFileInfo program(QCoreApplication::applicationFilePath());
    for (const QFileInfo& fi : {program, QFileInfo(FindPackTool(QStringLiteral("apktool")))})
        version.addData(QStringLiteral("%1|%2|%3").arg(fi.absoluteFilePath()).arg(fi.size()).arg(fi.lastModified().toMSecsSinceEpoch()).toUtf8());
    return quvtest::MadeOnce(QStringLiteral("pack-template-") + program.fileName(), QString::fromLatin1(version.result().toHex().left(16)),
                             [&](const QString& folder) { return RebuildPackTemplate(folder, release, {}) == RebuildResult::Done; });
}
} // namespace

bool SeedPackTemplate(const QString& workRoot)
{
    const QString decoded = DecodedTemplate();
    if (decoded.isEmpty() || workRoot.isEmpty() || !QDir().mkpath(workRoot))
        return false;
    for (const QString& name : QDir(decoded).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString to = workRoot + QLatin1Char('/') + name;
        const bool templateFolder = name == QStringLiteral("app") || name == QStringLiteral("appbak");
        if (!templateFolder && QFileInfo(to).isDir())
            continue;
        if (QFileInfo::exists(to) && !DeleteFolderTree(to, true))
            return false;
        if (!QDir().mkpath(to) || !CopyFolder(decoded + QLatin1Char('/') + name, to))
            return false;
    }
    return true;
}

} // namespace devicetest
