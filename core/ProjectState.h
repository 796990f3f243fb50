// The open project as one value. Everything that belongs to the open project (its name, folders,
// file, language, platform and application-package values) lives in one immutable snapshot; a
// project switch builds the next snapshot whole and swaps it in one step. A reader takes one
// snapshot and reads every field from it, so it never sees folders of two projects, whatever the
// interface thread switches meanwhile.
//
// The program-wide names (g_strProjectDir, g_strBuildDir, ...) stay, as read-only accessors of the
// current snapshot: each read takes a fresh snapshot. Code that needs several fields together
// (workers above all) takes CurrentProject() once instead of reading the accessors one by one.
#pragma once

#include <QString>
#include <functional>
#include <memory>

struct ProjectSnapshot {
    QString projectFolder;  // folder that holds the project file; empty: no project open
    QString projectName;
    QString projectFile;    // full path of the project file
    QString projectDir;     // the source folder (named like the project)
    QString startFilePath;
    QString startFileName;
    QString mainTwinPath;
    QString buildDir;       // 生成
    QString compileDir;     // 编译
    int language = 0;       // 0 Chinese keywords, 1 English
    bool loaded = false;    // a project was made current
    int platform = 1;       // 1: Android project
    // Application-package values, read from the project file when it opens.
    QString packageName = QStringLiteral("com.quv");
    QString apkVersion = QStringLiteral("2.1");
    QString apkAppName;
};

// The current snapshot; never null. Cheap: the snapshot is shared, not copied.
std::shared_ptr<const ProjectSnapshot> CurrentProject();

// Makes `next` the current snapshot in one step.
void SetCurrentProject(ProjectSnapshot next);

// Changes the current snapshot: `change` edits a copy, which then replaces it. Updates are
// serialised, so two of them (or an update and a switch) never lose one another's values.
// `change` runs under the update lock: it must not block, ask the user or update again.
void UpdateCurrentProject(const std::function<void(ProjectSnapshot&)>& change);

// Read-only accessor of one field of the current snapshot, with the reading forms of the texts and
// atomics it stands for (get(), load(), conversion).
template <typename T>
class ProjectValue {
public:
    explicit constexpr ProjectValue(T ProjectSnapshot::*field) : field_(field) {}
    ProjectValue(const ProjectValue&) = delete;
    ProjectValue& operator=(const ProjectValue&) = delete;

    T get() const { return (*CurrentProject()).*field_; }
    T load() const { return get(); }
    operator T() const { return get(); } // NOLINT(google-explicit-constructor)

private:
    T ProjectSnapshot::*field_;
};

inline constexpr ProjectValue<QString> g_strProjectFolder{&ProjectSnapshot::projectFolder};
inline constexpr ProjectValue<QString> g_strProjectName{&ProjectSnapshot::projectName};
inline constexpr ProjectValue<QString> g_strProjectFile{&ProjectSnapshot::projectFile};
inline constexpr ProjectValue<QString> g_strProjectDir{&ProjectSnapshot::projectDir};
inline constexpr ProjectValue<QString> g_strStartFilePath{&ProjectSnapshot::startFilePath};
inline constexpr ProjectValue<QString> g_strStartFileName{&ProjectSnapshot::startFileName};
inline constexpr ProjectValue<QString> g_strMainTwinPath{&ProjectSnapshot::mainTwinPath};
inline constexpr ProjectValue<QString> g_strBuildDir{&ProjectSnapshot::buildDir};
inline constexpr ProjectValue<QString> g_strCompileDir{&ProjectSnapshot::compileDir};
inline constexpr ProjectValue<int> g_nProjectLanguage{&ProjectSnapshot::language};
inline constexpr ProjectValue<bool> g_bProjectLoaded{&ProjectSnapshot::loaded};
inline constexpr ProjectValue<int> g_nPlatform{&ProjectSnapshot::platform};
inline constexpr ProjectValue<QString> g_strPackageName{&ProjectSnapshot::packageName};
inline constexpr ProjectValue<QString> g_strApkVersion{&ProjectSnapshot::apkVersion};
inline constexpr ProjectValue<QString> g_strApkAppName{&ProjectSnapshot::apkAppName};
