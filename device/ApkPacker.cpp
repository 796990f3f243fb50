#include "device/ApkPacker.h"

#include "core/AppGlobals.h"
#include "core/FolderHelper.h"
#include "core/ProcessHelper.h"
#include "core/Settings.h"
#include "online/VerMng.h"
#include "platform/AtomicFile.h"
#include "xmldoc/XmlDocumentW.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <sys/stat.h>
#include <mutex>

namespace {

constexpr int kToolTimeoutMs = 600000;
constexpr qsizetype kToolOutputKept = 4096;

std::mutex g_javaMutex;
QString g_javaPath; // the Java chosen in this process; empty until one passed the test

} // namespace

QString FindPackTool(const QString& name)
{
    const QString own = g_strAppDir + QStringLiteral("/tools/") + name;
    if (QFileInfo(own).isExecutable() && QFileInfo(own).isFile())
        return own;
    return QStandardPaths::findExecutable(name);
}

int JavaMajorVersion(const QString& versionOutput)
{
    static const QRegularExpression re(QStringLiteral("version \"(\\d+)(?:\\.(\\d+))?[^\"]*\""));
    const QRegularExpressionMatch m = re.match(versionOutput);
    if (!m.hasMatch())
        return 0;
    const int first = m.captured(1).toInt();
    if (first == 1)
        return m.captured(2).toInt(); // "1.8.0_201": the old numbering
    return first;
}

bool CheckJavaVersion(const QString& javaPath)
{
    if (javaPath.isEmpty())
        return false;
    ToolOptions how;
    how.timeoutMs = 60000;
    how.limit = kToolOutputKept;
    how.nullInput = true;
    CaptureResult r;
    const QByteArray out = RunTool(javaPath, {QStringLiteral("-version")}, how, &r);
    return r.started && r.exitCode == 0 && JavaMajorVersion(QString::fromUtf8(out)) >= 8;
}

bool ResolveJavaPath(QString& path)
{
    {
        std::lock_guard lock(g_javaMutex);
        if (!g_javaPath.isEmpty()) {
            path = g_javaPath;
            return true;
        }
    }
    QStringList candidates;
    if (!path.isEmpty())
        candidates << path;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("java"));
    if (!onPath.isEmpty())
        candidates << onPath;
    for (const QString& candidate : candidates) {
        if (!CheckJavaVersion(candidate))
            continue;
        std::lock_guard lock(g_javaMutex);
        g_javaPath = candidate;
        path = candidate;
        return true;
    }
    return false;
}

QString RememberedJavaPath()
{
    std::lock_guard lock(g_javaMutex);
    return g_javaPath;
}

void ForgetJavaPath()
{
    std::lock_guard lock(g_javaMutex);
    g_javaPath.clear();
}

SigningKeyPair SigningKeyPaths()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/QUV/signing/");
    return {ReadSettingOr(QStringLiteral("APKSDK"), QStringLiteral("key"), folder + QStringLiteral("quv.pk8")),
            ReadSettingOr(QStringLiteral("APKSDK"), QStringLiteral("cert"), folder + QStringLiteral("quv.x509.pem"))};
}

namespace {

// Makes a folder and every missing folder above it with mode 0700.
bool MakePrivateFolders(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent == folder || !MakePrivateFolders(parent))
        return false;
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || (errno == EEXIST && QFileInfo(folder).isDir());
}

// Puts a file of the key pair in place whole, mode 0600 from the start, where no file of its name is.
bool PlaceKeyFile(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    AtomicFile out(to);
    return in.error() == QFileDevice::NoError && !bytes.isEmpty() && out.OpenReplacing(0600) == 0 && out.CommitNew(bytes) == 0;
}

bool MakeSigningKeyPair(const SigningKeyPair& keys)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty() || keys.key.isEmpty() || keys.cert.isEmpty())
        return false;
    const QString folder = QFileInfo(keys.key).absolutePath();
    if (!MakePrivateFolders(folder) || !MakePrivateFolders(QFileInfo(keys.cert).absolutePath()))
        return false;
    // openssl writes into a scratch folder that only this user may enter (made 0700); what it
    // prints is not kept, since it may speak of the key.
    QTemporaryDir scratch(folder + QStringLiteral("/key.XXXXXX"));
    if (!scratch.isValid())
        return false;
    const QString pem = scratch.filePath(QStringLiteral("key.pem"));
    const QString cert = scratch.filePath(QStringLiteral("cert.pem"));
    const QString pk8 = scratch.filePath(QStringLiteral("key.pk8"));
    ToolOptions how;
    how.timeoutMs = 120000;
    how.capture = false;
    how.nullInput = true;
    const auto run = [&](const QStringList& args) {
        CaptureResult r;
        RunTool(openssl, args, how, &r);
        return r.started && !r.timedOut && !r.stopped && r.exitCode == 0;
    };
    if (!run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
              QStringLiteral("-nodes"), QStringLiteral("-sha256"), QStringLiteral("-days"), QStringLiteral("10000"),
              QStringLiteral("-subj"), QStringLiteral("/CN=QUV script package"), QStringLiteral("-keyout"), pem,
              QStringLiteral("-out"), cert})
        || !run({QStringLiteral("pkcs8"), QStringLiteral("-topk8"), QStringLiteral("-nocrypt"), QStringLiteral("-inform"),
                 QStringLiteral("PEM"), QStringLiteral("-outform"), QStringLiteral("DER"), QStringLiteral("-in"), pem,
                 QStringLiteral("-out"), pk8}))
        return false;
    // The certificate first: a key is never left without the certificate made with it.
    if (!PlaceKeyFile(cert, keys.cert))
        return false;
    if (PlaceKeyFile(pk8, keys.key))
        return true;
    QFile::remove(keys.cert);
    return false;
}

} // namespace

bool EnsureSigningKeyPair(QStringList* missing)
{
    const SigningKeyPair keys = SigningKeyPaths();
    const auto absent = [&keys] {
        QStringList files;
        for (const QString& file : {keys.key, keys.cert})
            if (!QFileInfo(file).isFile())
                files << file;
        return files;
    };
    QStringList gone = absent();
    if (gone.size() == 2 && MakeSigningKeyPair(keys))
        gone = absent();
    if (missing)
        *missing = gone;
    return gone.isEmpty();
}

QStringList PackToolEnvironment(const QString& workRoot)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList path{g_strAppDir + QStringLiteral("/tools")};
    const QString java = RememberedJavaPath();
    if (!java.isEmpty())
        path << QFileInfo(java).absolutePath();
    const QString inherited = env.value(QStringLiteral("PATH"));
    if (!inherited.isEmpty())
        path << inherited;
    env.insert(QStringLiteral("PATH"), path.join(u':'));
    // The system's package tool keeps a framework folder in the home folder: it goes below the
    // work root instead.
    env.insert(QStringLiteral("HOME"), workRoot);
    return env.toStringList();
}

bool ReplaceInFile(const QString& path, const QList<TextReplacement>& replacements)
{
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return false;
    for (const TextReplacement& r : replacements)
        if (r.find.isEmpty())
            return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    f.close();
    // The next place of every text at or after `from`; -1 once it occurs no more.
    QList<qsizetype> next(replacements.size());
    for (qsizetype i = 0; i < replacements.size(); ++i)
        next[i] = bytes.indexOf(replacements[i].find);
    QByteArray out;
    qsizetype from = 0;
    for (;;) {
        qsizetype pick = -1;
        for (qsizetype i = 0; i < replacements.size(); ++i) {
            if (next[i] >= 0 && next[i] < from)
                next[i] = bytes.indexOf(replacements[i].find, from);
            if (next[i] >= 0 && (pick < 0 || next[i] < next[pick]))
                pick = i;
        }
        if (pick < 0)
            break;
        out.append(bytes.constData() + from, next[pick] - from).append(replacements[pick].replacement);
        from = next[pick] + replacements[pick].find.size();
    }
    if (from == 0)
        return true; // nothing matched: the file stays as it is
    out.append(bytes.constData() + from, bytes.size() - from);
    return WriteFileAtomically(path, out) == 0;
}

bool ReplaceInFile(const QString& path, const QByteArray& find, const QByteArray& replacement)
{
    return ReplaceInFile(path, {{find, replacement}});
}

QString EscapeAndroidString(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\'': out += QStringLiteral("\\'"); break;
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'@':
        case u'?':
            // Only at the start do they make the text a reference.
            if (i == 0)
                out += u'\\';
            out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

QString EscapeXmlAttribute(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'"': out += QStringLiteral("&quot;"); break;
        case u'\'': out += QStringLiteral("&apos;"); break;
        default: out += c;
        }
    }
    return out;
}

QString SmaliTypeName(const QString& packageName)
{
    QString name = packageName;
    name.replace(u'.', u'/');
    return u'L' + name;
}

bool IsPngIcon(const QString& path)
{
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return false;
    return !QImage(path, "PNG").isNull();
}

CApkPacker::CApkPacker(const QString& workRoot) : root_(workRoot) {}

bool CApkPacker::CheckPackTools() const
{
    const SigningKeyPair keys = SigningKeyPaths();
    for (const char* tool : {"aapt", "apktool", "apksigner"})
        if (FindPackTool(QLatin1String(tool)).isEmpty())
            return false;
    return !root_.isEmpty() && QFileInfo(keys.key).isFile() && QFileInfo(keys.cert).isFile();
}

bool CApkPacker::CopyFolder(const QString& source, const QString& destination)
{
    if (QDir(source).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        return false;
    return QDir().mkpath(destination) && ::CopyFolder(source, destination);
}

bool CApkPacker::RestoreTemplate() const
{
    // Without the backed-up manifest the template is incomplete, whatever else is there.
    if (!QFileInfo(root_ + QStringLiteral("/appbak/AndroidManifest.xml")).isFile())
        return false;
    return CopyFolder(root_ + QStringLiteral("/appbak"), WorkFolder());
}

bool CApkPacker::CopyResourcePackage(const QString& path) const
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    const QString assets = WorkFolder() + QStringLiteral("/assets");
    return QDir().mkpath(assets) && CopyFileAtomically(path, assets + QStringLiteral("/tap_rc"));
}

bool CApkPacker::CopyIcon(const QString& path) const
{
    if (!IsPngIcon(path))
        return false;
    // The icon is replaced where the decoded template keeps it (drawable-hdpi-v4 and the like): a
    // second copy beside it under another qualifier spelling is refused by the resource packer.
    bool any = false;
    QDirIterator it(WorkFolder() + QStringLiteral("/res"), {QStringLiteral("ic_launcher.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString icon = it.next();
        if (!QFileInfo(icon).absolutePath().section(u'/', -1).startsWith(QStringLiteral("drawable")))
            continue;
        if (!CopyFileAtomically(path, icon))
            return false;
        any = true;
    }
    return any;
}

bool CApkPacker::RenamePackage(const QString& packageName, const QString& version) const
{
    if (packageName.isEmpty())
        return true;
    const QString manifest = WorkFolder() + QStringLiteral("/AndroidManifest.xml");
    const QByteArray package = packageName.toUtf8();
    const QByteArray versioned =
        package + "\" android:versionName=\"" + EscapeXmlAttribute(EscapeAndroidString(version)).toUtf8();
    // Both names in one pass over the template's text: a project package or version that holds
    // the vendor name is never renamed again.
    bool ok = ReplaceInFile(manifest, {{QByteArray(kTemplatePackage), versioned}, {QByteArray(kTemplateVendorPackage), package}});
    const QByteArray smaliName = SmaliTypeName(packageName).toUtf8();
    QDirIterator it(WorkFolder() + QStringLiteral("/smali"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (QFileInfo(file).fileName().contains(QStringLiteral("smali")))
            ok = ReplaceInFile(file, QByteArray(kTemplateSmaliPrefix), smaliName) && ok;
    }
    return ok;
}

bool CApkPacker::SetAppName(const QString& appName) const
{
    const QString path = WorkFolder() + QStringLiteral("/res/values/strings.xml");
    CXmlDocumentW doc;
    if (!doc.LoadFile(path) || !doc.FindChildElement(QStringLiteral("string")))
        return false;
    // FindChildElement made the root current; walk its string children.
    do {
        if (doc.GetChildAttribute(QStringLiteral("name")) == u"app_name") {
            if (!doc.SetDataAt(doc.GetChildPos(), EscapeAndroidString(appName)))
                return false;
            return doc.SaveFile(path);
        }
    } while (doc.FindChildElement(QStringLiteral("string")));
    return false;
}

int CApkPacker::Prepare(const QString& appName, const QString& packageName, const QString& resourcePackage,
                        const QString& iconPath, const QString& version)
{
    if (!CheckPackTools() || !RestoreTemplate() || !CopyResourcePackage(resourcePackage))
        return kPrepareFailed;
    CopyIcon(iconPath); // a refused icon leaves the template's
    packageName_ = packageName.isEmpty() ? QString::fromLatin1(kTemplatePackage) : packageName;
    if (!RenamePackage(packageName, version))
        return kPrepareFailed;
    SetAppName(appName); // a template without an app_name keeps its label
    return kReady;
}

bool RunPackTool(const QString& workRoot, const QString& tool, const QStringList& args, const QString& output,
                 QString* failureOutput)
{
    if (failureOutput)
        failureOutput->clear();
    // An old result never passes for the new one.
    if (QFileInfo(output).isDir())
        DeleteFolderTree(output, true);
    else
        QFile::remove(output);
    ToolOptions how;
    how.timeoutMs = kToolTimeoutMs;
    how.limit = kToolOutputKept;
    how.nullInput = true;
    how.workDir = workRoot;
    how.environment = PackToolEnvironment(workRoot);
    CaptureResult r;
    const QString program = FindPackTool(tool);
    const QByteArray out = program.isEmpty() ? QByteArray() : RunTool(program, args, how, &r);
    if (r.started && !r.timedOut && !r.stopped && r.exitCode == 0 && QFileInfo::exists(output))
        return true;
    if (failureOutput)
        *failureOutput = program.isEmpty() ? tool + QStringLiteral(": not found") : QString::fromUtf8(out);
    if (QFileInfo(output).isDir())
        DeleteFolderTree(output, true);
    else
        QFile::remove(output);
    return false;
}

bool CApkPacker::RunPackTool(const QString& tool, const QStringList& args, const QString& output)
{
    return ::RunPackTool(root_, tool, args, output, &lastOutput_);
}

QString PackageNameOf(const QString& apkPath, QString* output)
{
    const QString aapt = FindPackTool(QStringLiteral("aapt"));
    ToolOptions how;
    how.timeoutMs = 60000;
    how.limit = kToolOutputKept;
    how.nullInput = true;
    CaptureResult r;
    const QString out = aapt.isEmpty() ? QStringLiteral("aapt: not found")
                                       : QString::fromUtf8(RunTool(aapt, {QStringLiteral("dump"), QStringLiteral("badging"), apkPath}, how, &r));
    if (output)
        *output = out;
    if (!r.started || r.timedOut || r.stopped || r.exitCode != 0)
        return QString();
    return BadgingValue(out, u"package: name='");
}

bool CApkPacker::BuildPackage()
{
    if (RememberedJavaPath().isEmpty())
        return false;
    if (!RunPackTool(QStringLiteral("apktool"),
                     {QStringLiteral("b"), QStringLiteral("-p"), root_ + QStringLiteral("/framework"), WorkFolder(),
                      QStringLiteral("-o"), UnsignedPackage()},
                     UnsignedPackage()))
        return false;
    // The package must carry the name it is installed and started by.
    QString output;
    const QString built = PackageNameOf(UnsignedPackage(), &output);
    if (built == packageName_)
        return true;
    lastOutput_ = QStringLiteral("the package is named '%1' instead of '%2'\n").arg(built, packageName_) + output.left(kToolOutputKept);
    QFile::remove(UnsignedPackage());
    return false;
}

bool CApkPacker::SignPackage(const QString& outputBase)
{
    if (RememberedJavaPath().isEmpty())
        return false;
    const SigningKeyPair keys = SigningKeyPaths();
    if (!RunPackTool(QStringLiteral("apksigner"),
                     {QStringLiteral("sign"), QStringLiteral("--v4-signing-enabled"), QStringLiteral("false"),
                      QStringLiteral("--key"), keys.key, QStringLiteral("--cert"), keys.cert, QStringLiteral("--out"),
                      SignedPackage(), UnsignedPackage()},
                     SignedPackage()))
        return false;
    return CopyFileAtomically(SignedPackage(), outputBase + QStringLiteral(".apk"));
}
