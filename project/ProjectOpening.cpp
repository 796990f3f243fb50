#include "project/ProjectOpening.h"

#include "core/AppGlobals.h"
#include "core/AppProfile.h"
#include "core/MessageBox.h"
#include "core/ProjectFile.h"
#include "core/Settings.h"
#include "project/RecentFiles.h"

#include <QDir>
#include <QFileInfo>

const QString kUnsavedDocuments = QStringLiteral("有文件未能保存,项目没有切换!");

bool OpenProject(const QString& projectFile, const ProjectOpenHooks& hooks, bool* unsaved)
{
    const auto refuse = [](const QString& message) {
        QuvMessageBox(message, MB_OK, QStringLiteral("QUV"));
        return false;
    };
    // The new project file (and any repair of it) is judged before anything of the current project
    // is saved or closed: a refused file leaves the current project, its editors, title and tree as
    // they were, and never replaces the path of the project that stays open.
    const QFileInfo info(projectFile);
    QString name = info.fileName();
    name.chop(8); // ".quvproj"
    QStringList values;
    if (!ReadProjectFileValues(projectFile, QStringLiteral("ProjInfo"),
                               {QStringLiteral("Platform"), QStringLiteral("EnterFile"), QStringLiteral("Language")}, &values))
        return false; // the user was told, or asked about the damaged file, already
    const bool android = values[0].compare(QStringLiteral("android"), Qt::CaseInsensitive) == 0;
    QString startFile = values[1];
    startFile.truncate(startFile.indexOf(QChar(0)) < 0 ? startFile.size() : startFile.indexOf(QChar(0)));
    // The start file lies in the source folder: opening a script reformats and rewrites it, so a
    // project file must not name a file elsewhere.
    const QString folder = QDir::cleanPath(info.absolutePath());
    const QString source = folder + QLatin1Char('/') + name;
    if (startFile.isEmpty() || !QDir::cleanPath(source + QLatin1Char('/') + startFile).startsWith(QDir::cleanPath(source) + QLatin1Char('/')))
        return refuse(QStringLiteral("项目配置文件出错!"));
    const int language = ParseDecimalPrefix(values[2]);
    if (language != 0 && language != 1)
        return refuse(QStringLiteral("项目配置文件出错!"));
    if (!QFileInfo(folder).isDir())
        return refuse(QStringLiteral("项目配置文件出错,不能定位项目目录!"));
    if (name.isEmpty() || !QFileInfo(source).isDir())
        return refuse(QStringLiteral("项目配置文件出错,不能定位项目源文件目录!"));
    const QString twin = source + QStringLiteral("/main.twin");
    if (!QFileInfo::exists(twin))
        return refuse(QStringLiteral("项目配置文件出错,不能定位界面资源文件!"));

    const bool saved = !hooks.saveAllDocuments || hooks.saveAllDocuments();
    if (unsaved)
        *unsaved = !saved;
    if (!saved)
        return refuse(kUnsavedDocuments);
    const QString build = folder + QStringLiteral("/生成");
    const QString compile = folder + QStringLiteral("/编译");
    if (!QDir().mkpath(build) || !QDir().mkpath(compile))
        return refuse(QStringLiteral("创建项目生成文件夹失败,请重试!"));
    if (hooks.closeDocuments)
        hooks.closeDocuments(g_bStartPageClose.load());

    // The next project is made whole, package values included, before it becomes current in one step.
    ProjectSnapshot next = *CurrentProject();
    next.projectFolder = folder;
    next.projectName = name;
    next.projectFile = info.absoluteFilePath();
    next.projectDir = source;
    next.startFilePath = source + QLatin1Char('/') + startFile;
    next.startFileName = startFile;
    next.mainTwinPath = twin;
    next.buildDir = build;
    next.compileDir = compile;
    next.language = language;
    next.loaded = true;
    if (android)
        next.platform = 1;
    LoadProjectInfo(next);
    SetCurrentProject(next);
    if (hooks.openStartScript)
        hooks.openStartScript(next.startFilePath);
    AddToRecentFileList(info.absoluteFilePath());
    g_bProjectOpened = true;
    if (hooks.resetForOpenedProject)
        hooks.resetForOpenedProject();
    return true;
}

BuildFolders CurrentBuildFolders()
{
    const std::shared_ptr<const ProjectSnapshot> current = CurrentProject();
    const ProjectSnapshot& project = *current;
    BuildFolders f;
    if (!project.loaded)
        return f;
    f.projectName = project.projectName;
    f.sourceDir = project.projectDir;
    f.buildDir = project.buildDir;
    f.compileDir = project.compileDir;
    f.entryFile = project.startFilePath;
    f.appDir = g_strAppDir;
    f.language = project.language;
    f.projectFile = project.projectFile;
    f.platform = project.platform;
    f.packageName = project.packageName;
    f.apkVersion = project.apkVersion;
    f.apkAppName = project.apkAppName;
    return f;
}

QString MainTitle(const QString& deviceText, QString* assistant)
{
    const QString name = g_strProjectName.get();
    const bool device = !deviceText.isEmpty();
    if (assistant)
        *assistant = device ? QStringLiteral("图色助手 - 已连接设备") : QStringLiteral("图色助手 - 未连接设备");
    QString title = name.isEmpty() ? QString() : name + QLatin1Char('-');
    title += QStringLiteral("QUV( %1 ) - ").arg(g_strAppVersion);
    title += device ? QStringLiteral("已连接设备( %1 )").arg(deviceText) : QStringLiteral("未连接设备");
    return title;
}
