// The application-package packer: turns a project's resource package into a signed Android
// package by editing the decoded template application below the work root (PackWorkRoot) and
// rebuilding it.
//
// Work root layout: app/ (the decoded template, edited in place by every build), appbak/ (its
// pristine smali, res, manifest and apktool.yml, copied over app/ before every build),
// framework/ (the package tool's framework folder, so it writes nothing into the user's home),
// QuvScript.apk (the unsigned build) and QuvScriptSignapk.apk (the signed build).
//
// Tools: apktool, apksigner and aapt from the program folder's tools/ first, then from PATH; they
// run with the chosen Java first on their PATH and are judged by exit code and output file. The
// key pair is made once per installation (scripts/setup.sh) and named by the settings
// [APKSDK] key and cert.
#pragma once

#include <QString>
#include <QStringList>

// The template application's own names, which every build replaces.
inline constexpr char kTemplatePackage[] = "com.quv.script.app";
inline constexpr char kTemplateVendorPackage[] = "com.quv.runtime";
inline constexpr char kTemplateSmaliPrefix[] = "Lapp/dev";
inline constexpr char kTemplateActivity[] = "ui.activity.MainActivity";

// A packing tool: <program folder>/tools/<name> when it is there, else <name> on PATH; empty when
// neither exists.
QString FindPackTool(const QString& name);

// The major version in the output of "java -version" ("1.8.0_201" is 8, "17.0.15" is 17); 0 when
// the output names no version.
int JavaMajorVersion(const QString& versionOutput);
// Runs "java -version" with the given Java; true for Java 8 or later.
bool CheckJavaVersion(const QString& javaPath);
// The Java the packer uses, chosen once per process: the offered path when it passes the test,
// else java on PATH. True when one passed; `path` then holds it. Nothing is remembered on failure.
bool ResolveJavaPath(QString& path);
QString RememberedJavaPath();
void ForgetJavaPath(); // for tests: the next build chooses again

// The signing key pair: PKCS#8 private key and X.509 certificate.
struct SigningKeyPair {
    QString key;
    QString cert;
};
// From [APKSDK] key and cert; by default <config home>/QUV/signing/quv.pk8 and quv.x509.pem.
SigningKeyPair SigningKeyPaths();
// Makes the key pair where SigningKeyPaths names it when neither file is there, as the setup
// command does: a 2048-bit RSA key and a self-signed certificate from openssl, both files mode
// 0600, the folders made for them 0700. A lone half of a pair is never replaced. True when both
// files are there afterwards; otherwise *missing names the files that are not.
bool EnsureSigningKeyPair(QStringList* missing = nullptr);
// The command that makes the key pair by hand.
inline constexpr char kSigningKeySetupCommand[] = "bash scripts/setup.sh";

// The environment the packing tools run with: the program's tools and the chosen Java first on
// PATH, HOME in the work root.
QStringList PackToolEnvironment(const QString& workRoot);

// Runs a packing tool in the work root with PackToolEnvironment. True when it exited with 0 and
// left `output` (a file or folder, removed first); otherwise `output` is removed again and
// *failureOutput holds what the tool printed.
bool RunPackTool(const QString& workRoot, const QString& tool, const QStringList& args, const QString& output,
                 QString* failureOutput = nullptr);

// The package name of an application package, read back with aapt; empty when aapt cannot read
// it. *output gets what aapt printed.
QString PackageNameOf(const QString& apkPath, QString* output = nullptr);

// Replaces every occurrence of `find` in the file's bytes, left to right and not overlapping; the
// file is rewritten whole and atomically. A missing file is not created. False when the file is
// missing or unreadable or could not be rewritten; true (file untouched) when nothing matched.
bool ReplaceInFile(const QString& path, const QByteArray& find, const QByteArray& replacement);
// The same for several texts in one pass over the original bytes: at each place the text found
// first wins (the earlier one in the list where two start at the same byte), and what a
// replacement put in is never searched again.
struct TextReplacement {
    QByteArray find;
    QByteArray replacement;
};
bool ReplaceInFile(const QString& path, const QList<TextReplacement>& replacements);

// A text as an Android string resource wants it (quotes, backslash, a leading @ or ?, line ends).
QString EscapeAndroidString(const QString& text);
// A text for an XML attribute value in double quotes.
QString EscapeXmlAttribute(const QString& text);
// "L" and the package name with "." turned into "/".
QString SmaliTypeName(const QString& packageName);
// True for a file named *.png (any case) whose bytes begin with the PNG signature and decode.
bool IsPngIcon(const QString& path);

class CApkPacker {
public:
    // Result codes of Prepare.
    static constexpr int kReady = 0;
    static constexpr int kPrepareFailed = 2;

    explicit CApkPacker(const QString& workRoot);

    // Restores the template and puts the resource package, icon, package name, version and app
    // name in; kReady or kPrepareFailed.
    int Prepare(const QString& appName, const QString& packageName, const QString& resourcePackage,
                const QString& iconPath, const QString& version);
    // Builds app/ into QuvScript.apk; false (and no package) when the built package is not named
    // as Prepare asked.
    bool BuildPackage();
    // Signs QuvScript.apk into QuvScriptSignapk.apk and copies that to <outputBase>.apk.
    bool SignPackage(const QString& outputBase);

    bool CheckPackTools() const;
    bool RestoreTemplate() const;
    bool CopyResourcePackage(const QString& path) const;
    bool CopyIcon(const QString& path) const;
    bool RenamePackage(const QString& packageName, const QString& version) const;
    bool SetAppName(const QString& appName) const;

    // Copies a folder tree over another, overwriting files; false when the source holds nothing
    // or anything failed.
    static bool CopyFolder(const QString& source, const QString& destination);

    QString WorkRoot() const { return root_; }
    QString WorkFolder() const { return root_ + QStringLiteral("/app"); }
    QString UnsignedPackage() const { return root_ + QStringLiteral("/QuvScript.apk"); }
    QString SignedPackage() const { return root_ + QStringLiteral("/QuvScriptSignapk.apk"); }
    // What the last failing tool printed (at most a few kilobytes).
    QString LastToolOutput() const { return lastOutput_; }

private:
    bool RunPackTool(const QString& tool, const QStringList& args, const QString& output);

    QString root_;
    QString packageName_; // the name Prepare gave the package
    QString lastOutput_;
};
