// The project-file model: which project is open, and the small XML project file "<name>.quvproj"
// that describes it.
//
// The file: a declaration line, a root (written "Project"; any name is read) with one child
// section "ProjInfo"; every value is the text of one child element of the section, named by its
// key (EnterFile, Language, Version, ExeIco, Platform, PackageName, AppName). Lines end in CR LF.
//
// Every read and write opens, changes and closes the file within the call. A file that cannot be
// read or is not well formed leads to the repair question: yes restores it from the newest
// backup of the project (manual or automatic), and without one reports that the repair failed,
// naming the folders searched (a project file is never made up); no leaves it alone (reads return
// empty texts, writes write nothing).
//
// The current project itself is one snapshot (core/ProjectState.h); its fields keep their
// program-wide names. An empty g_strProjectFolder means no project is open.
#pragma once

#include "core/ProjectState.h"

#include <QString>
#include <QStringList>
#include <atomic>

extern std::atomic<bool> g_bProjectOpened;  // a project was opened in this run; never cleared

// Makes a project current in one step: the folders, file and language given, g_bProjectLoaded set;
// the platform and the application-package values stay those of the current snapshot.
void SetCurrentProject(const QString& projectFolder, const QString& projectName, const QString& projectFile,
                       const QString& projectDir, const QString& startFilePath, const QString& startFileName,
                       const QString& mainTwinPath, const QString& buildDir, const QString& compileDir, int language);

// Writes a new project file at g_strProjectFile (the second form: at the path given) with the five
// empty keys, replacing any file there.
bool CreateProjectFile();
bool CreateProjectFile(const QString& projectFile);

// The text of a key in a section, empty when the file, section or key is missing. The first form
// reads the current project file; the second a given file (used to check a project file before it
// becomes current, so a refused file never replaces the current project's path).
QString ReadProjectFileValue(const QString& section, const QString& key);
QString ReadProjectFileValue(const QString& projectFile, const QString& section, const QString& key);
// The texts of several keys of one section from one reading of the file, so a damaged file asks
// its repair question once. False (and every text empty) when the file could not be read.
bool ReadProjectFileValues(const QString& projectFile, const QString& section, const QStringList& keys, QStringList* values);

// Sets a key's text, adding the section and the key when missing, and saves the file. False when
// the file could not be read or written (it is then left as it was, unless a write into the file
// itself was cut short). Where the write failed, `why` (when given) gets the file and the reason,
// naming the copy that holds the new text whole where the write kept one.
bool WriteProjectFileValue(const QString& section, const QString& key, const QString& value);
bool WriteProjectFileValue(const QString& projectFile, const QString& section, const QString& key, const QString& value,
                           QString* why = nullptr);

// Restores a project file from the newest backup of its project, manual or automatic, whose copy of
// the file is well formed; false when there is none (the file is then left as it is). `lookedIn`
// (when given) receives the backup roots searched.
bool RepairProjectFile(const QString& projectFile, QStringList* lookedIn = nullptr);

// Reads the package name, version and application name of the current project. The second form
// fills them into a snapshot that is not current yet, from its project file (a package name the file
// lacks or breaks the rules with stays the snapshot's own, and is written to the file).
void LoadProjectInfo();
void LoadProjectInfo(ProjectSnapshot& project);

// Trims g_strProjectFile; when it is then not empty writes the value and returns true; `written`
// (when given) tells whether the write succeeded, and `why` why it failed (see WriteProjectFileValue).
bool SetProjectValue(const QString& section, const QString& key, const QString& value, bool* written = nullptr,
                     QString* why = nullptr);

// Applies the package-name rules; shows the message of the first rule broken and returns false.
bool CheckPackageName(const QString& name);
// The same rules without a message: the message text of the first rule broken, empty when valid.
QString PackageNameProblem(const QString& name);
