// The project-file model: which project is open, and the small XML project file "<name>.quvproj"
// that describes it.
//
// The file: a declaration line, a root (written "Project"; any name is read) with one child
// section "ProjInfo"; every value is the text of one child element of the section, named by its
// key (EnterFile, Language, Version, ExeIco, Platform, PackageName, AppName). Lines end in CR LF.
//
// Every read and write opens, changes and closes the file within the call. A file that cannot be
// read or is not well formed leads to the repair question: yes restores it from the newest
// automatic backup of the project, or rebuilds it; no leaves it alone (reads return empty texts,
// writes write nothing).
//
// Texts of the current project are shared with worker threads (SharedString); an empty
// g_strProjectFolder means no project is open.
#pragma once

#include "core/SharedString.h"

#include <QString>
#include <atomic>

extern SharedString g_strProjectFolder;   // folder that holds the project file
extern SharedString g_strProjectName;
extern SharedString g_strProjectFile;     // full path of the project file
extern SharedString g_strProjectDir;      // the source folder (named like the project)
extern SharedString g_strStartFilePath;
extern SharedString g_strStartFileName;
extern SharedString g_strMainTwinPath;
extern SharedString g_strBuildDir;
extern SharedString g_strCompileDir;
extern std::atomic<int> g_nProjectLanguage;  // 0 Chinese keywords, 1 English
extern std::atomic<bool> g_bProjectLoaded;
extern std::atomic<int> g_nPlatform;        // 1: Android project (set when a project opens)
extern std::atomic<bool> g_bProjectOpened;  // a project was opened in this run; never cleared

// Application-package values, filled by LoadProjectInfo.
extern SharedString g_strPackageName;  // "com.quv" until a project names its own
extern SharedString g_strApkVersion;   // "2.1"
extern SharedString g_strApkAppName;

// Makes a project current: sets every global above in argument order, then g_bProjectLoaded.
void SetCurrentProject(const QString& projectFolder, const QString& projectName, const QString& projectFile,
                       const QString& projectDir, const QString& startFilePath, const QString& startFileName,
                       const QString& mainTwinPath, const QString& buildDir, const QString& compileDir, int language);

// Writes a new project file at g_strProjectFile with the five empty keys, replacing any file there.
bool CreateProjectFile();

// The text of a key in a section, empty when the file, section or key is missing. The first form
// reads the current project file; the second a given file (used to check a project file before it
// becomes current, so a refused file never replaces the current project's path).
QString ReadProjectFileValue(const QString& section, const QString& key);
QString ReadProjectFileValue(const QString& projectFile, const QString& section, const QString& key);

// Sets a key's text, adding the section and the key when missing, and saves the file.
void WriteProjectFileValue(const QString& section, const QString& key, const QString& value);
void WriteProjectFileValue(const QString& projectFile, const QString& section, const QString& key, const QString& value);

// Restores a project file from the newest automatic backup of its project, or rebuilds it.
void RepairProjectFile(const QString& projectFile);

// Reads the package name, version and application name of the current project.
void LoadProjectInfo();

// Trims g_strProjectFile; when it is then not empty writes the value and returns true.
bool SetProjectValue(const QString& section, const QString& key, const QString& value);

// Applies the package-name rules; shows the message of the first rule broken and returns false.
bool CheckPackageName(const QString& name);
// The same rules without a message: the message text of the first rule broken, empty when valid.
QString PackageNameProblem(const QString& name);
