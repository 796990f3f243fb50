#include "ShellCommands.h"

#include "PhoneState.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

namespace adbsim {

QStringList SplitShellWords(const QString& line)
{
    QStringList words;
    QString cur;
    bool inWord = false;
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else if (c == u'\\' && quote == u'"' && i + 1 < line.size())
                cur += line[++i];
            else
                cur += c;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            inWord = true;
        } else if (c == u'\\' && i + 1 < line.size()) {
            cur += line[++i];
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << cur;
            cur.clear();
            inWord = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    if (inWord)
        words << cur;
    return words;
}

namespace {

// A phone installs only signed packages and replaces one only with a package of the same signer: the
// signing tool's check stands in for its own, and the digest of the first signer's certificate for
// the signature it keeps. Empty when the package is not signed.
QString SignerDigest(const QString& path)
{
    QProcess verify;
    verify.start(QStringLiteral("apksigner"), {QStringLiteral("verify"), QStringLiteral("--print-certs"), path});
    if (!verify.waitForFinished(60000) || verify.exitStatus() != QProcess::NormalExit || verify.exitCode() != 0)
        return QString();
    const auto digest = QRegularExpression(QStringLiteral("^Signer #1 certificate SHA-256 digest: ([0-9a-f]+)"),
                                           QRegularExpression::MultilineOption)
                            .match(QString::fromUtf8(verify.readAllStandardOutput()));
    return digest.hasMatch() ? digest.captured(1) : QStringLiteral("signed");
}

enum class ApkCheck { Ok, NotApk, NoCertificates };

// Reads package name, versionName and launch activity of an APK with the real packaging tool.
ApkCheck ReadApk(const QByteArray& bytes, QString* package, InstalledPackage* info)
{
    QTemporaryFile file;
    if (!file.open())
        return ApkCheck::NotApk;
    file.write(bytes);
    file.flush();
    QProcess aapt;
    aapt.start(QStringLiteral("aapt"), {QStringLiteral("dump"), QStringLiteral("badging"), file.fileName()});
    if (!aapt.waitForFinished(30000) || aapt.exitCode() != 0)
        return ApkCheck::NotApk;
    const QString out = QString::fromUtf8(aapt.readAllStandardOutput());
    const auto pkg = QRegularExpression(QStringLiteral("^package: name='([^']*)'.*versionName='([^']*)'"),
                                        QRegularExpression::MultilineOption)
                         .match(out);
    if (!pkg.hasMatch() || pkg.captured(1).isEmpty())
        return ApkCheck::NotApk;
    *package = pkg.captured(1);
    info->versionName = pkg.captured(2).isEmpty() ? QStringLiteral("1.0") : pkg.captured(2);
    const auto label = QRegularExpression(QStringLiteral("^application-label:'([^']*)'"),
                                          QRegularExpression::MultilineOption)
                           .match(out);
    info->label = label.hasMatch() ? label.captured(1) : *package;
    const auto act = QRegularExpression(QStringLiteral("^launchable-activity: name='([^']*)'"),
                                        QRegularExpression::MultilineOption)
                         .match(out);
    if (act.hasMatch())
        info->activities << act.captured(1);
    info->signer = SignerDigest(file.fileName());
    return info->signer.isEmpty() ? ApkCheck::NoCertificates : ApkCheck::Ok;
}

class ShellService : public DeviceService {
public:
    ShellService(QStringList words, PhoneState& phone, StreamSink& sink)
        : DeviceService(sink), words_(std::move(words)), phone_(phone)
    {
    }

    void Start() override
    {
        if (!Run())
            sink_.Close();
    }
    // Input of a plain shell stream is not used by any command here.
    void OnData(const QByteArray&) override {}

private:
    void Line(const QString& text) { sink_.Write(text.toUtf8() + phone_.Eol()); }
    QString Arg(int i) const { return i < words_.size() ? words_[i] : QString(); }

    // Runs the command; returns true when the stream stays open (logcat -s).
    bool Run()
    {
        const QString cmd = Arg(0);
        if (cmd == u"getprop")
            Getprop();
        else if (cmd == u"dumpsys" && Arg(1) == u"package")
            DumpsysPackage(Arg(2));
        else if (cmd == u"am" && Arg(1) == u"start")
            AmStart();
        else if (cmd == u"pm" && Arg(1) == u"install")
            PmInstall();
        else if (cmd == u"pm" && Arg(1) == u"uninstall")
            PmUninstall(words_.value(words_.size() - 1));
        else if (cmd == u"rm")
            Remove();
        else if (cmd == u"logcat")
            return Logcat();
        else if (!cmd.isEmpty())
            Line(QStringLiteral("/system/bin/sh: %1: not found").arg(cmd));
        return false;
    }

    void Getprop()
    {
        if (words_.size() < 2) {
            for (auto it = phone_.properties.cbegin(); it != phone_.properties.cend(); ++it)
                Line(QStringLiteral("[%1]: [%2]").arg(it.key(), it.value()));
            return;
        }
        Line(phone_.properties.value(Arg(1)));
    }

    void DumpsysPackage(const QString& name)
    {
        auto it = phone_.packages.constFind(name);
        if (it == phone_.packages.cend()) {
            Line(QStringLiteral("Dexopt state:"));
            Line(QStringLiteral("  Unable to find package: %1").arg(name));
            return;
        }
        Line(QStringLiteral("Packages:"));
        Line(QStringLiteral("  Package [%1] (5f1c2d8):").arg(name));
        Line(QStringLiteral("    userId=10123"));
        Line(QStringLiteral("    versionCode=1 minSdk=19 targetSdk=28"));
        Line(QStringLiteral("    versionName=%1").arg(it->versionName));
        Line(QStringLiteral("    flags=[ HAS_CODE ALLOW_CLEAR_USER_DATA ]"));
    }

    void AmStart()
    {
        const int n = words_.indexOf(QStringLiteral("-n"));
        const QString component = n > 0 ? Arg(n + 1) : QString();
        if (component.isEmpty()) {
            Line(QStringLiteral("usage: am [subcommand] [options]"));
            return;
        }
        Line(QStringLiteral("Starting: Intent { cmp=%1 }").arg(component));
        const QString pkg = component.section(u'/', 0, 0);
        const QString activity = component.section(u'/', 1);
        auto it = phone_.packages.constFind(pkg);
        if (it == phone_.packages.cend() || !it->activities.contains(activity)) {
            Line(QStringLiteral("Error type 3"));
            Line(QStringLiteral("Error: Activity class {%1} does not exist.").arg(component));
            return;
        }
        if (pkg == QLatin1String(PhoneState::kRuntimePackage) && activity == QLatin1String(PhoneState::kRuntimeActivity)) {
            phone_.runtimeRunning = true;
            phone_.Journal(QStringLiteral("runtime started"));
        } else {
            phone_.Journal(QStringLiteral("activity started %1").arg(component));
        }
    }

    // pm install [-r] [other options] PATH, as a system of this phone's release (8.1) answers it: a
    // package that is installed already is replaced only with -r, and only by its own signer.
    void PmInstall()
    {
        const QString path = words_.value(words_.size() - 1);
        const bool replace = words_.mid(2, words_.size() - 3).contains(QStringLiteral("-r"));
        auto file = phone_.files.constFind(path);
        if (words_.size() < 3 || file == phone_.files.cend()) {
            Line(QStringLiteral("Failure [INSTALL_FAILED_INVALID_URI]"));
            return;
        }
        QString pkg;
        InstalledPackage info;
        const ApkCheck check = ReadApk(*file, &pkg, &info);
        if (check == ApkCheck::NotApk) {
            Line(QStringLiteral("Failure [INSTALL_PARSE_FAILED_NOT_APK: Failed to parse %1]").arg(path));
            return;
        }
        if (check == ApkCheck::NoCertificates) {
            Line(QStringLiteral("Failure [INSTALL_PARSE_FAILED_NO_CERTIFICATES: Failed to collect certificates from %1]")
                     .arg(path));
            phone_.Journal(QStringLiteral("refused unsigned %1").arg(pkg));
            return;
        }
        const auto installed = phone_.packages.constFind(pkg);
        if (installed != phone_.packages.cend() && !replace) {
            Line(QStringLiteral("Failure [INSTALL_FAILED_ALREADY_EXISTS: Attempt to re-install %1 without first uninstalling.]").arg(pkg));
            phone_.Journal(QStringLiteral("refused existing %1").arg(pkg));
            return;
        }
        if (installed != phone_.packages.cend() && !installed->signer.isEmpty() && installed->signer != info.signer) {
            Line(QStringLiteral("Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package %1 signatures do not match the "
                                "previously installed version; ignoring!]")
                     .arg(pkg));
            phone_.Journal(QStringLiteral("refused other signer %1").arg(pkg));
            return;
        }
        if (pkg == QLatin1String(PhoneState::kRuntimePackage) && info.activities.isEmpty())
            info.activities << QLatin1String(PhoneState::kRuntimeActivity);
        // A replaced package's process ends with its old code.
        if (installed != phone_.packages.cend() && pkg == QLatin1String(PhoneState::kRuntimePackage))
            phone_.runtimeRunning = false;
        phone_.packages.insert(pkg, info);
        phone_.Journal(QStringLiteral("installed %1 %2").arg(pkg, info.versionName));
        Line(QStringLiteral("Success"));
    }

    void PmUninstall(const QString& pkg)
    {
        if (!phone_.packages.remove(pkg)) {
            Line(QStringLiteral("Failure [DELETE_FAILED_INTERNAL_ERROR]"));
            return;
        }
        if (pkg == QLatin1String(PhoneState::kRuntimePackage))
            phone_.runtimeRunning = false;
        phone_.Journal(QStringLiteral("uninstalled %1").arg(pkg));
        Line(QStringLiteral("Success"));
    }

    void Remove()
    {
        for (int i = 1; i < words_.size(); ++i)
            if (!words_[i].startsWith(u'-'))
                phone_.files.remove(words_[i]);
    }

    bool Logcat()
    {
        if (words_.contains(QStringLiteral("-c"))) {
            phone_.ClearLog();
            return false;
        }
        const int s = words_.indexOf(QStringLiteral("-s"));
        if (s > 0)
            tags_ = words_.mid(s + 1);
        Line(QStringLiteral("--------- beginning of main"));
        for (const QString& line : phone_.LogLines())
            Emit(line);
        connect(&phone_, &PhoneState::LogAdded, this, &ShellService::Emit);
        return true;
    }

    void Emit(const QString& line)
    {
        const QString tag = line.mid(2).section(u'(', 0, 0).trimmed();
        if (tags_.isEmpty() || tags_.contains(tag))
            Line(line);
    }

    QStringList words_;
    QStringList tags_;
    PhoneState& phone_;
};

} // namespace

std::unique_ptr<DeviceService> MakeShellService(const QString& commandLine, PhoneState& phone, StreamSink& sink)
{
    QStringList words = SplitShellWords(commandLine);
    // The bridge adds redirections such as "</dev/null" to its own commands; no command here reads them.
    words.removeIf([](const QString& w) { return w.startsWith(u'<') || w.startsWith(u'>'); });
    if (words.isEmpty())
        return nullptr; // no interactive shell here
    return std::make_unique<ShellService>(words, phone, sink);
}

} // namespace adbsim
