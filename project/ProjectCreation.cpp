#include "project/ProjectCreation.h"

#include "core/AppProfile.h"
#include "core/FolderHelper.h"
#include "core/ProjectFile.h"
#include "maker/MyValidator.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "xmldoc/XmlDocumentW.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString DropTrailingSlash(QString location)
{
    if (location.size() > 1 && location.endsWith(QLatin1Char('/')))
        location.chop(1);
    return location;
}

} // namespace

QByteArray NewStartScriptBytes()
{
    return QByteArray("\xEF\xBB\xBF")
        + QStringLiteral("function floatwinrun()\r\n-- 浮动窗口运行按钮执行的事件,如果不需要可去掉\r\n    messagebox(\"你好世界\")\r\nend").toUtf8();
}

QByteArray NewMainTwinBytes()
{
    return QStringLiteral(
               "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n"
               "<!-- [布局]不能放在[TAB页]外部只能放在内部 (布局不能嵌套TAB页) -->\r\n"
               "<!-- 点击事件为脚本中的函数名,不用加 () -->\r\n"
               "<!-- 下拉框点击事件填文件名,文件放在资源文件夹中,为JSON数据 -->\r\n"
               "<!-- 图片路径及下拉框点击事件直接写文件名,不用加文件夹名,如:img.png 或spclick.txt 或 "
               "https://www.quv.example/images/example.png -->\r\n")
        .toUtf8();
}

QString NewProjectNameProblem(const QString& location, const QString& name)
{
    if (location.isEmpty() || location == QStringLiteral("<选择项目路径>"))
        return QStringLiteral("请选择项目路径!");
    if (name.isEmpty() || name == QStringLiteral("<输入名称>"))
        return QStringLiteral("请输入项目名称!");
    if (!MyValidator::validateNameNoException(name))
        return QStringLiteral("请输入正确的项目名称,以中文或者字母或者下划线开头,名称中只能出现中文,字母,下划线,数字!");
    if (MyValidator::testKeyword(name) != MyValidator::kOrdinaryName)
        return QStringLiteral("项目名称不能使用关键字,请重新新建项目!");
    return QString();
}

QString CreateBlankProject(const NewProjectForm& form, const QString& appDir, QString* projectFile)
{
    const QString name = form.name.trimmed();
    if (QString problem = NewProjectNameProblem(form.location, name); !problem.isEmpty())
        return problem;
    if (QString problem = PackageNameProblem(form.packageName); !problem.isEmpty())
        return problem;
    const QString location = DropTrailingSlash(form.location);
    const QString folder = location + QLatin1Char('/') + name;
    if (QFileInfo::exists(folder))
        return QStringLiteral("此路径下已经存在一个同名项目,无法创建,请重试!");
    if (!QDir().mkdir(folder))
        return QStringLiteral("不合法的项目路径,请先选择正确的项目路径!");
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".quvproj");
    const QString source = folder + QLatin1Char('/') + name;
    if (!QDir().mkdir(source))
        return QStringLiteral("创建项目源文件文件夹失败,请重试!");
    const QString startName = name + QStringLiteral(".t");
    const QString startPath = source + QLatin1Char('/') + startName;
    if (WriteFileAtomically(startPath, NewStartScriptBytes()) != 0)
        return QStringLiteral("创建项目启动文件失败,请重试!");
    const QString resources = source + QStringLiteral("/资源");
    if (!QDir().mkdir(resources))
        return QStringLiteral("创建资源文件夹失败，请重试!");
    const QString picture = appDir + QStringLiteral("/image/main.png");
    if (!QFileInfo(picture).isFile())
        return picture + QStringLiteral("资源文件丢失!");
    if (!CopyFileAtomically(picture, resources + QStringLiteral("/main.png")))
        return picture + QStringLiteral("资源文件丢失!");
    const QString twin = source + QStringLiteral("/main.twin");
    if (WriteFileAtomically(twin, NewMainTwinBytes()) != 0)
        return QStringLiteral("创建界面文件失败,请重试!");
    const QString build = folder + QStringLiteral("/生成");
    if (!QDir().mkdir(build))
        return QStringLiteral("创建项目生成文件夹失败,请重试!");
    const QString compile = folder + QStringLiteral("/编译");
    if (!QDir().mkdir(compile))
        return QStringLiteral("创建项目编译文件夹失败,请重试!");

    // The project file is written whole first; the new project then becomes current in one step.
    if (!CreateProjectFile(file))
        return QStringLiteral("创建项目文件失败,请重试!");
    const QString section = QStringLiteral("ProjInfo");
    WriteProjectFileValue(file, section, QStringLiteral("EnterFile"), startName);
    WriteProjectFileValue(file, section, QStringLiteral("Language"), QString::number(form.language));
    WriteProjectFileValue(file, section, QStringLiteral("Version"), g_strAppVersion);
    WriteProjectFileValue(file, section, QStringLiteral("Platform"), QStringLiteral("android"));
    WriteProjectFileValue(file, section, QStringLiteral("PackageName"), form.packageName);
    WriteProjectFileValue(file, section, QStringLiteral("AppName"), name);
    ProjectSnapshot next;
    next.projectFolder = folder;
    next.projectName = name;
    next.projectFile = file;
    next.projectDir = source;
    next.startFilePath = startPath;
    next.startFileName = startName;
    next.mainTwinPath = twin;
    next.buildDir = build;
    next.compileDir = compile;
    next.language = form.language;
    next.loaded = true;
    next.platform = 1;
    next.packageName = form.packageName;
    next.apkVersion = QStringLiteral("1.0");
    next.apkAppName = name;
    SetCurrentProject(next);
    *projectFile = file;
    return QString();
}

QStringList ListTemplates(const QString& templateRoot)
{
    QStringList entries;
    const QDir root(templateRoot);
    for (const QString& dir : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (dir.startsWith(QLatin1Char('.')))
            continue;
        for (const QFileInfo& f : QDir(root.filePath(dir)).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
            if (f.fileName().trimmed().toLower().endsWith(QStringLiteral(".quvproj")))
                entries << dir + QLatin1Char('|') + f.fileName();
    }
    return entries;
}

QString TemplatePackageName(const QString& templateRoot, const QString& entry)
{
    QByteArray bytes;
    if (!ReadRegularFile(templateRoot + QLatin1Char('/') + QString(entry).replace(QLatin1Char('|'), QLatin1Char('/')), bytes))
        return QString();
    const qsizetype open = bytes.indexOf("<PackageName>");
    if (open < 0)
        return QString();
    const qsizetype start = open + 13;
    const qsizetype close = bytes.indexOf("</PackageName>", start);
    return QString::fromUtf8(close < 0 ? bytes.mid(start) : bytes.mid(start, close - start));
}

QString CreateFromTemplate(const NewProjectForm& form, const QString& templateRoot, const QString& entry,
                           QString* projectFile)
{
    const qsizetype bar = entry.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return QStringLiteral("当前模版格式不正确,请选择其他模版,并在后期删除该模版!");
    const QString templateFolder = entry.left(bar);
    const QString t = entry.mid(bar + 1).remove(QStringLiteral(".quvproj"));
    const QString name = form.name.trimmed();
    if (QString problem = NewProjectNameProblem(form.location, name); !problem.isEmpty())
        return problem;
    const QString folder = DropTrailingSlash(form.location) + QLatin1Char('/') + name;
    // The copy never merges into a folder that exists already.
    if (QFileInfo::exists(folder))
        return QStringLiteral("此路径下已经存在一个同名项目,无法创建,请重试!");
    if (templateFolder.isEmpty() || templateFolder.contains(QLatin1Char('/')) || templateFolder == QStringLiteral("..")
        || !QDir().mkdir(folder) || !CopyFolder(templateRoot + QLatin1Char('/') + templateFolder, folder))
        return QStringLiteral("拷贝模版失败,请重新选择项目路径或者模版!");

    // A project named like the template keeps the copied names as they are.
    const auto renameTo = [&t, &name](const QString& from, const QString& to) {
        if (t == name)
            return QFileInfo::exists(from);
        return QFileInfo(from).isDir() ? QDir().rename(from, to) : QFile::rename(from, to);
    };
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".quvproj");
    if (!renameTo(folder + QLatin1Char('/') + t + QStringLiteral(".quvproj"), file))
        return QStringLiteral("重命名项目文件失败!");
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("重命名项目文件失败!");
    QString text = QString::fromUtf8(in.readAll());
    in.close();
    // The start file keeps its extension and takes the new name.
    const QRegularExpression enterFile(QStringLiteral("<EnterFile>\\s*") + QRegularExpression::escape(t)
                                       + QStringLiteral("(\\.[^<]*)?</EnterFile>"));
    text.replace(enterFile, QStringLiteral("<EnterFile>") + name + QStringLiteral("\\1</EnterFile>"));
    const qsizetype open = text.indexOf(QStringLiteral("<PackageName>"));
    const qsizetype close = open < 0 ? -1 : text.indexOf(QStringLiteral("</PackageName>"), open);
    if (close >= 0) {
        const QString old = text.mid(open, close + 14 - open);
        // The package is written as element text, so whatever was typed keeps the file well formed.
        text.replace(old, QStringLiteral("<PackageName>%1</PackageName>").arg(CXmlDocumentW::EscapeText(form.packageName)));
    }
    if (WriteFileAtomically(file, text.toUtf8()) != 0)
        return QStringLiteral("重命名项目文件失败!");

    const QString source = folder + QLatin1Char('/') + name;
    if (!renameTo(folder + QLatin1Char('/') + t, source))
        return QStringLiteral("重命名项目源码文件夹失败!");
    if (!renameTo(source + QLatin1Char('/') + t + QStringLiteral(".t"), source + QLatin1Char('/') + name + QStringLiteral(".t")))
        return QStringLiteral("重命名项目启动文件失败!");
    *projectFile = file;
    return QString();
}

QString FileNameProblem(const QString& name)
{
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QStringLiteral("..")))
        return QStringLiteral("文件名不能包含 / \\ 或 .. ,创建失败!");
    return QString();
}

QString CreateNewScript(const QString& folder, const QString& name, QString* path)
{
    if (const QString problem = FileNameProblem(name); !problem.isEmpty())
        return problem;
    *path = folder + QLatin1Char('/') + name + QStringLiteral(".t");
    if (QFileInfo::exists(*path))
        return QStringLiteral("文件已存在，创建失败!");
    if (const WriteResult result = CreateFileAtomically(*path, "\xEF\xBB\xBF"); result.failed())
        return QStringLiteral("文件创建失败!\n%1\n%2").arg(*path, result.Reason());
    return QString();
}
