// Writing new projects and new script files to disk.
//
// A project named N at location L is the folder L/N holding N.quvproj, the build folder 生成 and
// the compile folder 编译; the source folder L/N/N holds the start script N.t, main.twin and the
// resource folder 资源 with main.png from the program folder's "image" folder.
//
// Each function returns the message of the first check or step that fails, empty on success.
// What was written before a failure stays in place.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct NewProjectForm {
    QString location;    // parent folder; a trailing "/" is dropped
    QString name;        // trimmed
    int language = 1;    // 0 Chinese keywords, 1 English
    QString packageName; // package of the application package
};

// The bytes of a new project's start script and layout file.
QByteArray NewStartScriptBytes();
QByteArray NewMainTwinBytes();

// The name checks of the new-project dialog: location and name given, a valid script name that
// is not a keyword.
QString NewProjectNameProblem(const QString& location, const QString& name);

// From scratch: folders, start script, main.png, main.twin, the project file with its values;
// the project becomes current. *projectFile receives the project file's path on success.
QString CreateBlankProject(const NewProjectForm& form, const QString& appDir, QString* projectFile);

// From the template entry "<template folder>|<T>.quvproj" below templateRoot: the template is
// copied to L/N (an existing L/N is refused), the project file, source folder and start script are
// renamed after N, and the project file's start file and package are rewritten.
QString CreateFromTemplate(const NewProjectForm& form, const QString& templateRoot, const QString& entry,
                           QString* projectFile);

// The templates below a folder, as "<template folder>|<project file>", folders in name order.
QStringList ListTemplates(const QString& templateRoot);
// The package named in a template's project file; empty when it names none or cannot be read.
QString TemplatePackageName(const QString& templateRoot, const QString& entry);

// A new empty script "<folder>/<name>.t" holding only the UTF-8 byte-order mark. Names with "/",
// "\" or ".." are refused. A failure to write it says "文件创建失败!", the file and the system's reason.
QString CreateNewScript(const QString& folder, const QString& name, QString* path);
// The message that refuses a file name holding "/", "\" or "..", which would reach outside its
// folder; empty when the name is acceptable.
QString FileNameProblem(const QString& name);
