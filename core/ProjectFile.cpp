#include "core/ProjectFile.h"

#include "core/AppGlobals.h"
#include "core/AppProfile.h"
#include "core/BackupStore.h"
#include "core/FolderHelper.h"
#include "core/MessageBox.h"
#include "platform/RegularFile.h"
#include "xmldoc/XmlDocumentW.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

std::atomic<bool> g_bProjectOpened{false};

namespace {

const QString kDeclaration = QStringLiteral("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n");
const QString kDamaged = QStringLiteral("项目管理文件(.quvproj)损坏，自动修复点击是，否则点击否！");
const QString kRepairFailed = QStringLiteral("自动修复失败，请手动处理！");
const char* const kKeys[] = {"EnterFile", "Language", "Version", "ExeIco", "Platform"};

// The project file text: declaration, Project, ProjInfo and the five keys with the given values.
QString ProjectFileText(const QString (&values)[5])
{
    CXmlDocumentW doc(kDeclaration);
    doc.AddElement(QStringLiteral("Project"));
    doc.AddElement(QStringLiteral("ProjInfo"), QString(), kXmlAddChild);
    doc.EnterElement();
    for (int i = 0; i < 5; ++i)
        doc.AddElement(QLatin1String(kKeys[i]), values[i], kXmlAddChild);
    return doc.GetDocument();
}

// Written as UTF-8 without a byte-order mark.
bool WriteNewProjectFile(const QString& file, const QString (&values)[5])
{
    unsigned flags = 0;
    return CXmlDocumentW::WriteTextFile(ProjectFileText(values), file, nullptr, &flags);
}

// The text of `key` in `section` of a loaded project document, empty when either is missing.
QString SectionValue(CXmlDocumentW& doc, const QString& section, const QString& key)
{
    doc.ResetPos();
    // ProjInfo is looked up among the root's children, whatever the root is called.
    if (!doc.FindChildElement(section))
        return QString();
    doc.EnterElement();
    QString value;
    if (doc.FindChildElement(key))
        value = doc.GetChildData();
    doc.LeaveElement();
    return value;
}

// Loads the project file; when it cannot be read or is not well formed, offers the repair. A
// named pipe, folder or device in the file's place is refused at once: it is not damaged, and a
// repair would put a copy in its place.
bool LoadWithRepair(CXmlDocumentW& doc, const QString& file)
{
    if (doc.LoadFile(file))
        return true;
    if (!NonRegularFileText(file).isEmpty()) {
        QuvMessageBox(WithNonRegularReason(QStringLiteral("项目配置文件出错!"), file), MB_OK);
        return false;
    }
    // A repair writes the file: never where it leads out of its project folder (a link).
    const QString folder = QFileInfo(file).absolutePath();
    const auto leadsOut = [&file, &folder] {
        QString reaches;
        if (WriteStaysInside(file, folder, &reaches))
            return false;
        QuvMessageBox(QStringLiteral("项目配置文件出错!\n%1 %2,不能自动修复").arg(file, OutsideFolderText(reaches, folder)), MB_OK);
        return true;
    };
    if (leadsOut() || QuvMessageBox(kDamaged, MB_YESNO) != IDYES)
        return false;
    QStringList lookedIn;
    if (RepairProjectFile(file, &lookedIn) && doc.LoadFile(file))
        return true;
    // A link out put in the file's place while the question was up: the repair wrote nothing.
    if (leadsOut())
        return false;
    // Where the repair looked, so that the user knows where a copy of the file might be put.
    const QString where = lookedIn.isEmpty()
                              ? QStringLiteral("\n此项目没有可查找的备份目录。")
                              : QStringLiteral("\n以下备份目录中没有可用的 %1:\n%2")
                                    .arg(QFileInfo(file).fileName(), lookedIn.join(QLatin1Char('\n')));
    QuvMessageBox(kRepairFailed + where, MB_OK);
    return false;
}

bool IsAndroidProject(const QString& sourceFolder)
{
    return HasXmlDeclaration(sourceFolder + QStringLiteral("/main.twin"));
}

} // namespace

void SetCurrentProject(const QString& projectFolder, const QString& projectName, const QString& projectFile,
                       const QString& projectDir, const QString& startFilePath, const QString& startFileName,
                       const QString& mainTwinPath, const QString& buildDir, const QString& compileDir, int language)
{
    UpdateCurrentProject([&](ProjectSnapshot& p) {
        p.projectFolder = projectFolder;
        p.projectName = projectName;
        p.projectFile = projectFile;
        p.projectDir = projectDir;
        p.startFilePath = startFilePath;
        p.startFileName = startFileName;
        p.mainTwinPath = mainTwinPath;
        p.buildDir = buildDir;
        p.compileDir = compileDir;
        p.language = language;
        p.loaded = true;
    });
}

bool CreateProjectFile()
{
    return CreateProjectFile(g_strProjectFile.get());
}

bool CreateProjectFile(const QString& projectFile)
{
    if (projectFile.trimmed().isEmpty())
        return false;
    const QString empty[5];
    return WriteNewProjectFile(projectFile, empty);
}

QString ReadProjectFileValue(const QString& section, const QString& key)
{
    return ReadProjectFileValue(g_strProjectFile.get(), section, key);
}

QString ReadProjectFileValue(const QString& projectFile, const QString& section, const QString& key)
{
    QStringList values;
    ReadProjectFileValues(projectFile, section, {key}, &values);
    return values.value(0);
}

bool ReadProjectFileValues(const QString& projectFile, const QString& section, const QStringList& keys, QStringList* values)
{
    values->clear();
    for (qsizetype i = 0; i < keys.size(); ++i)
        values->append(QString());
    if (projectFile.trimmed().isEmpty())
        return false;
    CXmlDocumentW doc;
    if (!LoadWithRepair(doc, projectFile))
        return false;
    for (qsizetype i = 0; i < keys.size(); ++i)
        (*values)[i] = SectionValue(doc, section, keys[i]);
    return true;
}

bool WriteProjectFileValue(const QString& section, const QString& key, const QString& value)
{
    return WriteProjectFileValue(g_strProjectFile.get(), section, key, value);
}

bool WriteProjectFileValue(const QString& projectFile, const QString& section, const QString& key, const QString& value,
                           QString* why)
{
    // The project file is written only inside its project folder, never where a link leads out of it.
    if (projectFile.trimmed().isEmpty() || !WriteStaysInside(projectFile, QFileInfo(projectFile).absolutePath()))
        return false;
    CXmlDocumentW doc;
    if (!LoadWithRepair(doc, projectFile))
        return false;
    if (doc.FindChildElement(section)) {
        doc.EnterElement();
        if (doc.FindChildElement(key))
            doc.SetDataAt(doc.GetChildPos(), value);
        else
            doc.AddElement(key, value, kXmlAddChild);
    } else {
        // The root is current now: the section becomes its last child.
        doc.AddElement(section, QString(), kXmlAddChild);
        doc.EnterElement();
        doc.AddElement(key, value, kXmlAddChild);
        doc.LeaveElement();
    }
    // A byte-order mark the file was read with is written again.
    unsigned flags = doc.GetDocFlags();
    WriteResult result;
    if (CXmlDocumentW::WriteTextFile(doc.GetDocument(), projectFile, nullptr, &flags, &result))
        return true;
    if (why)
        *why = projectFile + u'\n' + WriteFailureReason(projectFile, result);
    return false;
}

bool RepairProjectFile(const QString& projectFile, QStringList* lookedIn)
{
    const QFileInfo info(projectFile);
    const QString fileName = info.fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString name = dot < 0 ? fileName : fileName.left(dot);
    const QString folder = info.path();

    // Backups of Android projects live in the manual and the automatic backup roots; other
    // platforms have none. A project file is never made up: guessed values would turn the project
    // into another one.
    if (!IsAndroidProject(folder + QLatin1Char('/') + name))
        return false;
    struct Candidate {
        QString stamp;
        QString file;
    };
    std::vector<Candidate> candidates;
    for (BackupKind kind : {BackupKind::Manual, BackupKind::Automatic}) {
        const QString root = BackupRoot(kind, PlatformLabel(1));
        if (root.isEmpty())
            continue;
        if (lookedIn)
            lookedIn->append(root);
        const qsizetype stampAt = BackupFolderName(kind, name, QString()).size();
        for (const QString& backup : BackupFoldersNewestFirst(root, name, kind))
            candidates.push_back({backup.mid(stampAt), root + QLatin1Char('/') + backup + QLatin1Char('/') + fileName});
    }
    // The newest backup of either kind whose project file reads whole and well formed.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.stamp > b.stamp; });
    for (const Candidate& c : candidates) {
        CXmlDocumentW doc;
        if (QFileInfo(c.file).isFile() && doc.LoadFile(c.file))
            return WriteStaysInside(projectFile, folder) && CopyFileAtomically(c.file, projectFile);
    }
    return false;
}

void LoadProjectInfo(ProjectSnapshot& project)
{
    const QString section = QStringLiteral("ProjInfo");
    const QString file = project.projectFile.trimmed();
    project.projectFile = file;
    const QString name = ReadProjectFileValue(file, section, QStringLiteral("PackageName"));
    if (!name.isEmpty() && CheckPackageName(name))
        project.packageName = name;
    // Only a name the file lacks or that was refused is written: the file is not rewritten as it
    // stands (which fails in a read-only project folder).
    if (name != project.packageName)
        WriteProjectFileValue(file, section, QStringLiteral("PackageName"), project.packageName);
    project.apkVersion = ReadProjectFileValue(file, section, QStringLiteral("Version"));
    project.apkAppName = ReadProjectFileValue(file, section, QStringLiteral("AppName"));
}

void LoadProjectInfo()
{
    const std::shared_ptr<const ProjectSnapshot> current = CurrentProject();
    ProjectSnapshot read = *current;
    // Read without the update lock: the file may ask the user (repair, package-name rules).
    LoadProjectInfo(read);
    UpdateCurrentProject([&](ProjectSnapshot& p) {
        if (p.projectFile != current->projectFile)
            return; // another project became current meanwhile: these values are not its own
        p.projectFile = read.projectFile;
        p.packageName = read.packageName;
        p.apkVersion = read.apkVersion;
        p.apkAppName = read.apkAppName;
    });
}

bool SetProjectValue(const QString& section, const QString& key, const QString& value, bool* written, QString* why)
{
    const QString stored = g_strProjectFile.get();
    const QString file = stored.trimmed();
    if (file != stored)
        UpdateCurrentProject([&](ProjectSnapshot& p) {
            if (p.projectFile == stored)
                p.projectFile = file;
        });
    if (file.isEmpty())
        return false;
    const bool ok = WriteProjectFileValue(file, section, key, value, why);
    if (written)
        *written = ok;
    return true;
}

QString PackageNameProblem(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("请输入包名!");
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c == u'.') {
            if (i == name.size() - 1)
                return QStringLiteral("APK的包名格式错误：包名不能以.符号结尾,请修改!");
            if (name[i + 1].unicode() < 97)
                return QStringLiteral("APK的包名格式错误：符号.的后面必须有小写字母,请修改!");
        } else if (c < u'a' || c > u'z') {
            return QStringLiteral("APK的包名格式错误：包名只允许小写字母,请修改!");
        }
    }
    if (!name.contains(QStringLiteral("com.quv")))
        return QStringLiteral("APK的包名格式错误：包名必须包含com.quv,如com.quv.aaaa或com.quv.aaa.bbb");
    const qsizetype dots = name.count(QLatin1Char('.'));
    if (dots < 2 || dots > 4)
        return QStringLiteral("APK的包名格式错误：包名必须包含一个或二个点,请修改!");
    return QString();
}

bool CheckPackageName(const QString& name)
{
    const QString problem = PackageNameProblem(name);
    if (problem.isEmpty())
        return true;
    QuvMessageBox(problem, MB_OK);
    return false;
}
